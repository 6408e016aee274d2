#include "platform/sqlite/SqliteCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

}  // namespace
