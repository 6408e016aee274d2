#include "platform/sqlite/SqliteHold.h"

namespace machine {

DatabaseUse holdDatabaseExclusively(std::string_view machinePath, const Resolve& rules, SqliteDatabase* out,
                                    std::string* cause, int busyTimeoutMilliseconds) {
  SqliteDatabase database;
  const DatabaseUse found =
      openUsableDatabase(machinePath, rules, {SqliteAccess::ReadWrite, busyTimeoutMilliseconds},
                         {.wholeFile = false, .tables = {}}, &database, cause);
  if (found != DatabaseUse::Usable) {
    out->reset();
    return found;
  }
  // In rollback-journal mode an exclusive transaction locks every other connection out, readers
  // included, until the connection closes; nothing is written by it.
  if (sqlite3_exec(database.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    *cause = sqlite3_errmsg(database.get());
    out->reset();
    return DatabaseUse::Unusable;
  }
  *out = std::move(database);
  return DatabaseUse::Usable;
}

}  // namespace machine
