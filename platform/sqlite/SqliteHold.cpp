#include "platform/sqlite/SqliteHold.h"

namespace machine {

int holdExclusively(sqlite3* connection) {
  // An exclusive transaction in the exclusive locking mode takes the file's own exclusive lock,
  // in either journal mode: with a rollback journal every other connection's transaction keeps
  // it from being had, and with a write-ahead log (where a writer's lock alone leaves readers
  // reading) every other connection that has the file open does. Nothing is written by it, and
  // no checkpoint on close writes a write-ahead log into a file that stays.
  const int configured = sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (configured != SQLITE_OK) return configured;
  return sqlite3_exec(connection, "PRAGMA main.locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
}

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
  if (holdExclusively(database.get()) != SQLITE_OK) {
    *cause = sqlite3_errmsg(database.get());
    out->reset();
    return DatabaseUse::Unusable;
  }
  *out = std::move(database);
  return DatabaseUse::Usable;
}

}  // namespace machine
