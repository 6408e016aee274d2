/*
 * Tests processPdbOperation and the two helpers it builds on, resolveUpgradedPayloadID and
 * collectDependentPayloads, against a payload database written by PdbFixture. Each test writes the
 * rows with writeDatabase, opens a session with pdbOpenSessionNoCreate, runs operations and closes
 * the session. Only after that does it read the file with pdbRows. Removals are expected to follow
 * one upgrade row from the named payload and to keep payloads that others depend on. Registration
 * adds a payload with its dependency and data rows and replaces what it upgrades, unless an
 * upgrader or conflict blocks it.
 */
#include "installdb/vorni/PdbOperations.h"

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/tests/VorniTestImage.h"

namespace {

class PdbOperationsTest : public VorniTest {
 protected:
  // P upgraded to Q; X upgraded to Y1 and Y2; A to B and B to C; D needed by E (Required),
  // F needed by G (Critical), H needed by I (Recommended); J named by rows that are no
  // dependencies (Conflicts, Upgrades, Requires, loadPatch, loadLangPack).
  void writeDatabase() {
    testing_support::PdbFixture pdb;
    // X gets no payload row of its own; it exists only as the original side of two upgrade rows.
    // Each payload's product name is its ID.
    for (const char* id : {"P", "Q", "Y1", "Y2", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K0", "K1", "K2", "K6", "K7"}) {
      pdb.payload(id, id);
    }
    pdb.upgrade("P", "Q");
    pdb.upgrade("X", "Y1");
    pdb.upgrade("X", "Y2");
    pdb.upgrade("A", "B");
    pdb.upgrade("B", "C");
    pdb.dependency("E", "D", 3);
    pdb.dependency("G", "F", 4);
    pdb.dependency("I", "H", 5);
    // K0, K1, K2, K6 and K7 are named after the type of their row towards J, so K1 holds the
    // type-1 row and K0 the type-0 row.
    for (const int type : {0, 1, 2, 6, 7}) pdb.dependency("K" + std::to_string(type), "J", type);
    // Only Q carries payload data, so a removal that resolves P to Q also has data to drop.
    pdb.payloadData("Q", 0, "INSTALLDIR", "/q");
  }

  // Sorted by ID, so the list can be compared directly with the result of without().
  std::vector<std::string> payloads() { return pdbRows("SELECT PayloadID FROM payloads ORDER BY 1"); }

  // A failed open is only an EXPECT failure, so the test goes on with a null session rather than
  // stopping.
  VorniSession* open() {
    VorniSession* session = nullptr;
    EXPECT_EQ(pdbOpenSessionNoCreate(&session), kVorniOK);
    return session;
  }
};

// Erases every copy of each removed ID; IDs not in the list leave it unchanged, which is how the
// cases with nothing removed compare equal to before.
std::vector<std::string> without(std::vector<std::string> all, const std::vector<std::string>& removed) {
  for (const std::string& id : removed) all.erase(std::remove(all.begin(), all.end(), id), all.end());
  return all;
}

TEST_F(PdbOperationsTest, RemovalsResolveUpgradesAndRespectDependants) {
  const struct {
    const char* payload;
    bool done;
    const char* resolved;
    std::vector<std::string> removed;
  } cases[] = {
      {"P", true, "Q", {"P", "Q"}},  // the upgrade's target goes, and what was upgraded to it
      {"A", true, "B", {"A", "B"}},  // one step only: C stays
      {"X", false, "", {}},          // two upgrade rows: nothing changes
      {"D", true, "D", {}},          // needed by E
      {"F", true, "F", {}},
      {"H", true, "H", {}},
      {"J", true, "J", {"J"}},       // no row towards J makes a dependant
      {"unknown", true, "unknown", {}},
  };
  // Each case writes a fresh database and deletes it at the end, so one case's removals never
  // reach the next.
  for (const auto& c : cases) {
    writeDatabase();
    const std::vector<std::string> before = payloads();
    VorniSession* session = open();
    PdbOperationResult result;
    // Seeded with a stale entry, so the empty-sets check below shows that processPdbOperation
    // clears the result sets itself.
    result.blockingPayloads.insert("stale");
    EXPECT_EQ(processPdbOperation(session, PdbOperation("S", c.payload, kOperationRemove), &result), c.done) << c.payload;
    EXPECT_EQ(result.status, kVorniOK) << c.payload;
    EXPECT_EQ(result.resolvedPayloadID, c.resolved) << c.payload;
    EXPECT_TRUE(result.blockingPayloads.empty() && result.holdingPayloads.empty()) << c.payload;
    EXPECT_EQ(pdbCloseSession(session), kVorniOK);
    EXPECT_EQ(payloads(), without(before, c.removed)) << c.payload;
    // All five upgrade rows survive every case, including P and A, whose upgrade targets are
    // removed.
    EXPECT_EQ(pdbRows("SELECT count(*) FROM upgraded_payloads"), std::vector<std::string>{"5"}) << c.payload;
    ASSERT_TRUE(machine::removeTree(testing_support::kPdbDatabase));
  }
}

TEST_F(PdbOperationsTest, RefusesUnknownActionsAndMissingArguments) {
  writeDatabase();
  VorniSession* session = open();
  PdbOperationResult result;
  // Preset to 99 to show that a refused action (3) still sets the status to kVorniOK.
  result.status = 99;
  EXPECT_FALSE(processPdbOperation(session, PdbOperation("S", "P", 3), &result));
  EXPECT_EQ(result.status, kVorniOK);
  // An empty payload ID is refused; the status is not checked for this call.
  EXPECT_FALSE(processPdbOperation(session, PdbOperation("S", "", kOperationRemove), &result));
  // Only the null session sets kVorniBadArgument; a null result pointer is refused with no status
  // to write.
  EXPECT_FALSE(processPdbOperation(nullptr, PdbOperation("S", "P", kOperationRemove), &result));
  EXPECT_EQ(result.status, kVorniBadArgument);
  EXPECT_FALSE(processPdbOperation(session, PdbOperation("S", "P", kOperationRemove), nullptr));
  EXPECT_EQ(pdbCloseSession(session), kVorniOK);
}

TEST_F(PdbOperationsTest, ResolutionAndDependantsHelpers) {
  writeDatabase();
  VorniSession* session = open();
  std::string resolved;
  // A has one upgrade row, to B, and the result stops there even though B upgrades on to C.
  EXPECT_TRUE(resolveUpgradedPayloadID(session, "A", &resolved));
  EXPECT_EQ(resolved, "B");
  // With two upgrade rows for X, the call fails but leaves the ID of the last row it read in
  // resolved.
  EXPECT_FALSE(resolveUpgradedPayloadID(session, "X", &resolved));
  EXPECT_EQ(resolved, "Y2") << "the last of the rows";
  EXPECT_FALSE(resolveUpgradedPayloadID(session, "", &resolved));
  std::vector<std::string> dependants;
  EXPECT_TRUE(collectDependentPayloads(session, "F", &dependants));
  EXPECT_EQ(dependants, std::vector<std::string>{"G"});
  dependants.clear();
  // J's rows are of types 0, 1, 2, 6 and 7 only, none of which counts as a dependant.
  EXPECT_FALSE(collectDependentPayloads(session, "J", &dependants));
  EXPECT_EQ(pdbCloseSession(session), kVorniOK);
}

TEST_F(PdbOperationsTest, RegistrationAddsThePayloadAndReplacesWhatItUpgrades) {
  writeDatabase();
  VorniSession* session = open();
  PdbOperation operation("S", "N", kOperationRegister);
  operation.productName = "New";
  // C is deleted from payloads, but both C and P still get type-1 rows from N in the dependencies
  // check below.
  operation.upgrades = {"C", "P"};  // P resolves to Q, so only C is replaced
  operation.conflicts = {"Z"};
  operation.payloadData = {{"INSTALLDIR", "/n"}};
  operation.dependencies = {PdbDependency{"N", "D", 3}};
  PdbOperationResult result;
  EXPECT_TRUE(processPdbOperation(session, operation, &result));
  EXPECT_EQ(result.status, kVorniOK);
  // The second run returns true without error, and the checks below still see one N row and one
  // row per link.
  EXPECT_TRUE(processPdbOperation(session, operation, &result)) << "an installed payload is left as it is";
  EXPECT_EQ(pdbCloseSession(session), kVorniOK);
  EXPECT_EQ(pdbRows("SELECT productName, installState FROM payloads WHERE PayloadID = 'N'"), std::vector<std::string>{"New|2"});
  EXPECT_TRUE(pdbRows("SELECT * FROM payloads WHERE PayloadID = 'C'").empty());
  // Upgrades are stored as type-1 rows and conflicts as type-0 rows next to the explicit type-3
  // dependency: C and P as 1, Z as 0, D as 3.
  EXPECT_EQ(pdbRows("SELECT PayloadIDb, type FROM dependencies WHERE PayloadID = 'N' ORDER BY 1"),
            (std::vector<std::string>{"C|1", "D|3", "P|1", "Z|0"}));
  EXPECT_EQ(pdbRows("SELECT value FROM payload_data WHERE PayloadID = 'N'"), std::vector<std::string>{"/n"});
}

TEST_F(PdbOperationsTest, RegistrationIsBlockedByUpgradersAndConflicts) {
  writeDatabase();
  {
    testing_support::PdbFixture pdb(0);
    // K1 upgrades N1 (type 1) and K0 conflicts with N2 (type 0); either way the existing payload
    // lands in blockingPayloads.
    pdb.dependency("K1", "N1", 1);
    pdb.dependency("K0", "N2", 0);
  }
  VorniSession* session = open();
  PdbOperationResult result;
  EXPECT_FALSE(processPdbOperation(session, PdbOperation("S", "N1", kOperationRegister), &result));
  EXPECT_EQ(result.blockingPayloads, std::set<std::string>{"K1"});
  // kOperationRegisterAgain is blocked in the same way as a first registration.
  EXPECT_FALSE(processPdbOperation(session, PdbOperation("S", "N2", kOperationRegisterAgain), &result));
  EXPECT_EQ(result.blockingPayloads, std::set<std::string>{"K0"});
  EXPECT_EQ(pdbCloseSession(session), kVorniOK);
}

}  // namespace
