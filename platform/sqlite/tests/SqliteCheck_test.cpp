#include "platform/sqlite/SqliteCheck.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "testing/DamagedDatabase.h"
#include "testing/ImageBuilder.h"

namespace {

using testing_support::Damage;

constexpr const char* kDatabase = "/Users/Shared/data.db";

// A new database of a few pages: one table with rows that fill more than its first page.
void makeDatabase(const testing_support::ImageBuilder& image) {
  std::filesystem::remove(image.host(kDatabase));
  sqlite3* made = nullptr;
  const int opened = sqlite3_open(image.host(kDatabase).c_str(), &made);
  const int filled = sqlite3_exec(made,
                                  "CREATE TABLE t ( x ); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                  "FROM n WHERE i < 200) INSERT INTO t SELECT printf('%0100d', i) FROM n;",
                                  nullptr, nullptr, nullptr);
  sqlite3_close(made);
  ASSERT_EQ(opened, SQLITE_OK);
  ASSERT_EQ(filled, SQLITE_OK);
}

class SqliteCheckTest : public ::testing::Test {
 protected:
  SqliteCheckTest() {
    image_.folder("/Users/Shared");
    makeDatabase(image_);
  }

  int check(std::string* error) const { return machine::checkSqliteFile(kDatabase, machine::noFollow(), error); }

  testing_support::ImageBuilder image_;
};

TEST_F(SqliteCheckTest, ASoundDatabaseReadsAndIsLeftAsItWas) {
  const std::optional<std::string> before = image_.read(kDatabase);
  std::string error;
  EXPECT_EQ(check(&error), SQLITE_OK) << error;
  EXPECT_EQ(image_.read(kDatabase), before);
}

TEST_F(SqliteCheckTest, EachDamageIsUnreadableWithSQLitesText) {
  for (const Damage damage : testing_support::kEveryDamage) {
    SCOPED_TRACE(testing_support::nameOf(damage));
    makeDatabase(image_);
    const std::string bytes = testing_support::damageDatabase(image_, kDatabase, damage);
    std::string error;
    const int result = check(&error);
    EXPECT_TRUE(machine::isUnreadableDatabaseResult(result)) << result;
    EXPECT_EQ(error, testing_support::sqliteTextFor(damage));
    EXPECT_EQ(image_.read(kDatabase), bytes);
  }
}

// Damage inside a page that the schema does not lead a first read to is found all the same:
// the check reads every page.
TEST_F(SqliteCheckTest, DamageBeyondTheFirstPageIsFound) {
  std::string bytes = image_.read(kDatabase).value_or("");
  ASSERT_GT(bytes.size(), 3u * 4096u);
  bytes.replace(2 * 4096, 4096, std::string(4096, '\x5a'));
  image_.file(kDatabase, bytes);
  std::string error;
  EXPECT_EQ(check(&error), SQLITE_CORRUPT);
  EXPECT_FALSE(error.empty());
}

TEST_F(SqliteCheckTest, AMissingFileIsNoUnreadableDatabase) {
  std::string error;
  const int result = machine::checkSqliteFile("/Users/Shared/missing.db", machine::noFollow(), &error);
  EXPECT_EQ(result, SQLITE_CANTOPEN);
  EXPECT_FALSE(machine::isUnreadableDatabaseResult(result));
  EXPECT_FALSE(image_.exists("/Users/Shared/missing.db"));
}

TEST(SqliteCheck, OnlyResultsAboutTheContentMeanUnreadable) {
  const struct {
    int result;
    bool unreadable;
  } cases[] = {
      {SQLITE_NOTADB, true},    {SQLITE_CORRUPT, true}, {SQLITE_IOERR, true},  {SQLITE_IOERR_SHORT_READ, true},
      {SQLITE_OK, false},       {SQLITE_BUSY, false},   {SQLITE_CANTOPEN, false}, {SQLITE_PERM, false},
      {SQLITE_READONLY, false}, {SQLITE_NOMEM, false},  {SQLITE_ERROR, false},
  };
  for (const auto& c : cases) EXPECT_EQ(machine::isUnreadableDatabaseResult(c.result), c.unreadable) << c.result;
}

