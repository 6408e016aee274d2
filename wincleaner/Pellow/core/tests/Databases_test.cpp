/*
 * Tests for opening installer databases through openDBAtPath and using the returned Db. The
 * fixture's SetUp writes a small pdb.db with one payload row. Some tests use the fixture's shared
 * state; others make a fresh RunState so that one case's ledger and error list cannot leak into
 * the next. The tests check what each failure logs, whether it is a warning or an error, how it
 * marks the run's ledger, and that a failed open leaves the file or folder at the path as it was.
 * Writes are held until commit, values are bound and not spliced into the SQL, and any statement
 * is refused once the ledger holds the database unsettled.
 */
#include "wincleaner/Pellow/core/Databases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "testing/DamagedDatabase.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/installdb/SpoiledDatabase.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow {
namespace {

using pellow_testing::kVornFolder;

class DatabasesTest : public pellow_testing::PellowFixture {
 protected:
  // Every test in this fixture uses this file; SetUp rebuilds it with the single payload '{P1}'
  // named 'Tool', so the row counts below start at one.
  std::string pdbPath = std::string(kVornFolder) + "\\pdb.db";
  void SetUp() override {
    testing_support::executeOnNuvDatabase(pdbPath, {"CREATE TABLE payloads (PayloadID TEXT, name TEXT)",
                                                    "INSERT INTO payloads VALUES ('{P1}', 'Tool')",
                                                    "CREATE TABLE dependencies (PayloadID TEXT)",
                                                    "CREATE TABLE user_actions (product_id TEXT)",
                                                    "CREATE TABLE upgraded_payloads (payloadIDUpgraded TEXT)",
                                                    "CREATE TABLE payload_data (PayloadID TEXT, key TEXT, value TEXT)"});
  }
  // Reads the names through a second, separate connection, so it shows only what has really been
  // committed to the file and not what the test's own connection still holds.
  std::vector<std::string> names() {
    std::vector<std::string> result;
    for (const DbRow& row : Db::openExisting(pdbPath, InstallerDatabase::Pdb)->allRows("SELECT name FROM payloads")) result.push_back(row[0]);
    return result;
  }
};

TEST_F(DatabasesTest, AMissingDatabaseIsAWarningAndNoFileAppears) {
  // machinePath is the file or nearest folder whose existence must not change. For the æ path it
  // is the plain Korvo folder, so the open must not create that folder along the way.
  const struct {
    std::string path;
    std::string machinePath;
  } cases[] = {
      {std::string(kVornFolder) + "\\Media_db.db", std::string(kVornFolder) + "\\Media_db.db"},
      {"C:\\Program Files (x86)\\Common Files\\Korv\xC3\xA6\\vorn\\vorn.db", "C:\\Program Files (x86)\\Common Files\\Korvo"},
      {std::string(kVornFolder) + "\\gone\\pdb.db", std::string(kVornFolder) + "\\gone"},
  };
  for (const auto& test : cases) {
    const bool existed = image.exists(test.machinePath);
    EXPECT_EQ(openDBAtPath(state, test.path, InstallerDatabase::Pdb), nullptr) << test.path;
    EXPECT_EQ(logEntries().back(), "DB does not exist at: " + test.path);
    EXPECT_EQ(image.exists(test.machinePath), existed) << test.path;
  }
  // A missing database is not a failure to remove anything, so the ledger keeps PdbDb settled and
  // the three misses count only as warnings.
  EXPECT_TRUE(state.ledger.isSettled(FactSource::PdbDb));
  EXPECT_EQ(state.log.warnSummaryList().size(), 3u);
  EXPECT_TRUE(state.log.errorSummaryList().empty());
}

TEST_F(DatabasesTest, OpensExactlyThePathItTested) {
  // The æ is written as its UTF-8 bytes. The open must use these exact bytes, so no folder with a
  // plain-letter name such as C:\Data\Ka may appear.
  const std::string withAe = "C:\\Data\\K\xC3\xA6\\pdb.db";
  testing_support::executeOnNuvDatabase(withAe, {"CREATE TABLE t (x TEXT)", "INSERT INTO t VALUES ('ae')"});
  std::unique_ptr<Db> db = openDBAtPath(state, withAe, InstallerDatabase::ManagerPackages);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(logEntries().back(), "Opened DB connection with path: " + withAe);
  EXPECT_EQ(db->firstRow("select x from t"), (std::optional<DbRow>{{"ae"}}));
  EXPECT_FALSE(image.exists("C:\\Data\\Ka"));
}

TEST_F(DatabasesTest, WritesWaitForCommitAndCloseRollsBackTheRest) {
  std::unique_ptr<Db> db = openDBAtPath(state, pdbPath, InstallerDatabase::Pdb);
  ASSERT_NE(db, nullptr);
  // execute returns the count of changed rows, which is 1 here. The same connection already sees
  // the insert before commit.
  EXPECT_EQ(db->execute("insert into payloads values (?, ?)", {std::string("{P2}"), std::string("Second")}), 1);
  EXPECT_EQ(db->allRows("select name from payloads order by name"), (std::vector<DbRow>{{"Second"}, {"Tool"}}));
  db->commit();
  EXPECT_EQ(names().size(), 2u);
  // A rolled-back change is gone, and the next change opens a transaction of its own.
  db->execute("delete from payloads where PayloadID=?", {std::string("{P2}")});
  // Rolling back drops only the uncommitted delete, so 'Second' is still there from the earlier
  // commit.
  db->rollback();
  EXPECT_EQ(db->allRows("select name from payloads order by name"), (std::vector<DbRow>{{"Second"}, {"Tool"}}));
  db->execute("delete from payloads where PayloadID=?", {std::string("{P1}")});
  // close leaves the delete of '{P1}' uncommitted, so it is lost. The rollback after close does
  // not throw, and names() still sees both rows in insertion order.
  db->close();
  db->rollback();
  EXPECT_EQ(names(), (std::vector<std::string>{"Tool", "Second"}));
  EXPECT_THROW(db->firstRow("select 1"), DbError);
}

TEST_F(DatabasesTest, ValuesAreBoundAndFailuresThrow) {
  std::unique_ptr<Db> db = Db::openExisting(pdbPath, InstallerDatabase::Pdb);
  const std::string hostile = "x'); DROP TABLE payloads; --";
  // The hostile text is bound as one value, so it only fails to match any PayloadID. The row count
  // of 1 at the end shows the table was not dropped.
  EXPECT_EQ(db->firstRow("select name from payloads where PayloadID=?", {hostile}), std::nullopt);
  // std::monostate binds SQL NULL: name=NULL is never true, but `? is null` is, so the count
  // covers the one row.
  EXPECT_EQ(db->firstRow("select count(*) from payloads where name=? or ? is null", {std::monostate{}, std::monostate{}}),
            (std::optional<DbRow>{{"1"}}));
  EXPECT_THROW(db->execute("select * from no_such_table"), DbError);
  EXPECT_EQ(names().size(), 1u);
}

TEST_F(DatabasesTest, AFileSQLiteCannotReadIsAnErrorAndStaysAsItIs) {
  for (const testing_support::Damage damage : testing_support::kEveryDamage) {
    SCOPED_TRACE(testing_support::nameOf(damage));
    const std::string path = std::string(kVornFolder) + "\\" + std::string(testing_support::nameOf(damage)) + ".db";
    testing_support::executeOnNuvDatabase(path, {"CREATE TABLE t (x TEXT)", "INSERT INTO t VALUES ('x')"});
    const std::string damaged = testing_support::damageDatabase(image, path, damage);
    // A new RunState for each damage keeps one case's unsettled ManagerDb from deciding the next
    // case. The log must be opened before logEntries can show what the open wrote.
    RunState run;
    ASSERT_EQ(run.log.open(pellow_testing::kLogPath), 0);
    EXPECT_EQ(openDBAtPath(run, path, InstallerDatabase::ManagerPackages), nullptr);
    EXPECT_EQ(logEntries().back(),
              "The database " + path + " cannot be read: " + std::string(testing_support::sqliteTextFor(damage)));
    EXPECT_TRUE(isUnsettled(run, FactSource::ManagerDb));
    // Only the source of the database type that was asked for becomes unsettled, so PdbDb stays
    // settled.
    EXPECT_TRUE(run.ledger.isSettled(FactSource::PdbDb));
    EXPECT_TRUE(image.read(path) == damaged) << "the damaged file changed";
  }
  // The fixture's own state has no record of these failures, so the healthy pdb.db still opens
  // there.
  EXPECT_NE(openDBAtPath(state, pdbPath, InstallerDatabase::Pdb), nullptr);
}

// Everything at the path but nothing keeps the run from using the database, with its cause;
// the path stays unused for the rest of the run and nothing at it changes.
TEST_F(DatabasesTest, WhatCannotBeUsedIsAnErrorNamingItsCause) {
  const std::string path = std::string(kVornFolder) + "\\vorn.db";
  const struct {
    const char* name;
    std::function<void()> place;
    std::string cause;
  } cases[] = {
      {"Folder", [&] { testing_support::replaceByFolder(image, path); }, "it is a folder, not a database file"},
      {"Pipe", [&] { testing_support::replaceByPipe(image, path); }, "it is not a regular file"},
      {"Link", [&] { image.link(path, pdbPath); }, "it is not a regular file"},
      {"Empty", [&] { image.file(path, ""); }, "no such table: pcd_meta"},
      {"TableMissing",
       [&] {
         testing_support::executeOnNuvDatabase(
             path, {"CREATE TABLE pcd_meta (key TEXT, value TEXT)", "CREATE TABLE zelp_payload (payloadID TEXT)"});
       },
       "no such table: zelp_collection"},
      {"Held",
       [&] {
         // Builds a well-formed vorn.db. The exclusive DatabaseLock taken for this case before the
         // open is what makes it fail.
         testing_support::VornFixture vorn(2, kVornFolder);
       },
       "database is locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the previous case left at the path, whether a file, folder, pipe or link.
    std::filesystem::remove_all(image.host(path));
    c.place();
    std::optional<testing_support::DatabaseLock> lock;
    if (std::string(c.name) == "Held") lock.emplace(path, testing_support::DatabaseLock::Kind::Exclusive);
    RunState run;
    ASSERT_EQ(run.log.open(pellow_testing::kLogPath), 0);
    // The type is taken before the open so the check at the end of the loop proves that the failed
    // open changed nothing at the path.
    const auto type = std::filesystem::symlink_status(image.host(path)).type();
    EXPECT_EQ(openDBAtPath(run, path, InstallerDatabase::Vorn), nullptr);
    EXPECT_EQ(run.log.errorSummaryList().size(), 1u);
    EXPECT_EQ(logEntries().back(), "The database " + path + " cannot be read: " + c.cause);
    EXPECT_TRUE(isUnsettled(run, FactSource::VornDb));
    // Asked again in the same run: not opened, not reported again.
    EXPECT_EQ(openDBAtPath(run, path, InstallerDatabase::Vorn), nullptr);
    EXPECT_EQ(run.log.errorSummaryList().size(), 1u);
    EXPECT_EQ(logEntries().back(), "The database " + path + " is not used again in this run");
    EXPECT_EQ(std::filesystem::symlink_status(image.host(path)).type(), type);
  }
}

// Once the run's ledger holds a database unsettled (a record of it could not be removed), an
// open connection to it runs no statement more: nothing is read from it or written to it.
TEST_F(DatabasesTest, ADatabaseTheLedgerHoldsUnsettledRunsNoStatementMore) {
  std::unique_ptr<Db> db = openDBAtPath(state, pdbPath, InstallerDatabase::Pdb);
  ASSERT_NE(db, nullptr);
  // Marking a different database unsettled does not touch this connection, so the read below still
  // works.
  noteUnsettled(state, FactSource::MediaDb, "another database");
  EXPECT_EQ(db->firstRow("select name from payloads"), (std::optional<DbRow>{{"Tool"}}));
  noteUnsettled(state, FactSource::PdbDb, "a trigger refused the delete");
  try {
    db->execute("delete from payloads");
    ADD_FAILURE() << "the delete ran";
  } catch (const DbError& error) {
    // The message names the path and repeats the reason given to noteUnsettled.
    EXPECT_EQ(std::string(error.what()), pdbPath + " is not used again in this run: a trigger refused the delete");
  }
  EXPECT_THROW(db->firstRow("select name from payloads"), DbError);
  EXPECT_THROW(db->beginExclusive(), DbError);
  // Read through a separate connection, 'Tool' is still there, so the refused delete never reached
  // the file.
  EXPECT_EQ(names(), (std::vector<std::string>{"Tool"}));
}

}  // namespace
}  // namespace pellow
