// The application manager's database: its own package rows go and stay gone after the close,
// other packages' rows stay, and a missing database is never made.
#include "macapp/engine/family/SqliteConnection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "macapp/engine/family/ApplicationManagerRows.h"
#include "platform/mac/EffectiveUser.h"
#include "testing/DamagedDatabase.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/SpoiledDatabase.h"

namespace {

const std::string kManagerFolder = "/Applications/Utilities/Korvo Application Manager";
const std::string kDatabase = kManagerFolder + "/nuv.db";

void runOnHost(const std::string& hostPath, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(hostPath.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

std::vector<std::string> column(const std::string& hostPath, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> values;
  if (sqlite3_open_v2(hostPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int, char** cells, char**) {
          static_cast<std::vector<std::string>*>(out)->push_back(cells[0] != nullptr ? cells[0] : "");
          return 0;
        },
        &values, nullptr);
  }
  sqlite3_close(db);
  return values;
}

class ManagerDatabaseTest : public ::testing::Test {
 protected:
  ManagerDatabaseTest() {
    image_.addUser("alice", 501, 20).setConsoleUser("alice").folder(kManagerFolder);
    macplat::resetEffectiveUser();
  }
  ~ManagerDatabaseTest() override { macplat::resetEffectiveUser(); }

  void writeManagerDatabase() {
    runOnHost(image_.host(kDatabase),
              "CREATE TABLE package_installation_info(packageid TEXT, name TEXT);"
              "CREATE TABLE package_upgrade_info(packageid TEXT);"
              "CREATE TABLE applet_registration_info(name TEXT);"
              "CREATE TABLE journal(pkg_name TEXT);"
              "INSERT INTO package_installation_info VALUES('p1','SVM'),('p2','Other');"
              "INSERT INTO package_upgrade_info VALUES('p1'),('p2');"
              "INSERT INTO applet_registration_info VALUES('SVM'),('Other');"
              "INSERT INTO journal VALUES('SVM'),('Other');");
  }

  testing_support::ImageBuilder image_;
};

TEST_F(ManagerDatabaseTest, OnlyTheManagersRowsGo) {
  writeManagerDatabase();
  krvt::RunLedger ledger;
  EXPECT_TRUE(removeApplicationManagerRows(ledger));
  const std::string host = image_.host(kDatabase);
  EXPECT_EQ(column(host, "SELECT name FROM package_installation_info"), std::vector<std::string>{"Other"});
  EXPECT_EQ(column(host, "SELECT packageid FROM package_upgrade_info"), std::vector<std::string>{"p2"});
  EXPECT_EQ(column(host, "SELECT name FROM applet_registration_info"), std::vector<std::string>{"Other"});
  EXPECT_EQ(column(host, "SELECT pkg_name FROM journal"), std::vector<std::string>{"Other"});
}

TEST_F(ManagerDatabaseTest, AMissingDatabaseIsNotMade) {
  krvt::RunLedger ledger;
  EXPECT_TRUE(removeApplicationManagerRows(ledger));
  EXPECT_FALSE(image_.exists(kDatabase));
  EXPECT_TRUE(image_.exists(kManagerFolder));
}

// A missing table holds none of the manager's rows; anything else that keeps a deletion from
// being made (a trigger that refuses or ignores it, another process reading the database, a
// file SQLite cannot read) is an error of the run: the database stays as it was, all of its rows included.
TEST_F(ManagerDatabaseTest, EveryDeletionIsLookedAt) {
  struct Case {
    const char* name;
    std::string change;  // applied to the written database
    bool shared;         // another process reads it for the whole removal
    bool removed;
  };
  const std::vector<Case> cases = {
      {"no journal table", "DROP TABLE journal", false, true},
      {"refused applet deletion",
       "CREATE TRIGGER kept BEFORE DELETE ON applet_registration_info BEGIN SELECT RAISE(ABORT, 'no'); END", false,
       false},
      {"ignored journal deletion", "CREATE TRIGGER kept BEFORE DELETE ON journal BEGIN SELECT RAISE(IGNORE); END",
       false, false},
      {"journal deletion that rolls the transaction back",
       "CREATE TRIGGER kept BEFORE DELETE ON journal BEGIN SELECT RAISE(ROLLBACK, 'no'); END", false, false},
      {"held by a reader", "", true, false},
      {"cut short", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(image_.host(kDatabase));
    writeManagerDatabase();
    const std::string host = image_.host(kDatabase);
    if (!c.change.empty()) runOnHost(host, c.change);
    if (std::string_view(c.name) == "cut short") {
      testing_support::damageDatabase(image_, kDatabase, testing_support::Damage::Truncated);
    }
    const std::string before = testing_support::hostFileBytes(host);
    const std::shared_ptr<void> reader =
        c.shared ? testing_support::heldByAnotherProcess(kDatabase, testing_support::DatabaseLock::Kind::Shared) : nullptr;
    krvt::RunLedger ledger;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(removeApplicationManagerRows(ledger), c.removed);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ledger.settled(krvt::FactSource::ManagerDatabase), c.removed) << log;
    EXPECT_EQ(log.find("ERROR: The database " + kDatabase) != std::string::npos, !c.removed) << log;
    // A transaction that SQLite has already ended needs no rollback, and none is said to fail.
    EXPECT_EQ(log.find("could not be rolled back"), std::string::npos) << log;
    if (c.removed) {
      EXPECT_EQ(column(host, "SELECT name FROM package_installation_info"), std::vector<std::string>{"Other"});
      EXPECT_EQ(column(host, "SELECT packageid FROM package_upgrade_info"), std::vector<std::string>{"p2"});
    } else {
      EXPECT_EQ(testing_support::hostFileBytes(host), before);
    }
  }
}

// A statement spelled in upper case runs in a transaction of its own making; the close must
// keep its change.
TEST_F(ManagerDatabaseTest, UpperCaseChangesSurviveTheClose) {
  writeManagerDatabase();
  {
    krvt::SqliteConnection connection;
    ASSERT_EQ(connection.open(kDatabase), SQLITE_OK);
    EXPECT_EQ(connection.execute("DELETE FROM journal WHERE pkg_name = '%q'", "O'ther"), SQLITE_OK);
    EXPECT_EQ(connection.execute("DELETE FROM journal WHERE pkg_name = '%q'", "SVM"), SQLITE_OK);
    EXPECT_EQ(connection.close(), SQLITE_OK);
  }
  {
    krvt::SqliteConnection connection;
    ASSERT_EQ(connection.open(kDatabase), SQLITE_OK);
    EXPECT_EQ(connection.execute("UPDATE journal SET pkg_name = 'Renamed'"), SQLITE_OK);
    // Closed by the destructor.
  }
  EXPECT_EQ(column(image_.host(kDatabase), "SELECT pkg_name FROM journal"), std::vector<std::string>{"Renamed"});
}

TEST_F(ManagerDatabaseTest, NoConnectionAndPlantedLinks) {
  krvt::SqliteConnection unopened;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(unopened.prepare(&statement, "SELECT 1"), SQLITE_ERROR);
  EXPECT_EQ(statement, nullptr);
  EXPECT_EQ(unopened.execute("SELECT 1"), SQLITE_ERROR);

  // A link where the database should be is never opened through.
  image_.file("/private/etc/elsewhere.db", "");
  image_.link(kDatabase, "/private/etc/elsewhere.db");
  krvt::SqliteConnection connection;
  EXPECT_NE(connection.open(kDatabase), SQLITE_OK);
  EXPECT_FALSE(connection.isOpen());
}

}  // namespace
