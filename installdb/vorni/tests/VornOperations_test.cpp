/*
 * Exercises processVornOperation and its lookup helpers against a vorn database seeded with
 * VornFixture, covering removal and registration of payloads and collections. Each test seeds
 * rows, then run() opens a session, applies one operation, closes the session, and the test reads
 * tables back through vornRows. Removal cases cover a payload installed in one collection or in
 * several, a payload listed under its upgraded original, and a collection that still holds
 * payloads. Registration cases cover retiring a replaced payload and being blocked by constraint
 * rows.
 */
#include "installdb/vorni/VornOperations.h"

#include "installdb/vorni/VornInterface.h"
#include "installdb/vorni/tests/VorniTestImage.h"

namespace {

class VornOperationsTest : public VornSessionTest {
 protected:
  // Each call gets its own session, so tables are read only after that session has closed. The
  // done flag is checked against expectedDone, and the filled result is returned even when that
  // check fails.
  VornOperationResult run(const VornOperation& operation, bool expectedDone) {
    open();
    VornOperationResult result;
    EXPECT_EQ(processVornOperation(session, operation, &result), expectedDone);
    close();
    return result;
  }
  // Both helpers sort their rows so expected vectors compare in order; vornRows joins the columns
  // with '|', as in C|O|2.
  std::vector<std::string> payloads() { return vornRows("SELECT payloadID FROM zelp_payload ORDER BY 1"); }
  std::vector<std::string> memberships() {
    return vornRows("SELECT collectionID, payloadID, installState FROM zelp_collection_payload ORDER BY 1, 2");
  }
};

// C holds P (only there), S (also installed in D), Z (already at state 0) and O, an original
// upgraded to U; D holds S.
class VornPayloadRemovalTest : public VornOperationsTest {
 protected:
  // M is only ever a collection's second argument, never a membership, and it survives every
  // removal below. P alone carries a constraint row and a payload_data row, so its deletion can be
  // seen to clear them.
  VornPayloadRemovalTest() {
    testing_support::VornFixture vorn;
    for (const char* id : {"P", "S", "Z", "O", "U", "M"}) vorn.payload(id);
    vorn.collection("C", "M");
    vorn.collection("D", "S");
    vorn.membership("C", "P", 2);
    vorn.membership("C", "S", 2);
    vorn.membership("C", "Z", 0);
    vorn.membership("C", "O", 2);
    vorn.membership("D", "S", 2);
    vorn.constraint("P", "Q", 0);
    vorn.payloadData("P", 0, "INSTALLDIR", "/p");
    vorn.upgrade("O", "U");
  }
};

// P is held only by C, so the payload row goes, and its constraint and payload_data rows go with
// it.
TEST_F(VornPayloadRemovalTest, APayloadInstalledOnlyHereIsDeleted) {
  const VornOperationResult result = run(VornOperation("C", "P", kOperationRemove), true);
  EXPECT_EQ(result.status, kVorniOK);
  EXPECT_EQ(result.foundPayloadID, "P");
  EXPECT_EQ(payloads(), (std::vector<std::string>{"M", "O", "S", "U", "Z"}));
  EXPECT_TRUE(vornRows("SELECT * FROM zelp_payload_constraint").empty());
  EXPECT_TRUE(vornRows("SELECT * FROM payload_data").empty());
}

// D still holds S at 2, so only C's row for S drops to 0 and the payload row survives.
TEST_F(VornPayloadRemovalTest, APayloadInstalledElsewhereOnlyLeavesThisCollection) {
  const VornOperationResult result = run(VornOperation("C", "S", kOperationRemove), true);
  EXPECT_EQ(result.status, kVorniOK);
  EXPECT_EQ(payloads(), (std::vector<std::string>{"M", "O", "P", "S", "U", "Z"}));
  EXPECT_EQ(memberships(), (std::vector<std::string>{"C|O|2", "C|P|2", "C|S|0", "C|Z|0", "D|S|2"}));
}

// Z is already at 0 in C, so the call succeeds and reports Z but deletes no payload.
TEST_F(VornPayloadRemovalTest, APayloadNoLongerInstalledAnywhereStays) {
  const VornOperationResult result = run(VornOperation("C", "Z", kOperationRemove), true);
  EXPECT_EQ(result.status, kVorniOK);
  EXPECT_EQ(result.foundPayloadID, "Z");
  EXPECT_EQ(payloads(), (std::vector<std::string>{"M", "O", "P", "S", "U", "Z"}));
}

// Asking for U finds C's row for O through the upgrade pair. O is reported, and O, U and their
// upgraded_payloads row are all deleted.
TEST_F(VornPayloadRemovalTest, APayloadListedUnderItsOriginalGoesWithIt) {
  const VornOperationResult result = run(VornOperation("C", "U", kOperationRemove), true);
  EXPECT_EQ(result.status, kVorniOK);
  EXPECT_EQ(result.foundPayloadID, "O");
  EXPECT_EQ(payloads(), (std::vector<std::string>{"M", "P", "S", "Z"}));
  EXPECT_TRUE(vornRows("SELECT * FROM upgraded_payloads").empty());
}

// D lists only S, so nothing is found: the call is not done, foundPayloadID stays empty and
// memberships are unchanged.
TEST_F(VornPayloadRemovalTest, APayloadTheCollectionDoesNotListChangesNothing) {
  const std::vector<std::string> before = memberships();
  const VornOperationResult result = run(VornOperation("D", "P", kOperationRemove), false);
  EXPECT_EQ(result.foundPayloadID, "");
  EXPECT_EQ(memberships(), before);
}

// An empty collection ID is a bad argument in both the payload form and the collection form.
// Action 3 is simply not done and reports OK, and none of the four calls changes a membership.
TEST_F(VornPayloadRemovalTest, EmptyCollectionIDsAndUnknownActionsAreRefused) {
  const std::vector<std::string> before = memberships();
  EXPECT_EQ(run(VornOperation("", "P", kOperationRemove), false).status, kVorniBadArgument);
  EXPECT_EQ(run(VornOperation("", kOperationRemove), false).status, kVorniBadArgument);
  EXPECT_EQ(run(VornOperation("C", "P", 3), false).status, kVorniOK);
  EXPECT_EQ(run(VornOperation("C", 3), false).status, kVorniOK);
  EXPECT_EQ(memberships(), before);
}

// C still holds P, S and O at 2, so the call is done but refused with a constraint status. O is
// named through its upgrade U, and Z, at 0, does not hold C.
TEST_F(VornPayloadRemovalTest, ARefusedCollectionRemovalKeepsItsStatusAndNamesWhatHoldsIt) {
  const VornOperationResult result = run(VornOperation("C", kOperationRemove), true);
  EXPECT_EQ(result.status, kVorniConstraint);
  EXPECT_EQ(result.holdingPayloads, (std::set<std::string>{"P", "S", "U"})) << "O resolved to U";
  EXPECT_EQ(vornRows("SELECT collectionID FROM zelp_collection ORDER BY 1"), (std::vector<std::string>{"C", "D"}));
}

// After the four payload removals nothing in C is left at 2, so C goes. Z, left at 0 by its own
// removal, goes with the collection, while S stays because D holds it.
TEST_F(VornPayloadRemovalTest, ACollectionWhosePayloadsWereRemovedGoesWithTheRest) {
  for (const char* id : {"P", "S", "Z", "U"}) run(VornOperation("C", id, kOperationRemove), true);
  const VornOperationResult result = run(VornOperation("C", kOperationRemove), true);
  EXPECT_EQ(result.status, kVorniOK);
  EXPECT_EQ(vornRows("SELECT collectionID FROM zelp_collection"), std::vector<std::string>{"D"});
  EXPECT_EQ(payloads(), (std::vector<std::string>{"M", "S"}));
}

// Calls the helpers directly in one open session. An empty payload ID fails, while an empty
// collection ID succeeds but overwrites "stale" with an empty ID. The map and the resolver both
// follow O to U.
TEST_F(VornPayloadRemovalTest, HelpersFindPayloadsAcrossOneUpgrade) {
  open();
  std::set<std::string> collections;
  EXPECT_TRUE(collectPayloadCollectionsAcrossUpgrades(session, "U", &collections));
  EXPECT_EQ(collections, std::set<std::string>{"C"});
  EXPECT_FALSE(collectPayloadCollectionsAcrossUpgrades(session, "", &collections));
  std::string found = "stale";
  EXPECT_TRUE(findPayloadInCollection(session, VornOperation("C", "U", kOperationRemove), "U", &found));
  EXPECT_EQ(found, "O");
  EXPECT_TRUE(findPayloadInCollection(session, VornOperation("", "U", kOperationRemove), "U", &found));
  EXPECT_EQ(found, "");
  std::map<std::string, std::string> upgrades;
  EXPECT_TRUE(loadVornUpgradeMap(session, &upgrades));
  EXPECT_EQ(upgrades, (std::map<std::string, std::string>{{"O", "U"}}));
  std::string resolved;
  EXPECT_TRUE(resolveUpgradedVornPayloadID(session, "O", &resolved));
  EXPECT_EQ(resolved, "U");
  close();
}

// Registering C alone creates the collection. Registering New with upgrades {Old} leaves only C,
// New and C|New|2, so D, Old and Other are gone. Repeating the same registration still reports OK
// and adds no second row.
TEST_F(VornOperationsTest, RegistrationAddsCollectionsAndRetiresWhatANewPayloadReplaces) {
  {
    testing_support::VornFixture vorn;
    vorn.payload("Old");
    vorn.payload("Other");
    vorn.collection("D", "Old");
    vorn.membership("D", "Old", 2);
    vorn.membership("D", "Other", 2);
  }
  EXPECT_EQ(run(VornOperation("C", kOperationRegister), true).status, kVorniOK);
  VornOperation operation("C", "New", kOperationRegister);
  operation.productName = "New";
  operation.upgrades = {"Old"};
  EXPECT_EQ(run(operation, true).status, kVorniOK);
  EXPECT_EQ(run(operation, true).status, kVorniOK) << "installed in C already";
  EXPECT_EQ(vornRows("SELECT collectionID FROM zelp_collection"), std::vector<std::string>{"C"});
  EXPECT_EQ(memberships(), std::vector<std::string>{"C|New|2"});
  EXPECT_EQ(payloads(), std::vector<std::string>{"New"});
}

// Up has a constraint row of kind 1 on C's main payload, so registering Main in C is refused and
// names Up. K, installed in D, has a kind-0 row on N, so registering N names K.
TEST_F(VornOperationsTest, RegistrationIsBlockedByAnUpgraderOfTheMainPayloadAndByConflicts) {
  {
    testing_support::VornFixture vorn;
    for (const char* id : {"Main", "Up", "K"}) vorn.payload(id);
    vorn.collection("C", "Main");
    vorn.collection("D", "K");
    vorn.membership("D", "K", 2);
    vorn.constraint("Up", "Main", 1);
    vorn.constraint("K", "N", 0);
  }
  VornOperationResult result = run(VornOperation("C", "Main", kOperationRegister), false);
  EXPECT_EQ(result.blockingPayloads, std::set<std::string>{"Up"});
  result = run(VornOperation("C", "N", kOperationRegister), false);
  EXPECT_EQ(result.blockingPayloads, std::set<std::string>{"K"});
}

}  // namespace
