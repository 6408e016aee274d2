/*
 * Tests the vorn* C interface on the collections database: readers that fill char** lists, info
 * structs or single values, and writers that add and remove collections and payloads and set
 * install states. Each test writes rows with VornFixture, works through a session between open()
 * and close(), and then checks the file with vornRows. Checks cover both the return code and the
 * rows left, so a refused write must leave no part of its change behind. One test also checks that
 * lookup indexes the session creates never reach the file's schema.
 */
#include "installdb/vorni/VornInterface.h"

#include "installdb/vorni/tests/VorniTestImage.h"
#include "platform/image/Clock.h"

namespace {

class VornInterfaceTest : public VornSessionTest {
 protected:
  // Wraps any reader with the (session, state, ID, list) signature, expecting kVorniOK and
  // returning the list as strings.
  std::vector<std::string> list(int (*reader)(VorniSession*, int, const char*, char***), int state, const char* id) {
    char** entries = nullptr;
    EXPECT_EQ(reader(session, state, id, &entries), kVorniOK);
    return listOf(entries);
  }
};

// C1 (oldest) holds P1 (state 0), P2 and P3 (state 2) and O (state 2, upgraded to P2);
// C2 holds P2 (state 2).
class VornReadersTest : public VornInterfaceTest {
 protected:
  VornReadersTest() {
    testing_support::VornFixture vorn;
    for (const char* id : {"P1", "P2", "P3", "O"}) vorn.payload(id, std::string("Name ") + id);
    // The last argument is the timestamp; C2 is written first but carries the later one.
    vorn.collection("C2", "P2", 200);
    vorn.collection("C1", "P1", 100);
    // Memberships carry an install state and a timestamp; state 2 is installed in these tests.
    vorn.membership("C1", "P1", 0, 10);
    vorn.membership("C1", "P2", 2, 20);
    vorn.membership("C1", "P3", 2, 30);
    vorn.membership("C1", "O", 2, 40);
    vorn.membership("C2", "P2", 2, 50);
    vorn.constraint("P3", "P1", 0);
    vorn.constraint("P3", "Px", 1);
    vorn.collectionData("C1", 5, "setupVersion", "1.x");
    vorn.payloadData("P1", 0, "INSTALLDIR", "/Applications/One");
    vorn.upgrade("O", "P2");
  }
};

TEST_F(VornReadersTest, ListsCollectionsPayloadsAndMemberships) {
  open();
  char** entries = nullptr;
  ASSERT_EQ(vornGetCollections(session, &entries), kVorniOK);
  EXPECT_EQ(listOf(entries), (std::vector<std::string>{"C1", "C2"}));
  // State 2 gives P2, P3 and O, in the order their memberships were written; state 5 is refused.
  ASSERT_EQ(vornGetPayloads(session, 2, &entries), kVorniOK);
  EXPECT_EQ(listOf(entries), (std::vector<std::string>{"P2", "P3", "O"}));
  EXPECT_EQ(vornGetPayloads(session, 5, &entries), kVorniBadArgument);
  EXPECT_EQ(list(vornGetPayloadCollections, 2, "P2"), (std::vector<std::string>{"C1", "C2"}));
  char** none = nullptr;
  // On kVorniNotFound the list is still left empty for the caller, as listOf(none) shows.
  EXPECT_EQ(vornGetPayloadCollections(session, 0, "P2", &none), kVorniNotFound);
  EXPECT_EQ(listOf(none), std::vector<std::string>{});
  // C1 appears twice because P2 is reached both directly and through O, which was upgraded to P2
  // and is installed in C1.
  EXPECT_EQ(list(vornGetPayloadCollectionsAcrossUpgrades, 2, "P2"), (std::vector<std::string>{"C1", "C1", "C2"}));
  EXPECT_EQ(list(vornGetPayloadCollectionsAcrossUpgrades, 4, "P2"), (std::vector<std::string>{"C1", "C1", "C2"}));
  EXPECT_EQ(list(vornGetCollectionPayloads, 2, "C1"), (std::vector<std::string>{"P2", "P3", "O"}));
  // State 4 takes members of any state, P1 included, and returns them in ID order rather than in
  // membership order.
  EXPECT_EQ(list(vornGetCollectionPayloads, 4, "C1"), (std::vector<std::string>{"O", "P1", "P2", "P3"}));
  EXPECT_EQ(vornGetCollectionPayloads(session, 2, nullptr, &entries), kVorniBadArgument);
}

TEST_F(VornReadersTest, ReadsConstraintsUpgradesRowsAndData) {
  open();
  char** entries = nullptr;
  ASSERT_EQ(vornGetPayloadConstraint(session, "P3", 0, &entries), kVorniOK);
  EXPECT_EQ(listOf(entries), std::vector<std::string>{"P1"});
  ASSERT_EQ(vornGetPayloadConstraintReverse(session, "Px", 1, &entries), kVorniOK);
  EXPECT_EQ(listOf(entries), std::vector<std::string>{"P3"});
  // Constraint types 0 to 2 are accepted; type 2 simply has no rows here, while 3 and -1 are
  // refused.
  EXPECT_EQ(vornGetPayloadConstraint(session, "P3", 2, &entries), kVorniNotFound);
  EXPECT_EQ(vornGetPayloadConstraint(session, "P3", 3, &entries), kVorniBadArgument);
  EXPECT_EQ(vornGetPayloadConstraintReverse(session, "P3", -1, &entries), kVorniBadArgument);
  // Each upgrade row is flattened into two entries, original then upgraded.
  ASSERT_EQ(vornGetUpgradedPayloadsKeysAndValues(session, &entries), kVorniOK);
  EXPECT_EQ(listOf(entries), (std::vector<std::string>{"O", "P2"}));
  VornCollectionInfo collection;
  ASSERT_EQ(vornGetCollection(session, "C2", &collection), kVorniOK);
  EXPECT_STREQ(collection.collectionID, "C2");
  EXPECT_STREQ(collection.collectionPayloadID, "P2");
  EXPECT_EQ(collection.tsInstalled, 200);
  // tsModified equals tsInstalled because the fixture wrote C2 with one timestamp and nothing
  // changed it.
  EXPECT_EQ(collection.tsModified, 200);
  EXPECT_EQ(vornGetCollection(session, "C9", &collection), kVorniNotFound);
  // A lookup that finds nothing resets the struct's pointers to null.
  EXPECT_EQ(collection.collectionID, nullptr);
  VornPayloadInfo payload;
  ASSERT_EQ(vornGetPayload(session, "P3", &payload), kVorniOK);
  EXPECT_STREQ(payload.productName, "Name P3");
  EXPECT_STREQ(payload.signature, "signature");
  char* value = nullptr;
  ASSERT_EQ(vornGetCollectionData(session, "C1", 5, "setupVersion", &value), kVorniOK);
  EXPECT_STREQ(value, "1.x");
  ASSERT_EQ(vornGetPayloadData(session, "P1", 0, "INSTALLDIR", &value), kVorniOK);
  EXPECT_STREQ(value, "/Applications/One");
  // Data is keyed by ID, number and name together; the same name under number 5 is not found.
  EXPECT_EQ(vornGetPayloadData(session, "P1", 5, "INSTALLDIR", &value), kVorniNotFound);
}

TEST_F(VornReadersTest, ACollectionIsRemovedOnlyOnceNothingOfItIsInstalled) {
  open();
  // C1 still has installed members (P2, P3, O), so the removal is refused and the close leaves
  // both collections.
  EXPECT_EQ(vornRemoveCollection(session, "C1"), kVorniConstraint);
  close();
  EXPECT_EQ(vornRows("SELECT collectionID FROM zelp_collection ORDER BY 1"), (std::vector<std::string>{"C1", "C2"}));
  open();
  // Setting every installed member back to state 0 makes C1 removable.
  for (const char* id : {"P2", "P3", "O"}) ASSERT_EQ(vornSetInstallState(session, "C1", id, 0), kVorniOK);
  EXPECT_EQ(vornRemoveCollection(session, "C1"), kVorniOK);
  close();
  EXPECT_EQ(vornRows("SELECT collectionID FROM zelp_collection"), std::vector<std::string>{"C2"});
  // P1 and P3 were held only by C1; P2 is held by C2; O only by C1, and nothing upgrades to it.
  EXPECT_EQ(vornRows("SELECT payloadID FROM zelp_payload ORDER BY 1"), std::vector<std::string>{"P2"});
  // P3's constraints, C1's data, P1's data and the O→P2 upgrade row all go with the payloads they
  // belong to.
  EXPECT_TRUE(vornRows("SELECT * FROM zelp_payload_constraint").empty());
  EXPECT_TRUE(vornRows("SELECT * FROM collection_data").empty());
  EXPECT_TRUE(vornRows("SELECT * FROM payload_data").empty());
  EXPECT_TRUE(vornRows("SELECT * FROM upgraded_payloads").empty());
}

TEST_F(VornInterfaceTest, ARefusedCollectionRemovalChangesNothing) {
  {
    testing_support::VornFixture vorn;
    for (const char* id : {"P1", "P2"}) vorn.payload(id);
    vorn.collection("C", "P1");
    vorn.collection("D", "P2");
    vorn.membership("C", "P1", 0);
    vorn.membership("C", "P2", 2);
    vorn.membership("D", "P2", 0);
    vorn.constraint("P1", "X", 0);
    vorn.payloadData("P1", 0, "INSTALLDIR", "/one");
  }
  open();
  // P1 is held only by C and would go first; C's installed P2 then makes the schema refuse C.
  EXPECT_EQ(vornAddCollection(session, "E", "P1"), kVorniOK);
  EXPECT_EQ(vornRemoveCollection(session, "C"), kVorniConstraint);
  EXPECT_EQ(vornAddCollection(session, "F", "P1"), kVorniOK);
  close();
  EXPECT_EQ(vornRows("SELECT collectionID FROM zelp_collection ORDER BY 1"),
            (std::vector<std::string>{"C", "D", "E", "F"}));
  EXPECT_EQ(vornRows("SELECT payloadID FROM zelp_payload ORDER BY 1"), (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(vornRows("SELECT collectionID, payloadID, installState FROM zelp_collection_payload ORDER BY 1, 2"),
            (std::vector<std::string>{"C|P1|0", "C|P2|2", "D|P2|0"}));
  // P1's constraint and data survive, although P1 would have been the first payload removed.
  EXPECT_EQ(vornRows("SELECT payloadID, payloadIDb FROM zelp_payload_constraint"), std::vector<std::string>{"P1|X"});
  EXPECT_EQ(vornRows("SELECT payloadID FROM payload_data"), std::vector<std::string>{"P1"});
}

TEST_F(VornInterfaceTest, ACollectionIDWithAQuoteIsRemovedAsItself) {
  {
    testing_support::VornFixture vorn;
    vorn.payload("P");
    vorn.collection("it's", "P");
    vorn.collection("it", "P");
    vorn.collection("x' OR '1'='1", "P");
    vorn.membership("it's", "P", 0);
  }
  open();
  // The quoted ID matches only the collection named it's; "it" stays.
  EXPECT_EQ(vornRemoveCollection(session, "it's"), kVorniOK);
  // An ID that matches no collection still returns kVorniOK, and the row whose ID looks like the
  // same text is kept.
  EXPECT_EQ(vornRemoveCollection(session, "nothing' OR '1'='1"), kVorniOK);
  close();
  EXPECT_EQ(vornRows("SELECT collectionID FROM zelp_collection ORDER BY 1"),
            (std::vector<std::string>{"it", "x' OR '1'='1"}));
}

TEST_F(VornInterfaceTest, APayloadAddedToAnUnknownCollectionIsRefusedAndLeavesNoRow) {
  {
    testing_support::VornFixture vorn;
    vorn.payload("P");
    vorn.collection("C", "P");
    vorn.membership("C", "P", 2);
  }
  open();
  const char* conflicts[] = {"X", nullptr};
  // The collection does not exist, so neither the new payload N nor its conflict row with X is
  // written.
  EXPECT_EQ(vornAddPayload(session, "NOSUCH", "N", "f", "New", "1.0", "s", conflicts, nullptr), kVorniConstraint);
  // P exists, but renaming it through an unknown collection is also refused; the check below shows
  // its default name "Product" kept.
  EXPECT_EQ(vornAddPayload(session, "NOSUCH", "P", "f", "Renamed", "2.0", "s", nullptr, nullptr), kVorniConstraint);
  close();
  EXPECT_EQ(vornRows("SELECT payloadID, productName FROM zelp_payload"), std::vector<std::string>{"P|Product"});
  EXPECT_EQ(vornRows("SELECT collectionID, payloadID, installState FROM zelp_collection_payload"),
            std::vector<std::string>{"C|P|2"});
  EXPECT_TRUE(vornRows("SELECT * FROM zelp_payload_constraint").empty());
}

TEST_F(VornInterfaceTest, TheSessionsLookUpIndexesNeverReachTheFile) {
  {
    testing_support::VornFixture vorn;
    for (const char* id : {"P", "Q", "S"}) vorn.payload(id);
    vorn.collection("C", "P");
    vorn.collection("D", "S");
    vorn.membership("C", "P", 2);
    vorn.membership("C", "Q", 2);
    vorn.membership("D", "S", 2);
  }
  // The whole schema, rowid order included, must read the same after each session as before the
  // first.
  const char* const schema = "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY rowid";
  const std::vector<std::string> before = vornRows(schema);
  const auto sessionIndexes = [this] {
    std::vector<std::string> names;
    int columns = 0;
    const int read = session->store->queryTexts(
        &names, &columns, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
    // kVorniNotFound counts as no indexes rather than as a failure.
    EXPECT_TRUE(read == kVorniOK || read == kVorniNotFound) << read;
    return names.size();
  };
  enum class End { Discarded, CommitRefused, Committed };
  for (const End end : {End::Discarded, End::CommitRefused, End::Committed}) {
    SCOPED_TRACE(static_cast<int>(end));
    open();
    // Each pass starts from the file, which holds none of the session's indexes.
    EXPECT_EQ(sessionIndexes(), 0u);
    for (const char* id : {"P", "Q"}) {
      ASSERT_EQ(vornSetInstallState(session, "C", id, 0), kVorniOK);
      ASSERT_EQ(vornRemovePayload(session, id), kVorniOK);
    }
    EXPECT_GT(sessionIndexes(), 0u) << "the removals above ran with the indexes";
    ASSERT_EQ(vornRemoveCollection(session, "C"), kVorniOK);
    if (end == End::Discarded) {
      // The store is destroyed directly and the pointer cleared, so the session ends without a
      // commit of its own.
      delete session->store;
      session->store = nullptr;
      close();
    } else if (end == End::CommitRefused) {
      // A reader keeps the commit from taking place; the close then discards the changes.
      testing_support::DatabaseLock reader(testing_support::kVornDatabase,
                                           testing_support::DatabaseLock::Kind::Shared);
      // The shared lock keeps the close from committing, so it returns kVorniBusy; the session is
      // not used again.
      EXPECT_EQ(vornCloseSession(session), kVorniBusy);
      session = nullptr;
    } else {
      close();
    }
    EXPECT_EQ(vornRows(schema), before);
    // Collection C is gone only after the committed pass; the discarded and refused passes leave
    // its row.
    EXPECT_EQ(vornRows("SELECT count(*) FROM zelp_collection WHERE collectionID = 'C'"),
              std::vector<std::string>{end == End::Committed ? "0" : "1"});
  }
  EXPECT_EQ(vornRows("SELECT collectionID FROM zelp_collection"), std::vector<std::string>{"D"});
}

TEST_F(VornInterfaceTest, APayloadOthersWereUpgradedToOutlivesItsCollection) {
  {
    testing_support::VornFixture vorn;
    vorn.payload("O");
    vorn.payload("P");
    vorn.collection("C", "P");
    vorn.membership("C", "P", 0);
    vorn.upgrade("O", "P");
  }
  open();
  // C's only member P is not installed, so the removal succeeds, but P is kept because O was
  // upgraded to it.
  EXPECT_EQ(vornRemoveCollection(session, "C"), kVorniOK);
  close();
  EXPECT_EQ(vornRows("SELECT payloadID FROM zelp_payload ORDER BY 1"), (std::vector<std::string>{"O", "P"}));
  EXPECT_TRUE(vornRows("SELECT * FROM zelp_collection").empty());
}

TEST_F(VornInterfaceTest, AddingKeepsExistingCollectionsAndMemberships) {
  {
    testing_support::VornFixture vorn;
    vorn.payload("P");
    vorn.payload("Q");
    vorn.collection("C", "P", 100);
    vorn.membership("C", "P", 2, 100);
  }
  open();
  // Adding an existing collection changes its collection payload to Q and its tsModified, but
  // keeps tsInstalled 100.
  EXPECT_EQ(vornAddCollection(session, "C", "Q"), kVorniOK);
  EXPECT_EQ(vornAddCollection(session, "D", "Q"), kVorniOK);
  const char* conflicts[] = {"X", nullptr};
  const char* upgrades[] = {"Y", nullptr};
  // Re-adding P renames it and adds its conflict (type 0) and upgrade (type 1) rows, while its
  // installed membership in C stays at state 2.
  EXPECT_EQ(vornAddPayload(session, "C", "P", "f", "Renamed", "2.0", "s", conflicts, upgrades), kVorniOK);
  // A payload new to a collection gets a membership in state 0.
  EXPECT_EQ(vornAddPayload(session, "D", "N", "f", "New", "1.0", "s", nullptr, nullptr), kVorniOK);
  EXPECT_EQ(vornAddPayload(session, "C", nullptr, "f", "n", "v", "s", nullptr, nullptr), kVorniBadArgument);
  close();
  // The expected timestamps are taken after the close, assuming the writes fell within the same
  // second.
  const std::string now = std::to_string(machine::nowSeconds());
  EXPECT_EQ(vornRows("SELECT collectionID, collectionPayloadID, tsInstalled, tsModified FROM zelp_collection ORDER BY 1"),
            (std::vector<std::string>{"C|Q|100|" + now, "D|Q|" + now + "|" + now}));
  EXPECT_EQ(vornRows("SELECT collectionID, payloadID, installState FROM zelp_collection_payload ORDER BY 1, 2"),
            (std::vector<std::string>{"C|P|2", "D|N|0"}));
  EXPECT_EQ(vornRows("SELECT productName FROM zelp_payload WHERE payloadID = 'P'"), std::vector<std::string>{"Renamed"});
  EXPECT_EQ(vornRows("SELECT payloadIDb, constraintType FROM zelp_payload_constraint ORDER BY 1"),
            (std::vector<std::string>{"X|0", "Y|1"}));
}

TEST_F(VornInterfaceTest, MarkingInstalledRefusesAnInstalledConflict) {
  {
    testing_support::VornFixture vorn;
    for (const char* id : {"P", "K", "Q"}) vorn.payload(id);
    vorn.collection("C", "P");
    vorn.collection("D", "K");
    vorn.membership("D", "K", 2);
    vorn.constraint("K", "P", 0);
    vorn.constraint("Q", "K", 0);
  }
  open();
  // The conflict is refused in both directions: from the installed payload's row and from the new
  // payload's row.
  EXPECT_EQ(vornSetInstallState(session, "C", "P", 2), kVorniConflict) << "K, installed, conflicts with P";
  EXPECT_EQ(vornSetInstallState(session, "C", "Q", 2), kVorniConflict) << "Q conflicts with K, installed";
  // State 1 is refused; the states used here are 0 and 2.
  EXPECT_EQ(vornSetInstallState(session, "C", "P", 1), kVorniBadArgument);
  close();
  // None of the three calls leaves a membership for collection C.
  EXPECT_EQ(vornRows("SELECT collectionID FROM zelp_collection_payload"), std::vector<std::string>{"D"});
}

TEST_F(VornInterfaceTest, MarkingInstalledRecordsUpgradesBothWays) {
  {
    testing_support::VornFixture vorn;
    for (const char* id : {"P", "U", "X", "W"}) vorn.payload(id);
    vorn.collection("C", "P");
    vorn.membership("C", "U", 2);
    vorn.membership("C", "X", 2);
    vorn.constraint("U", "P", 1);
    vorn.constraint("P", "X", 1);
    vorn.payloadData("X", 0, "INSTALLDIR", "/x");
    vorn.upgrade("W", "X");
  }
  open();
  EXPECT_EQ(vornSetInstallState(session, "C", "P", 2), kVorniOK);
  close();
  // W's link is redirected from X to P and X is recorded as upgraded to P; since P itself now
  // upgrades to U, the version-2 triggers carry both on to U.
  EXPECT_EQ(vornRows("SELECT payloadIDOriginal, payloadIDUpgraded FROM upgraded_payloads ORDER BY 1"),
            (std::vector<std::string>{"P|U", "W|U", "X|U"}));
  // X's data goes once X is recorded as upgraded.
  EXPECT_TRUE(vornRows("SELECT * FROM payload_data").empty());
  EXPECT_EQ(vornRows("SELECT installState FROM zelp_collection_payload WHERE payloadID = 'P'"),
            std::vector<std::string>{"2"});
}

TEST_F(VornInterfaceTest, AnInstalledMembershipCanBeSetBackAndThenRemoved) {
  {
    testing_support::VornFixture vorn;
    vorn.payload("P");
    vorn.collection("C", "P");
    vorn.membership("C", "P", 2);
  }
  open();
  // An installed membership blocks removing the payload.
  EXPECT_EQ(vornRemovePayload(session, "P"), kVorniConstraint);
  EXPECT_EQ(vornSetInstallState(session, "C", "P", 0), kVorniOK);
  EXPECT_EQ(vornRemovePayload(session, "P"), kVorniOK);
  // Removing a payload that has no row returns kVorniOK.
  EXPECT_EQ(vornRemovePayload(session, "P"), kVorniOK) << "a payload without row";
  close();
  EXPECT_TRUE(vornRows("SELECT * FROM zelp_payload").empty());
}

}  // namespace