// The one rule of an open for use: only nothing at the path is "no database"; everything else
// that keeps SQLite from answering is a database that cannot be used, with its cause, and no
// connection is handed out for it. Nothing is created or changed.
TEST_F(SqliteCheckTest, OnlyNothingAtThePathIsNoDatabase) {
  constexpr std::array<std::string_view, 1> kTables = {"t"};
  constexpr std::array<std::string_view, 2> kTablesWithMissing = {"T", "gone"};
  const std::string host = image_.host(kDatabase);
  sqlite3* holder = nullptr;
  const struct Case {
    const char* name;
    std::function<void()> prepare;
    std::span<const std::string_view> tables;
    machine::DatabaseUse use;
    std::string cause;  // a prefix of it; "" for none at all
  } cases[] = {
      {"Sound", [] {}, kTables, machine::DatabaseUse::Usable, ""},
      {"Missing", [&] { std::filesystem::remove(host); }, kTables, machine::DatabaseUse::Missing, ""},
      {"FolderOnTheWayMissing", [&] { std::filesystem::remove_all(image_.host("/Users/Shared")); }, kTables,
       machine::DatabaseUse::Missing, ""},
      {"Folder", [&] { std::filesystem::remove(host); std::filesystem::create_directory(host); }, kTables,
       machine::DatabaseUse::Unusable, "it is a folder"},
      {"Pipe", [&] { std::filesystem::remove(host); ::mkfifo(host.c_str(), 0644); }, kTables,
       machine::DatabaseUse::Unusable, "it is not a regular file"},
      {"Link", [&] { std::filesystem::rename(host, host + ".real"); image_.link(kDatabase, "/Users/Shared/data.db.real"); },
       kTables, machine::DatabaseUse::Unusable, "it is not a regular file"},
      {"Damaged", [&] { testing_support::damageDatabase(image_, kDatabase, Damage::Text); }, kTables,
       machine::DatabaseUse::Unusable, std::string(testing_support::sqliteTextFor(Damage::Text))},
      {"MissingTable", [] {}, kTablesWithMissing, machine::DatabaseUse::Unusable, "no such table: gone"},
      {"Empty", [&] { image_.file(kDatabase, ""); }, kTables, machine::DatabaseUse::Unusable, "no such table: t"},
      {"HeldByAnExclusiveTransaction",
       [&] {
         ASSERT_EQ(sqlite3_open(host.c_str(), &holder), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
       },
       kTables, machine::DatabaseUse::Unusable, "database is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(image_.host("/Users/Shared"));
    image_.folder("/Users/Shared");
    makeDatabase(image_);
    c.prepare();
    // Only a regular file is read: a pipe would wait for a writer.
    const auto bytes = [&] { return std::filesystem::is_regular_file(host) ? image_.read(kDatabase) : std::nullopt; };
    const std::optional<std::string> before = bytes();
    const std::filesystem::file_type type = std::filesystem::symlink_status(host).type();
    machine::SqliteDatabase database;
    std::string cause = "left over";
    const machine::DatabaseUse use = machine::openUsableDatabase(
        kDatabase, machine::noFollow(), {machine::SqliteAccess::ReadWrite, 0}, {true, c.tables}, &database, &cause);
    EXPECT_EQ(use, c.use);
    if (c.cause.empty()) {
      EXPECT_EQ(cause, "");
    } else {
      EXPECT_TRUE(cause.starts_with(c.cause)) << cause;
    }
    EXPECT_EQ(static_cast<bool>(database), c.use == machine::DatabaseUse::Usable);
    database.reset();
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(std::filesystem::symlink_status(host).type(), type);
    if (holder != nullptr) {
      sqlite3_close(holder);
      holder = nullptr;
    }
  }
  EXPECT_FALSE(image_.exists("/Users/Shared/missing.db"));
}

// A second open in the same run may leave out the read of every page; the tables are still
// checked.
TEST_F(SqliteCheckTest, WithoutTheWholeFileCheckTheTablesStillCount) {
  constexpr std::array<std::string_view, 1> kMissing = {"gone"};
  machine::SqliteDatabase database;
  std::string cause;
  EXPECT_EQ(machine::openUsableDatabase(kDatabase, machine::noFollow(), {machine::SqliteAccess::ReadOnly},
                                        {false, kMissing}, &database, &cause),
            machine::DatabaseUse::Unusable);
  EXPECT_EQ(cause, "no such table: gone");
  EXPECT_EQ(machine::openUsableDatabase(kDatabase, machine::noFollow(), {machine::SqliteAccess::ReadWriteCreate}, {},
                                        &database, &cause),
            machine::DatabaseUse::Unusable);
  EXPECT_FALSE(database);
}

// With neither the whole-file check nor a table to look for, the schema is still read: a file
// that is no database is never handed out as one.
TEST_F(SqliteCheckTest, WithNothingToCheckTheSchemaIsStillRead) {
  testing_support::damageDatabase(image_, kDatabase, Damage::Text);
  machine::SqliteDatabase database;
  std::string cause;
  EXPECT_EQ(machine::openUsableDatabase(kDatabase, machine::noFollow(), {machine::SqliteAccess::ReadOnly}, {false, {}},
                                        &database, &cause),
            machine::DatabaseUse::Unusable);
  EXPECT_EQ(cause, testing_support::sqliteTextFor(Damage::Text));
  EXPECT_FALSE(database);
}

}  // namespace
