#include "platform/sqlite/SqliteHold.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/ImageBuilder.h"

namespace {

constexpr const char* kDatabase = "/Users/Shared/data.db";

class SqliteHoldTest : public ::testing::Test {
 protected:
  SqliteHoldTest() {
    image_.folder("/Users/Shared");
    sqlite3* made = nullptr;
    EXPECT_EQ(sqlite3_open(image_.host(kDatabase).c_str(), &made), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(made, "CREATE TABLE t ( x ); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(made);
  }
  ~SqliteHoldTest() override {
    if (other_ != nullptr) sqlite3_close(other_);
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

// While held, nobody else reads or writes; once let go, the file is as it was.
TEST_F(SqliteHoldTest, AHeldDatabaseLocksEveryoneElseOutAndChangesNothing) {
  const std::optional<std::string> before = image_.read(kDatabase);
  machine::SqliteDatabase held;
  std::string cause;
  ASSERT_EQ(hold(&held, &cause), machine::DatabaseUse::Usable) << cause;
  EXPECT_EQ(other("SELECT * FROM t"), SQLITE_BUSY);
  held.reset();
  EXPECT_EQ(other("SELECT * FROM t"), SQLITE_OK);
  EXPECT_EQ(image_.read(kDatabase), before);
}

// Another process that reads or writes the file keeps it from being held: the file stays.
TEST_F(SqliteHoldTest, ADatabaseAnotherConnectionHasOpenCannotBeHeld) {
  for (const char* transaction : {"BEGIN; SELECT * FROM t;", "BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
    SCOPED_TRACE(transaction);
    ASSERT_EQ(other(transaction), SQLITE_OK);
    machine::SqliteDatabase held;
    std::string cause;
    EXPECT_EQ(hold(&held, &cause), machine::DatabaseUse::Unusable);
    EXPECT_EQ(cause, "database is locked");
    EXPECT_FALSE(held);
    ASSERT_EQ(other("COMMIT"), SQLITE_OK);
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
