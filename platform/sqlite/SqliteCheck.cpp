#include "platform/sqlite/SqliteCheck.h"

#include <memory>

#include "platform/sqlite/SqliteOpen.h"

namespace machine {
namespace {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

int failed(sqlite3* connection, int result, std::string* error) {
  if (error != nullptr) *error = sqlite3_errmsg(connection);
  return result;
}

}  // namespace

int checkSqliteDatabase(sqlite3* connection, std::string* error) {
  sqlite3_stmt* prepared = nullptr;
  // One finding is enough to know the file cannot be used.
  const int result = sqlite3_prepare_v2(connection, "PRAGMA main.quick_check(1)", -1, &prepared, nullptr);
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(prepared);
  if (result != SQLITE_OK) return failed(connection, result, error);
  const int stepped = sqlite3_step(statement.get());
  if (stepped == SQLITE_DONE) return SQLITE_OK;
  if (stepped != SQLITE_ROW) return failed(connection, stepped, error);
  const unsigned char* finding = sqlite3_column_text(statement.get(), 0);
  const std::string text = finding != nullptr ? reinterpret_cast<const char*>(finding) : "";
  if (text == "ok") return SQLITE_OK;
  if (error != nullptr) *error = text;
  return SQLITE_CORRUPT;
}

int checkSqliteFile(std::string_view machinePath, const Resolve& rules, std::string* error) {
  SqliteDatabase database;
  const int opened = openSqliteDatabase(machinePath, rules, {SqliteAccess::ReadOnly}, &database, error);
  if (opened != SQLITE_OK) return opened;
  return checkSqliteDatabase(database.get(), error);
}

bool isUnreadableDatabaseResult(int result) {
  switch (result & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_IOERR: return true;
    default: return false;
  }
}

}  // namespace machine
