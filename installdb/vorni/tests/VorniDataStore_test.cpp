/*
 * Tests VorniDataStore directly: creating, opening and upgrading the database file, folding SQLite
 * results into vorni statuses, transaction handling, and the shape and lifetime of query results.
 * openVorn builds a store over vorn.db in the vorn folder with the vorn schema list. Turning the
 * schema check off lets loadSchema be driven by hand. Databases are seeded by closing a
 * VornFixture before the store opens. DatabaseLock holds locks from a second connection to provoke
 * busy opens and refused commits.
 */
#include "installdb/vorni/VorniDataStore.h"

#include <sqlite3.h>

#include <functional>

#include "installdb/vorni/tests/VorniTestImage.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"

using testing_support::kVornFolder;

namespace {

class VorniDataStoreTest : public VorniTest {
 protected:
  // Only checkSchema varies between tests. With false, a new file gets no schema tables, which the
  // loadSchema test depends on.
  std::unique_ptr<VorniDataStore> openVorn(bool checkSchema = true) {
    return std::make_unique<VorniDataStore>(kVornFolder, "vorn.db", gVornSchemas, false, true,
                                            kVorniCollectionSchema, checkSchema);
  }
};

TEST(VorniStatusTest, FoldsSQLiteResultsByTheFixedTable) {
  // Each pair is an SQLite result and the status number it must fold to. Extended codes such as
  // SQLITE_CONSTRAINT_TRIGGER and SQLITE_BUSY_SNAPSHOT fold like their primary code, and OK, ROW
  // and DONE all give 0.
  const std::vector<std::pair<int, int>> cases = {
      {SQLITE_OK, 0},       {SQLITE_ROW, 0},        {SQLITE_DONE, 0},       {SQLITE_PERM, 11},
      {SQLITE_READONLY, 11}, {SQLITE_CANTOPEN, 11}, {SQLITE_AUTH, 11},      {SQLITE_BUSY, 14},
      {SQLITE_NOMEM, 3},    {SQLITE_IOERR, 4},      {SQLITE_CORRUPT, 4},    {SQLITE_FULL, 4},
      {SQLITE_NOTADB, 4},   {SQLITE_NOTFOUND, 8},   {SQLITE_EMPTY, 8},      {SQLITE_CONSTRAINT, 6},
      {SQLITE_ERROR, 12},   {SQLITE_LOCKED, 12},    {SQLITE_MISMATCH, 12},  {SQLITE_CONSTRAINT_TRIGGER, 6},
      {SQLITE_IOERR_SHORT_READ, 4}, {SQLITE_BUSY_SNAPSHOT, 14},
  };
  for (const auto& [result, status] : cases) EXPECT_EQ(vorniSQLiteErrorMap(result), status) << result;
}

// Where no file exists, opening creates one at schema_version 2 with compatibility version 1. The
// store is reset first so that the rows are read back from disk.
TEST_F(VorniDataStoreTest, CreatesAMissingDatabaseAtTheNewestVersion) {
  auto store = openVorn();
  ASSERT_EQ(store->status(), kVorniOK);
  store.reset();
  EXPECT_EQ(vornRows("SELECT key, value FROM pcd_meta ORDER BY key"),
            (std::vector<std::string>{"schema_compatibility_version|1", "schema_version|2"}));
}

// A version-1 file is upgraded in place to 2. The chain A to B to C collapses, so each original
// points straight at C.
TEST_F(VorniDataStoreTest, UpgradesVersionOneAndCollapsesUpgradeChains) {
  {
    testing_support::VornFixture vorn(1);
    for (const char* id : {"A", "B", "C"}) vorn.payload(id);
    vorn.upgrade("A", "B");
    vorn.upgrade("B", "C");
  }
  ASSERT_EQ(openVorn()->status(), kVorniOK);
  EXPECT_EQ(vornRows("SELECT value FROM pcd_meta WHERE key = 'schema_version'"), std::vector<std::string>{"2"});
  EXPECT_EQ(vornRows("SELECT payloadIDOriginal, payloadIDUpgraded FROM upgraded_payloads ORDER BY 1"),
            (std::vector<std::string>{"A|C", "B|C"}));
}

// A compatibility version of 3 gives kVorniTooNew and leaves the store closed, so a later
// queryList finds nothing.
TEST_F(VorniDataStoreTest, RefusesADatabaseOfANewerCompatibilityVersion) {
  {
    testing_support::VornFixture vorn(2);
    vorn.exec("UPDATE pcd_meta SET value = 3 WHERE key = 'schema_compatibility_version'");
  }
  auto store = openVorn();
  EXPECT_EQ(store->status(), kVorniTooNew);
  char** list = nullptr;
  EXPECT_EQ(store->queryList(&list, "SELECT key FROM pcd_meta"), kVorniNotFound) << "the store is closed";
}

// At version 2 the compatibility row is required; without it the open reports not found.
TEST_F(VorniDataStoreTest, ANewestVersionWithoutCompatibilityRowIsNotFoundAndClosed) {
  {
    testing_support::VornFixture vorn(2);
    vorn.exec("DELETE FROM pcd_meta WHERE key = 'schema_compatibility_version'");
  }
  EXPECT_EQ(openVorn()->status(), kVorniNotFound);
}

// 4096 bytes of 'x' are no SQLite file, so the open fails with an I/O status and the bytes stay as
// they were.
TEST_F(VorniDataStoreTest, AFileThatIsNoDatabaseDoesNotOpen) {
  image.file(testing_support::kVornDatabase, std::string(4096, 'x'));
  EXPECT_EQ(openVorn()->status(), kVorniIOError);
  EXPECT_EQ(image.read(testing_support::kVornDatabase), std::string(4096, 'x')) << "left as it was";
}

// A folder standing at the database path reports not open rather than an I/O error.
TEST_F(VorniDataStoreTest, WhatIsNoRegularFileDoesNotOpen) {
  image.folder(std::string(kVornFolder) + "/vorn.db");
  EXPECT_EQ(openVorn()->status(), kVorniNotOpen);
}

// With the vorn folder made a link to /elsewhere, the open must fail and no database may appear at
// the link's target.
TEST_F(VorniDataStoreTest, ALinkInTheFolderPathIsNotFollowed) {
  image.folder("/elsewhere");
  image.folder(testing_support::kKorvoRoot);
  image.link(kVornFolder, "/elsewhere");
  EXPECT_NE(openVorn()->status(), kVorniOK);
  EXPECT_FALSE(image.exists("/elsewhere/vorn.db"));
}

// A reserved lock held elsewhere blocks the upgrade write, yet the open still succeeds and the
// file reads as version 1.
TEST_F(VorniDataStoreTest, AFirstStepThatCannotBeWrittenLeavesTheStoredVersionUsable) {
  { testing_support::VornFixture vorn(1); }
  testing_support::DatabaseLock writer(testing_support::kVornDatabase, testing_support::DatabaseLock::Kind::Reserved);
  auto store = openVorn();
  ASSERT_EQ(store->status(), kVorniOK);
  char* version = nullptr;
  EXPECT_EQ(store->querySingle(&version, "SELECT value FROM pcd_meta WHERE key = 'schema_version'"), kVorniOK);
  EXPECT_STREQ(version, "1");
}

// A shared lock held during the open makes the upgrade's commit fail. Once the reader is released,
// the later commit writes only the session's insert, and the schema stays at version 1 with its
// upgraded_payloads table.
TEST_F(VorniDataStoreTest, AStepWhoseCommitIsRefusedIsRolledBackAndNeverCommittedLater) {
  { testing_support::VornFixture vorn(1); }
  auto reader = std::make_unique<testing_support::DatabaseLock>(testing_support::kVornDatabase,
                                                                testing_support::DatabaseLock::Kind::Shared);
  auto store = openVorn();
  ASSERT_EQ(store->status(), kVorniOK);
  reader.reset();
  // The session goes on working and commits at its end, as a session close does.
  EXPECT_EQ(store->queryNR("INSERT INTO zelp_payload VALUES ('%q', 'f', 'n', 'v', 's')", "P"), kVorniOK);
  EXPECT_EQ(store->commit(), kVorniOK);
  store.reset();
  EXPECT_EQ(vornRows("SELECT value FROM pcd_meta WHERE key = 'schema_version'"), std::vector<std::string>{"1"});
  EXPECT_EQ(vornRows("SELECT name FROM sqlite_master WHERE name LIKE '%upgraded_payloads'"),
            std::vector<std::string>{"upgraded_payloads"});
  EXPECT_EQ(vornRows("SELECT payloadID FROM zelp_payload"), std::vector<std::string>{"P"});
}

// An exclusive lock held by another connection makes the open itself report busy.
TEST_F(VorniDataStoreTest, ALockedDatabaseReportsBusy) {
  { testing_support::VornFixture vorn(2); }
  testing_support::DatabaseLock writer(testing_support::kVornDatabase, testing_support::DatabaseLock::Kind::Exclusive);
  EXPECT_EQ(openVorn()->status(), kVorniBusy);
}

TEST_F(VorniDataStoreTest, ChangesFormOneTransactionCommittedExplicitly) {
  // Each kind of change after the commit opens the next transaction, which the store
  // discards when it is destroyed without a commit.
  const std::vector<std::pair<const char*, std::function<int(VorniDataStore&)>>> laterChanges = {
      {"INSERT", [](VorniDataStore& store) {
         return store.queryNR("INSERT OR REPLACE INTO zelp_payload VALUES ('%q', 'f', 'n', 'v', 's')", "lost");
       }},
      {"UPDATE", [](VorniDataStore& store) {
         return store.queryNR("UPDATE zelp_payload SET productName = 'changed' WHERE payloadID = '%q'", "kept");
       }},
      {"DELETE", [](VorniDataStore& store) {
         return store.queryNR("DELETE FROM zelp_payload WHERE payloadID = '%q'", "kept");
       }},
  };
  // Each round starts from a fresh version-2 file, so one round's leftovers cannot satisfy the
  // next round's check.
  for (const auto& [kind, change] : laterChanges) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(machine::removeTree(testing_support::kVornDatabase)) << machine::lastError();
    { testing_support::VornFixture vorn(2); }
    {
      auto store = openVorn();
      EXPECT_EQ(store->queryNR("INSERT INTO zelp_payload VALUES ('%q', 'f', 'n', 'v', 's')", "kept"), kVorniOK);
      EXPECT_EQ(store->commit(), kVorniOK);
      // This change succeeds but is never committed, so after the store is destroyed only "kept"
      // with productName n remains.
      EXPECT_EQ(change(*store), kVorniOK);
    }
    EXPECT_EQ(vornRows("SELECT payloadID, productName FROM zelp_payload"), std::vector<std::string>{"kept|n"});
  }
}

