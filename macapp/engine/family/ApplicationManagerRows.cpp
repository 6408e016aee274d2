#include "macapp/engine/family/ApplicationManagerRows.h"

#include <string>
#include <string_view>
#include <vector>

#include "macapp/engine/family/SqliteConnection.h"
#include "macapp/support/AppLog.h"

namespace {

using krvt::FactSource;

// Upgrade rows go first, while the package rows they are found by still exist. Each statement
// names the tables it reads, and the count of the rows it is to delete, which a deletion that
// did not take place (a trigger that ignores it) leaves above 0.
struct ManagerRows {
  const char* statement;
  const char* left;
  std::vector<std::string_view> tables;
};
const ManagerRows kManagerRows[] = {
    {"Delete from package_upgrade_info where packageid IN (Select packageid from package_installation_info where "
     "name='SVM')",
     "Select count(*) from package_upgrade_info where packageid IN (Select packageid from package_installation_info "
     "where name='SVM')",
     {"package_upgrade_info", "package_installation_info"}},
    {"Delete from package_installation_info where name='SVM'",
     "Select count(*) from package_installation_info where name='SVM'", {"package_installation_info"}},
    {"Delete from applet_registration_info where name='SVM'",
     "Select count(*) from applet_registration_info where name='SVM'", {"applet_registration_info"}},
    {"Delete from journal where pkg_name='SVM'", "Select count(*) from journal where pkg_name='SVM'", {"journal"}},
};

// The one number a query gives in *count; SQLite's result.
int countOf(krvt::SqliteConnection& connection, long long* count, const char* format, const char* argument = "") {
  sqlite3_stmt* statement = nullptr;
  if (const int prepared = connection.prepare(&statement, format, argument); prepared != SQLITE_OK) return prepared;
  const int stepped = sqlite3_step(statement);
  *count = stepped == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
  const int finalized = sqlite3_finalize(statement);
  return stepped == SQLITE_ROW || stepped == SQLITE_DONE ? finalized : stepped;
}

// Whether every table of `tables` is in the database; SQLite's result of the look in *status.
bool tablesExist(krvt::SqliteConnection& connection, const std::vector<std::string_view>& tables, int* status) {
  for (const std::string_view table : tables) {
    long long found = 0;
    *status = countOf(connection, &found,
                      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '%q' COLLATE NOCASE",
                      std::string(table).c_str());
    if (*status != SQLITE_OK || found == 0) return false;
  }
  return true;
}

// Runs the deletions, each looked at afterwards. SQLite's result of the first that failed; a
// deletion that left rows gives SQLITE_CONSTRAINT.
int deleteManagerRows(krvt::SqliteConnection& connection) {
  for (const ManagerRows& rows : kManagerRows) {
    int status = SQLITE_OK;
    if (!tablesExist(connection, rows.tables, &status)) {
      if (status != SQLITE_OK) return status;
      continue;
    }
    if (const int deleted = connection.execute(rows.statement); deleted != SQLITE_OK) return deleted;
    long long left = 0;
    if (const int counted = countOf(connection, &left, rows.left); counted != SQLITE_OK) return counted;
    if (left != 0) return SQLITE_CONSTRAINT;
  }
  return SQLITE_OK;
}

}  // namespace

bool removeApplicationManagerRows(krvt::RunLedger& ledger) {
  switch (ledger.databaseState(FactSource::ManagerDatabase)) {
    case krvt::DatabaseState::Missing: return true;
    case krvt::DatabaseState::Unusable:
      krvt::appLog("ERROR: The application manager's rows are not removed: nuv.db cannot be used");
      return false;
    case krvt::DatabaseState::Usable: break;
  }
  krvt::SqliteConnection connection;
  if (const int opened = connection.open(krvt::databasePath(FactSource::ManagerDatabase)); opened != SQLITE_OK) {
    ledger.failedOpen(FactSource::ManagerDatabase, opened);
    return false;
  }
  // All of the manager's rows go, or none: a deletion that fails leaves the database as it was.
  int status = connection.execute("BEGIN");
  if (status == SQLITE_OK) status = deleteManagerRows(connection);
  if (status == SQLITE_OK) status = connection.execute("COMMIT");
  if (status != SQLITE_OK) {
    krvt::appLog("ERROR: The application manager's rows are not removed from nuv.db (status %d)",
                 {std::to_string(status)});
    ledger.failedChange(FactSource::ManagerDatabase, "the removal of the manager's rows", status);
    if (const int rolledBack = connection.rollback(); rolledBack != SQLITE_OK) {
      krvt::appLog("ERROR: The removal of the application manager's rows could not be rolled back (status %d)",
                   {std::to_string(rolledBack)});
    }
    return false;
  }
  if (const int closed = connection.close(); closed != SQLITE_OK) {
    ledger.failedChange(FactSource::ManagerDatabase, "the close of the manager's database", closed);
    return false;
  }
  return true;
}
