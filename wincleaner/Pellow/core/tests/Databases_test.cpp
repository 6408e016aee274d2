#include "wincleaner/Pellow/core/Databases.h"

#include <gtest/gtest.h>

#include "testing/DamagedDatabase.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow {
namespace {

using pellow_testing::kVornFolder;

class DatabasesTest : public pellow_testing::PellowFixture {
 protected:
  std::string pdbPath = std::string(kVornFolder) + "\\pdb.db";
  void SetUp() override {
    testing_support::executeOnNuvDatabase(pdbPath, {"CREATE TABLE payloads (PayloadID TEXT, name TEXT)",
                                                    "INSERT INTO payloads VALUES ('{P1}', 'Tool')"});
  }
  std::vector<std::string> names() {
    std::vector<std::string> result;
    for (const DbRow& row : Db::openExisting(pdbPath)->allRows("SELECT name FROM payloads")) result.push_back(row[0]);
    return result;
  }
};

TEST_F(DatabasesTest, AMissingDatabaseIsAWarningAndNoFileAppears) {
  const struct {
    std::string path;
    std::string machinePath;
  } cases[] = {
      {std::string(kVornFolder) + "\\Media_db.db", std::string(kVornFolder) + "\\Media_db.db"},
      {"C:\\Program Files (x86)\\Common Files\\Korv\xC3\xA6\\vorn\\vorn.db", "C:\\Program Files (x86)\\Common Files\\Korvo"},
      {std::string(kVornFolder) + "\\sub", std::string(kVornFolder) + "\\sub"},
  };
  image.folder(std::string(kVornFolder) + "\\sub");
  for (const auto& test : cases) {
    const bool existed = image.exists(test.machinePath);
    EXPECT_EQ(openDBAtPath(state, test.path), nullptr) << test.path;
    EXPECT_EQ(logEntries().back(), "DB does not exist at: " + test.path);
    EXPECT_EQ(image.exists(test.machinePath), existed) << test.path;
  }
  EXPECT_EQ(state.log.warnSummaryList().size(), 3u);
}

TEST_F(DatabasesTest, OpensExactlyThePathItTested) {
  const std::string withAe = "C:\\Data\\K\xC3\xA6\\pdb.db";
  testing_support::executeOnNuvDatabase(withAe, {"CREATE TABLE t (x TEXT)", "INSERT INTO t VALUES ('ae')"});
  std::unique_ptr<Db> db = openDBAtPath(state, withAe);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(logEntries().back(), "Opened DB connection with path: " + withAe);
  EXPECT_EQ(db->firstRow("select x from t"), (std::optional<DbRow>{{"ae"}}));
  EXPECT_FALSE(image.exists("C:\\Data\\Ka"));
}

TEST_F(DatabasesTest, WritesWaitForCommitAndCloseRollsBackTheRest) {
  std::unique_ptr<Db> db = openDBAtPath(state, pdbPath);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->execute("insert into payloads values (?, ?)", {std::string("{P2}"), std::string("Second")}), 1);
  EXPECT_EQ(db->allRows("select name from payloads order by name"), (std::vector<DbRow>{{"Second"}, {"Tool"}}));
  db->commit();
  EXPECT_EQ(names().size(), 2u);
  // A rolled-back change is gone, and the next change opens a transaction of its own.
  db->execute("delete from payloads where PayloadID=?", {std::string("{P2}")});
  db->rollback();
  EXPECT_EQ(db->allRows("select name from payloads order by name"), (std::vector<DbRow>{{"Second"}, {"Tool"}}));
  db->execute("delete from payloads where PayloadID=?", {std::string("{P1}")});
  db->close();
  db->rollback();
  EXPECT_EQ(names(), (std::vector<std::string>{"Tool", "Second"}));
  EXPECT_THROW(db->firstRow("select 1"), DbError);
}

TEST_F(DatabasesTest, ValuesAreBoundAndFailuresThrow) {
  std::unique_ptr<Db> db = Db::openExisting(pdbPath);
  const std::string hostile = "x'); DROP TABLE payloads; --";
  EXPECT_EQ(db->firstRow("select name from payloads where PayloadID=?", {hostile}), std::nullopt);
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
    EXPECT_EQ(openDBAtPath(state, path), nullptr);
    EXPECT_EQ(logEntries().back(),
              "The database " + path + " cannot be read: " + std::string(testing_support::sqliteTextFor(damage)));
    EXPECT_TRUE(foundUnreadable(state, path));
    EXPECT_TRUE(image.read(path) == damaged) << "the damaged file changed";
  }
  EXPECT_EQ(state.log.errorSummaryList().size(), 3u);
  EXPECT_FALSE(foundUnreadable(state, pdbPath));
  EXPECT_NE(openDBAtPath(state, pdbPath), nullptr);
}

TEST_F(DatabasesTest, ALinkAtTheDatabaseIsNotOpened) {
  const std::string linked = std::string(kVornFolder) + "\\vorn.db";
  image.link(linked, pdbPath);
  EXPECT_EQ(openDBAtPath(state, linked), nullptr);
  EXPECT_TRUE(logEntries().back().starts_with("Failed to open DB at: " + linked));
  EXPECT_THROW(Db::openExisting(linked), DbError);
}

}  // namespace
}  // namespace pellow