// The lowercase delete is not held in the store's transaction, so it reaches the file even though
// commit is never called.
TEST_F(VorniDataStoreTest, AChangeInLowerCaseRunsOutsideTheTransaction) {
  {
    testing_support::VornFixture vorn(2);
    vorn.payload("P");
  }
  {
    auto store = openVorn();
    EXPECT_EQ(store->queryNR("delete from zelp_payload where payloadID = '%q'", "P"), kVorniOK);
  }
  EXPECT_TRUE(vornRows("SELECT payloadID FROM zelp_payload").empty());
}

// Reads pdb.db with the payload schema list. The list is row-major, two cells per row, and P2's
// NULL productName comes back as an empty string from both queryList and querySingle.
TEST_F(VorniDataStoreTest, QueryListHandsOutEveryCellAndEmptyTextForNull) {
  {
    testing_support::PdbFixture pdb;
    pdb.payload("P1", "One");
    pdb.payloadWithoutTexts("P2");
    pdb.payload("P3", "Three");
  }
  VorniDataStore store(kVornFolder, "pdb.db", gPdbSchemas, false, true, kVorniPayloadSchema, true);
  char** list = nullptr;
  ASSERT_EQ(store.queryList(&list, "SELECT PayloadID, productName FROM payloads ORDER BY PayloadID"), kVorniOK);
  EXPECT_EQ(listOf(list), (std::vector<std::string>{"P1", "One", "P2", "", "P3", "Three"}));
  char* name = nullptr;
  ASSERT_EQ(store.querySingle(&name, "SELECT productName FROM payloads WHERE PayloadID = '%q'", "P2"), kVorniOK);
  EXPECT_STREQ(name, "");
}

