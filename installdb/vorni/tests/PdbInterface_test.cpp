/*
 * Checks the payload- and media-database interfaces against small fixture databases: argument
 * refusals, list order, null columns, quoted values, removal cascades, install-state conflicts,
 * registration and DEVersion defaults. Each test fills its rows through a fixture inside braces,
 * so the fixture is gone before open() starts a session on the file. Changes are read back with
 * pdbRows only after close(), which commits the session's transaction.
 */
#include "installdb/vorni/PdbInterface.h"

#include "installdb/vorni/tests/VorniTestImage.h"
#include "platform/image/Clock.h"

namespace {

class PdbInterfaceTest : public PdbSessionTest {
 protected:
  // Starts at -1 so that a call that sets nothing shows as a state no payload has; a failed call
  // is reported with the payload's ID.
  int stateOf(const char* payloadID) {
    int state = -1;
    EXPECT_EQ(pdbGetInstallState(session, payloadID, &state), kVorniOK) << payloadID;
    return state;
  }
};

TEST_F(PdbInterfaceTest, RefusesBadArgumentsBeforeTouchingTheDatabase) {
  { testing_support::PdbFixture pdb; }
  open();
  char** list = nullptr;
  char* text = nullptr;
  PdbPayloadInfo info;
  // A session without a store passes the argument checks and then gets 9.
  VorniSession empty{nullptr, 4};
  // Filters run from 0 to 4, so 5 and -1 are out of range.
  EXPECT_EQ(pdbGetPayloads(session, 5, &list), kVorniBadArgument);
  EXPECT_EQ(pdbGetPayloads(session, -1, &list), kVorniBadArgument);
  EXPECT_EQ(pdbGetPayloads(session, 4, nullptr), kVorniBadArgument);
  EXPECT_EQ(pdbGetPayloads(nullptr, 4, &list), kVorniBadArgument);
  EXPECT_EQ(pdbGetPayloads(&empty, 4, &list), kVorniNoStore);
  // Dependency types 2, 8 and -1 are refused; 3 passes here, so the null ID alone refuses it
  // below.
  for (const int type : {2, 8, -1}) {
    EXPECT_EQ(pdbGetPayloadDependency(session, "P", type, &list), kVorniBadArgument) << type;
    EXPECT_EQ(pdbGetPayloadDependencyReverse(session, "P", type, &list), kVorniBadArgument) << type;
  }
  EXPECT_EQ(pdbGetPayloadDependency(session, nullptr, 3, &list), kVorniBadArgument);
  EXPECT_EQ(pdbGetPayload(session, nullptr, &info), kVorniBadArgument);
  EXPECT_EQ(pdbGetPayloadData(session, "P", 0, nullptr, &text), kVorniBadArgument);
  EXPECT_EQ(pdbGetInstallState(session, "P", nullptr), kVorniBadArgument);
  // State 1 is refused; the later tests set only 0 and 2.
  EXPECT_EQ(pdbSetInstallState(session, "P", 1), kVorniBadArgument);
  EXPECT_EQ(pdbSetInstallState(session, nullptr, 0), kVorniBadArgument);
  // A null product name is refused, while the conflict and upgrade lists may be null.
  EXPECT_EQ(pdbAddPayload(session, "P", "f", nullptr, "v", "s", nullptr, nullptr), kVorniBadArgument);
  EXPECT_EQ(pdbAddPayloadDependency(session, "P", 8, "Q"), kVorniBadArgument);
  EXPECT_EQ(pdbRemovePayload(session, nullptr), kVorniBadArgument);
  EXPECT_EQ(pdbRemoveUpgradePayloads(session, nullptr), kVorniBadArgument);
  EXPECT_EQ(pdbRemoveUpgradePayloads(nullptr, "P"), kVorniBadArgument);
  EXPECT_EQ(pdbRemoveUserAction(&empty, "P"), kVorniNoStore);
  // A bad argument is told before a missing store.
  EXPECT_EQ(pdbGetPayload(&empty, nullptr, &info), kVorniBadArgument);
  EXPECT_EQ(pdbGetPayloads(&empty, 5, &list), kVorniBadArgument);
  EXPECT_EQ(pdbSetInstallState(&empty, "P", 1), kVorniBadArgument);
  // Even a media reader on a payload session refuses a null product before touching anything.
  EXPECT_EQ(mdbGetProductPayloads(session, nullptr, &list), kVorniBadArgument);
}

TEST_F(PdbInterfaceTest, ListsPayloadsByStateOldestFirst) {
  {
    testing_support::PdbFixture pdb;
    // Times 300, 100 and 200 make the order by time differ from the order of insertion.
    pdb.payload("new", "New", 2, 300);
    pdb.payload("old", "Old", 2, 100);
    pdb.payload("gone", "Gone", 0, 200);
  }
  open();
  char** list = nullptr;
  ASSERT_EQ(pdbGetPayloads(session, 2, &list), kVorniOK);
  EXPECT_EQ(listOf(list), (std::vector<std::string>{"old", "new"}));
  ASSERT_EQ(pdbGetPayloads(session, 4, &list), kVorniOK);
  // Filter 4 takes every state: old at 100, gone at 200, new at 300.
  EXPECT_EQ(listOf(list), (std::vector<std::string>{"old", "gone", "new"}));
  // No payload has state 3, so the reader gives 8 and the list it set first stays walkable and
  // empty.
  EXPECT_EQ(pdbGetPayloads(session, 3, &list), kVorniNotFound);
  EXPECT_TRUE(listOf(list).empty());
}

TEST_F(PdbInterfaceTest, ReadsAPayloadRowWithEmptyTextsForNull) {
  {
    testing_support::PdbFixture pdb;
    // Family, version and signature are not given here; "Family", "1.0" and "signature" come from
    // the fixture.
    pdb.payload("P", "Name", 2, 1700000000);
    pdb.payloadWithoutTexts("N", 0);
  }
  open();
  PdbPayloadInfo info;
  ASSERT_EQ(pdbGetPayload(session, "P", &info), kVorniOK);
  EXPECT_STREQ(info.payloadID, "P");
  EXPECT_STREQ(info.productFamily, "Family");
  EXPECT_STREQ(info.productName, "Name");
  EXPECT_STREQ(info.version, "1.0");
  EXPECT_STREQ(info.signature, "signature");
  EXPECT_EQ(info.installState, 2);
  EXPECT_EQ(info.installTime, 1700000000);
  ASSERT_EQ(pdbGetPayload(session, "N", &info), kVorniOK);
  EXPECT_STREQ(info.productName, "");
  EXPECT_STREQ(info.version, "");
  EXPECT_EQ(info.installTime, 0);
  // An unknown ID gives 8 and leaves the output's payload ID null.
  EXPECT_EQ(pdbGetPayload(session, "unknown", &info), kVorniNotFound);
  EXPECT_EQ(info.payloadID, nullptr);
  int state = 7;
  // The unknown payload's state is overwritten with 0, not left at 7.
  EXPECT_EQ(pdbGetInstallState(session, "unknown", &state), kVorniNotFound);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(stateOf("P"), 2);
}

TEST_F(PdbInterfaceTest, ReadsDependenciesDataAndUpgradesWithQuotedValues) {
  {
    testing_support::PdbFixture pdb;
    pdb.payload("A");
    // An apostrophe in an ID and in a value checks that texts reach SQL as values, not as
    // statement text.
    pdb.payload("it's");
    pdb.dependency("A", "it's", 3);
    pdb.dependency("A", "Z", 7);
    pdb.payloadData("it's", 5, "INSTALLDIR", "/Applications/It's");
    pdb.upgrade("O", "A");
    pdb.upgrade("O2", "A");
  }
  open();
  char** list = nullptr;
  ASSERT_EQ(pdbGetPayloadDependency(session, "A", 3, &list), kVorniOK);
  EXPECT_EQ(listOf(list), std::vector<std::string>{"it's"});
  ASSERT_EQ(pdbGetPayloadDependencyReverse(session, "it's", 3, &list), kVorniOK);
  EXPECT_EQ(listOf(list), std::vector<std::string>{"A"});
  // A has dependencies of types 3 and 7 only, so type 4 gives 8.
  EXPECT_EQ(pdbGetPayloadDependency(session, "A", 4, &list), kVorniNotFound);
  ASSERT_EQ(pdbGetUpgradedPayloadsKeysAndValues(session, &list), kVorniOK);
  // Upgrade rows come as flat pairs: original, then upgraded, for O→A and O2→A.
  EXPECT_EQ(listOf(list), (std::vector<std::string>{"O", "A", "O2", "A"}));
  char* value = nullptr;
  ASSERT_EQ(pdbGetPayloadData(session, "it's", 5, "INSTALLDIR", &value), kVorniOK);
  EXPECT_STREQ(value, "/Applications/It's");
  // Payload data is keyed by ID, number and key together; number 0 finds nothing and the text
  // output stays null.
  EXPECT_EQ(pdbGetPayloadData(session, "it's", 0, "INSTALLDIR", &value), kVorniNotFound);
  EXPECT_EQ(value, nullptr);
  // Quotes and OR in the ID are matched as literal text, so no row is found.
  EXPECT_EQ(pdbGetPayloadData(session, "x' OR '1'='1", 5, "INSTALLDIR", &value), kVorniNotFound);
}

TEST_F(PdbInterfaceTest, RemovingAPayloadRemovesThoseUpgradedToIt) {
  {
    testing_support::PdbFixture pdb;
    for (const char* id : {"A", "B", "P", "Q"}) pdb.payload(id);
    pdb.dependency("A", "Q", 3);
    pdb.dependency("P", "Q", 4);
    pdb.payloadData("B", 0, "k", "v");
    // A and B are upgraded to P; "missing" names an original with no payload row.
    pdb.upgrade("A", "P");
    pdb.upgrade("B", "P");
    pdb.upgrade("missing", "P");
  }
  open();
  EXPECT_EQ(pdbRemovePayload(session, "P"), kVorniOK);
  // Closing commits the removal, so pdbRows sees it.
  close();
  // Removing P also removes A and B, upgraded to it; their dependency rows and data go with them,
  // leaving Q.
  EXPECT_EQ(pdbRows("SELECT PayloadID FROM payloads"), std::vector<std::string>{"Q"});
  EXPECT_TRUE(pdbRows("SELECT * FROM dependencies").empty());
  EXPECT_TRUE(pdbRows("SELECT * FROM payload_data").empty());
  // Payload removal leaves all three upgrade rows; only pdbRemoveUpgradePayloads clears them.
  EXPECT_EQ(pdbRows("SELECT count(*) FROM upgraded_payloads"), std::vector<std::string>{"3"});
  open();
  EXPECT_EQ(pdbRemoveUpgradePayloads(session, "P"), kVorniOK);
  EXPECT_EQ(pdbRemoveUpgradePayloads(session, "P"), kVorniOK) << "nothing left is no error";
  close();
  EXPECT_TRUE(pdbRows("SELECT * FROM upgraded_payloads").empty());
}

TEST_F(PdbInterfaceTest, MarkingInstalledRefusesConflictsAndRecordsUpgrades) {
  {
    testing_support::PdbFixture pdb;
    pdb.payload("P", "P", 0);
    pdb.payload("C", "C", 0);
    pdb.payload("U", "U", 0);
    pdb.payload("X", "X", 0);
    // Type-1 dependencies: U on P and P on X; they later appear as upgrade pairs P|U and X|P.
    pdb.dependency("U", "P", 1);
    pdb.dependency("P", "X", 1);
  }
  open();
  EXPECT_EQ(pdbSetInstallState(session, "P", 2), kVorniOK);
  EXPECT_EQ(stateOf("P"), 2);
  // A type-0 dependency from C to P declares a conflict between them.
  EXPECT_EQ(pdbAddPayloadDependency(session, "C", 0, "P"), kVorniOK);
  EXPECT_EQ(pdbSetInstallState(session, "P", 0), kVorniOK);
  // The refusal is 16, and P keeps state 0.
  EXPECT_EQ(pdbSetInstallState(session, "P", 2), kVorniConflict) << "C, present at state 0, conflicts with P";
  EXPECT_EQ(stateOf("P"), 0);
  EXPECT_EQ(pdbAddPayloadDependency(session, "U", 0, "X"), kVorniOK);
  // The conflict is found from U's own declaration too, not only from others declaring one with U.
  EXPECT_EQ(pdbSetInstallState(session, "U", 2), kVorniConflict) << "U declares a conflict with X, which is present";
  EXPECT_EQ(stateOf("U"), 0);
  close();
  // After the two refusals the upgrade table holds exactly the pairs from P's type-1 links.
  EXPECT_EQ(pdbRows("SELECT payloadIDOriginal, payloadIDUpgraded FROM upgraded_payloads ORDER BY 1"),
            (std::vector<std::string>{"P|U", "X|P"}));
}

TEST_F(PdbInterfaceTest, RegisteringReplacesTextsAndResetsTheState) {
  {
    testing_support::PdbFixture pdb;
    pdb.payload("P", "Old", 2);
    pdb.userAction("P");
  }
  open();
  const char* conflicts[] = {"C1", nullptr};
  const char* upgrades[] = {"U1", "U2", nullptr};
  // Registering an existing P replaces its texts, adds C1 as type 0 and U1 and U2 as type 1
  // dependencies.
  EXPECT_EQ(pdbAddPayload(session, "P", "fam", "New", "2.0", "sig", conflicts, upgrades), kVorniOK);
  EXPECT_EQ(pdbAddPayloadDependency(session, "P", -3, "N"), kVorniOK) << "only the upper bound is checked";
  EXPECT_EQ(pdbSetPayloadData(session, "P", 0, "k", "v"), kVorniOK);
  EXPECT_EQ(pdbSetPayloadData(session, "P", 0, "gone", "v"), kVorniOK);
  // A null value removes the key, so only k stays.
  EXPECT_EQ(pdbSetPayloadData(session, "P", 0, "gone", nullptr), kVorniOK);
  // Data for a payload that does not exist is refused with 6 by the database.
  EXPECT_EQ(pdbSetPayloadData(session, "unknown", 0, "k", "v"), kVorniConstraint);
  EXPECT_EQ(pdbRemoveUserAction(session, "P"), kVorniOK);
  close();
  // The texts are replaced, the state is reset to 0 and the time is the clock's current second.
  EXPECT_EQ(pdbRows("SELECT productName, version, installState, installTime FROM payloads"),
            std::vector<std::string>{"New|2.0|0|" + std::to_string(machine::nowSeconds())});
  EXPECT_EQ(pdbRows("SELECT PayloadIDb, type FROM dependencies ORDER BY 1"),
            (std::vector<std::string>{"C1|0", "N|-3", "U1|1", "U2|1"}));
  EXPECT_EQ(pdbRows("SELECT key, value FROM payload_data"), std::vector<std::string>{"k|v"});
  EXPECT_TRUE(pdbRows("SELECT * FROM user_actions").empty());
}

class MdbInterfaceTest : public VorniTest {
 protected:
  // S1 links P2 before P1, and S2 stores an empty DEVersion; S3 has neither payloads nor data.
  MdbInterfaceTest() {
    testing_support::MediaFixture media;
    media.suite("S1");
    media.suite("S2");
    media.suite("S3");
    media.payload("P1");
    media.payload("P2");
    media.suitePayload("S1", "P2");
    media.suitePayload("S1", "P1");
    media.payloadData("S1", 0, "DEVersion", "9.0");
    media.payloadData("S2", 0, "DEVersion", "");
    media.payloadData("P1", 0, "ChannelID", "channel-1");
  }
  // The session is closed only when a test opened it, and the close must succeed.
  ~MdbInterfaceTest() override {
    if (session != nullptr) {
      EXPECT_EQ(mdbCloseSession(session), kVorniOK);
    }
  }
  VorniSession* session = nullptr;
};

TEST_F(MdbInterfaceTest, ReadsSuitePayloadsAndData) {
  ASSERT_EQ(mdbOpenSessionNoCreate(&session), kVorniOK);
  char** list = nullptr;
  ASSERT_EQ(mdbGetProductPayloads(session, "S1", &list), kVorniOK);
  // P1 comes before P2 though P2 was linked first, so the list does not keep insertion order.
  EXPECT_EQ(listOf(list), (std::vector<std::string>{"P1", "P2"}));
  // A suite without payloads gives 8.
  EXPECT_EQ(mdbGetProductPayloads(session, "S3", &list), kVorniNotFound);
  char* value = nullptr;
  ASSERT_EQ(mdbGetPayloadData(session, "P1", 0, "ChannelID", &value), kVorniOK);
  EXPECT_STREQ(value, "channel-1");
  EXPECT_EQ(mdbGetPayloadData(session, "P2", 0, "ChannelID", &value), kVorniNotFound);
}

TEST_F(MdbInterfaceTest, DEVersionDefaultsToFive) {
  ASSERT_EQ(mdbOpenSessionNoCreate(&session), kVorniOK);
  const struct {
    VorniSession* session;
    const char* product;
    int status;
    const char* version;
  } cases[] = {
      {session, "S1", kVorniOK, "9.0"},  {session, "S2", kVorniOK, "5"},   {session, "S3", kVorniNotFound, "5"},
      {session, nullptr, kVorniOK, "9.0"}, {nullptr, "S1", kVorniOK, "5"}, {nullptr, nullptr, kVorniBadArgument, "untouched"},
  };
  for (const auto& c : cases) {
    const char* version = "untouched";
    EXPECT_EQ(mdbGetDEVersion(c.session, &version, c.product), c.status) << (c.product ? c.product : "(none)");
    EXPECT_STREQ(version, c.version) << (c.product ? c.product : "(none)");
  }
  // A null output is refused with 10.
  EXPECT_EQ(mdbGetDEVersion(session, nullptr, "S1"), kVorniBadArgument);
}

TEST_F(MdbInterfaceTest, DEVersionWithoutSuitesLeavesTheOutputAlone) {
  {
    testing_support::FixtureDatabase media(testing_support::kVornFolder, "Media_db.db", gMdbSchemas, 0);
    // With no suites left, a null product has nothing to fall back on.
    media.exec("DELETE FROM Suites");
  }
  ASSERT_EQ(mdbOpenSessionNoCreate(&session), kVorniOK);
  const char* version = "untouched";
  // Unlike the missing S3 above, this 8 leaves the output as it was.
  EXPECT_EQ(mdbGetDEVersion(session, &version, nullptr), kVorniNotFound);
  EXPECT_STREQ(version, "untouched");
}

}  // namespace
