#include "platform/sqlite/SqliteHold.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/ImageBuilder.h"

namespace {

constexpr const char* kDatabase = "/Users/Shared/data.db";

class SqliteHoldTest : public ::testing::Test {
 protected:
  SqliteHoldTest() {
    image_.folder("/Users/Shared");
    makeDatabase("DELETE");
  }
  ~SqliteHoldTest() override { closeOther(); }

  // A fresh database in `journalMode`. A write-ahead log keeps its last change, as the log of
  // a process that ended without a checkpoint does.
  void makeDatabase(const char* journalMode) {
    closeOther();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(image_.host(kDatabase) + suffix);
    sqlite3* made = nullptr;
    EXPECT_EQ(sqlite3_open(image_.host(kDatabase).c_str(), &made), SQLITE_OK);
    EXPECT_EQ(sqlite3_db_config(made, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    const std::string sql = std::string("PRAGMA journal_mode=") + journalMode +
                            "; PRAGMA wal_autocheckpoint=0; CREATE TABLE t ( x ); INSERT INTO t VALUES (1);";
    EXPECT_EQ(sqlite3_exec(made, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_close(made), SQLITE_OK);
  }

  void closeOther() {
    if (other_ != nullptr) {
      EXPECT_EQ(sqlite3_close(other_), SQLITE_OK);
    }
    other_ = nullptr;
  }

  // Another connection, as another process would have it; SQLite's locks hold between the
  // connections of one process as between processes.
  int other(const char* sql) {
    if (other_ == nullptr) {
      EXPECT_EQ(sqlite3_open(image_.host(kDatabase).c_str(), &other_), SQLITE_OK);
    }
    return sqlite3_exec(other_, sql, nullptr, nullptr, nullptr);
  }

  machine::DatabaseUse hold(machine::SqliteDatabase* held, std::string* cause) {
    return machine::holdDatabaseExclusively(kDatabase, machine::noFollow(), held, cause, 0);
  }

  testing_support::ImageBuilder image_;
  sqlite3* other_ = nullptr;
};

// The journal modes an installer may leave a database in: a rollback journal, or a write-ahead
// log, where a writer's lock alone does not keep readers out.
constexpr const char* kJournalModes[] = {"DELETE", "WAL"};

// While held, nobody else reads or writes; once let go, the file is as it was, and so is its
// write-ahead log.
TEST_F(SqliteHoldTest, AHeldDatabaseLocksEveryoneElseOutAndChangesNothing) {
  for (const char* journalMode : kJournalModes) {
    SCOPED_TRACE(journalMode);
    makeDatabase(journalMode);
    const std::optional<std::string> before = image_.read(kDatabase);
    const std::optional<std::string> logBefore = image_.read(std::string(kDatabase) + "-wal");
    machine::SqliteDatabase held;
    std::string cause;
    ASSERT_EQ(hold(&held, &cause), machine::DatabaseUse::Usable) << cause;
    EXPECT_EQ(other("SELECT * FROM t"), SQLITE_BUSY);
    closeOther();
    held.reset();
    // Compared as a whole: a difference in a database's bytes is no text worth printing.
    EXPECT_TRUE(image_.read(kDatabase) == before);
    EXPECT_TRUE(image_.read(std::string(kDatabase) + "-wal") == logBefore);
    EXPECT_EQ(other("SELECT * FROM t"), SQLITE_OK);
  }
}

// Another process that reads or writes the file keeps it from being held: the file stays.
TEST_F(SqliteHoldTest, ADatabaseAnotherConnectionHasOpenCannotBeHeld) {
  for (const char* journalMode : kJournalModes) {
    makeDatabase(journalMode);
    for (const char* transaction : {"BEGIN; SELECT * FROM t;", "BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
      SCOPED_TRACE(std::string(journalMode) + ": " + transaction);
      ASSERT_EQ(other(transaction), SQLITE_OK);
      machine::SqliteDatabase held;
      std::string cause;
      EXPECT_EQ(hold(&held, &cause), machine::DatabaseUse::Unusable);
      EXPECT_EQ(cause, "database is locked");
      EXPECT_FALSE(held);
      ASSERT_EQ(other("COMMIT"), SQLITE_OK);
    }
  }
}

TEST_F(SqliteHoldTest, NothingAtThePathIsMissingAndSomethingElseIsUnusable) {
  machine::SqliteDatabase held;
  std::string cause;
  std::filesystem::remove(image_.host(kDatabase));
  EXPECT_EQ(hold(&held, &cause), machine::DatabaseUse::Missing);
  EXPECT_FALSE(image_.exists(kDatabase));
  image_.folder(kDatabase);
  EXPECT_EQ(hold(&held, &cause), machine::DatabaseUse::Unusable);
  EXPECT_EQ(cause, "it is a folder, not a database file");
  std::filesystem::remove(image_.host(kDatabase));
  image_.file(kDatabase, "no database, only text\n");
  EXPECT_EQ(hold(&held, &cause), machine::DatabaseUse::Unusable);
  EXPECT_EQ(cause, "file is not a database");
  EXPECT_EQ(image_.read(kDatabase), "no database, only text\n");
}

}  // namespace