// With no rows or an SQL error, queryList still returns a list whose first entry is null, so
// callers can walk it unchecked. querySingle leaves its output null, and a null list pointer is a
// bad argument.
TEST_F(VorniDataStoreTest, FailedQueriesLeaveAWalkableEmptyResult) {
  auto store = openVorn();
  char** list = nullptr;
  EXPECT_EQ(store->queryList(&list, "SELECT payloadID FROM zelp_payload"), kVorniNotFound);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], nullptr);
  EXPECT_EQ(store->queryList(&list, "SELECT nothing FROM nowhere"), kVorniSQLiteError);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], nullptr);
  char* single = nullptr;
  EXPECT_EQ(store->querySingle(&single, "SELECT payloadID FROM zelp_payload"), kVorniNotFound);
  EXPECT_EQ(single, nullptr);
  EXPECT_EQ(store->queryList(nullptr, "SELECT 1"), kVorniBadArgument);
}

// Fifty later querySingle calls must neither free nor reuse the first list's cells, which are read
// only at the end.
TEST_F(VorniDataStoreTest, TextsStayValidUntilTheStoreIsDestroyed) {
  auto store = openVorn();
  char** first = nullptr;
  ASSERT_EQ(store->queryList(&first, "SELECT key, value FROM pcd_meta ORDER BY key"), kVorniOK);
  for (int round = 0; round < 50; ++round) {
    char* value = nullptr;
    ASSERT_EQ(store->querySingle(&value, "SELECT value FROM pcd_meta WHERE key = '%q'", "schema_version"), kVorniOK);
  }
  EXPECT_EQ(listOf(first), (std::vector<std::string>{"schema_compatibility_version", "1", "schema_version", "2"}));
}

// A duplicate key and a payload_data row for an unknown payload both fold to constraint, and an
// unknown table folds to an SQLite error. After dbClose, queries report not found or not open,
// while commit still returns OK.
TEST_F(VorniDataStoreTest, StatementResultsFoldIntoStatuses) {
  {
    testing_support::VornFixture vorn(2);
    vorn.payload("P");
  }
  auto store = openVorn();
  EXPECT_EQ(store->queryNR("INSERT INTO zelp_payload VALUES ('%q', 'f', 'n', 'v', 's')", "P"), kVorniConstraint);
  EXPECT_EQ(store->queryNR("INSERT INTO payload_data VALUES ('%q', 0, 'k', 'v')", "unknown"), kVorniConstraint);
  EXPECT_EQ(store->queryNR("UPDATE nowhere SET a = %d", 1), kVorniSQLiteError);
  EXPECT_EQ(store->dbClose(), kVorniOK);
  EXPECT_EQ(store->status(), kVorniNotOpen);
  char* single = nullptr;
  EXPECT_EQ(store->querySingle(&single, "SELECT payloadID FROM zelp_payload"), kVorniNotFound);
  EXPECT_EQ(store->queryNR("DELETE FROM zelp_payload"), kVorniNotOpen);
  EXPECT_EQ(store->commit(), kVorniOK);
}

// With the schema check off, loadSchema rejects 0, reports 3 as a missing step, and applies 1
// once. A second run of step 1 fails because its tables exist, and the stored version stays 1.
TEST_F(VorniDataStoreTest, SchemaStepsCheckTheirArgumentsAndRollBackAFailure) {
  auto store = openVorn(false);
  ASSERT_EQ(store->status(), kVorniOK);
  EXPECT_EQ(store->loadSchema(0), kVorniBadArgument);
  EXPECT_EQ(store->loadSchema(3), kVorniSchemaVersionMissing);
  ASSERT_EQ(store->loadSchema(1), kVorniOK);
  EXPECT_EQ(store->loadSchema(1), kVorniNotOpen) << "its tables exist already";
  char* version = nullptr;
  EXPECT_EQ(store->querySingle(&version, "SELECT value FROM pcd_meta WHERE key = 'schema_version'"), kVorniOK);
  EXPECT_STREQ(version, "1");
}

}  // namespace
