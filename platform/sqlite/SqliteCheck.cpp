/*
 * Decides whether a SQLite database file can be used. databaseFileAt looks at what is at the path,
 * and checkSqliteDatabase runs a quick check limited to one finding. checkSqliteTables reads the
 * schema and looks each required table up. openUsableDatabase runs these in that order on the
 * connection it opened and hands that connection out only when every step passed; failures return
 * SQLite's result, with its text in the optional error string.
 */
#include "platform/sqlite/SqliteCheck.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/image/MachineImage.h"
#include "platform/sqlite/SqliteOpen.h"

namespace machine {
namespace {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Copies the connection's message for its latest failure and passes `result` through unchanged, so
// a caller can record and return in one statement.
int failed(sqlite3* connection, int result, std::string* error) {
  if (error != nullptr) *error = sqlite3_errmsg(connection);
  return result;
}

// Whether the table `name` exists: SQLITE_ROW when it does, SQLITE_DONE when not, else the
// failure.
[[nodiscard]] int findTable(sqlite3_stmt* lookup, std::string_view name) {
  // Resetting before rebinding lets one prepared lookup serve every table name. SQLITE_TRANSIENT
  // has SQLite copy the text, which need not end in NUL or outlive the call.
  sqlite3_reset(lookup);
  const int bound = sqlite3_bind_text(lookup, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  if (bound != SQLITE_OK) return bound;
  return sqlite3_step(lookup);
}

}  // namespace

int checkSqliteDatabase(sqlite3* connection, std::string* error) {
  sqlite3_stmt* prepared = nullptr;
  // One finding is enough to know the file cannot be used.
  const int result = sqlite3_prepare_v2(connection, "PRAGMA main.quick_check(1)", -1, &prepared, nullptr);
  // Owned before the result is checked, so whatever prepare handed back is finalised on every
  // return path.
  Statement statement(prepared);
  if (result != SQLITE_OK) return failed(connection, result, error);
  const int stepped = sqlite3_step(statement.get());
  // No row at all counts as sound, and so does a single row reading "ok"; any other text is the
  // finding and becomes the error.
  if (stepped == SQLITE_DONE) return SQLITE_OK;
  if (stepped != SQLITE_ROW) return failed(connection, stepped, error);
  const unsigned char* finding = sqlite3_column_text(statement.get(), 0);
  const std::string text = finding != nullptr ? reinterpret_cast<const char*>(finding) : "";
  if (text == "ok") return SQLITE_OK;
  if (error != nullptr) *error = text;
  return SQLITE_CORRUPT;
}

int checkSqliteTables(sqlite3* connection, std::span<const std::string_view> tables, std::string* error) {
  sqlite3_stmt* prepared = nullptr;
  const int result = sqlite3_prepare_v2(
      connection, "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", -1, &prepared,
      nullptr);
  Statement lookup(prepared);
  if (result != SQLITE_OK) return failed(connection, result, error);
  // The schema is read even when no table is asked for: that read is what tells a file that is
  // no database, or one another process holds, from a database.
  if (const int read = sqlite3_step(lookup.get()); read != SQLITE_ROW && read != SQLITE_DONE) {
    // The step above ran with ?1 unbound, that is NULL, which matches no name. SQLITE_ROW or
    // SQLITE_DONE both mean the schema was read; anything else fails here.
    return failed(connection, read, error);
  }
  for (const std::string_view table : tables) {
    const int found = findTable(lookup.get(), table);
    if (found == SQLITE_ROW) continue;
    if (found != SQLITE_DONE) return failed(connection, found, error);
    if (error != nullptr) *error = "no such table: " + std::string(table);
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

int checkSqliteFile(std::string_view machinePath, const Resolve& rules, std::string* error) {
  SqliteDatabase database;
  const int opened = openSqliteDatabase(machinePath, rules, {SqliteAccess::ReadOnly}, &database, error);
  if (opened != SQLITE_OK) return opened;
  return checkSqliteDatabase(database.get(), error);
}

bool isUnreadableDatabaseResult(int result) {
  // The mask turns an extended result such as SQLITE_IOERR_READ into its primary code before the
  // comparison.
  switch (result & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_IOERR: return true;
    default: return false;
  }
}

DatabaseUse databaseFileAt(std::string_view machinePath, const Resolve& rules, std::string* cause) {
  cause->clear();
  struct stat facts {};
  if (lstat(machinePath, &facts, rules) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return DatabaseUse::Missing;
    *cause = lastError();
    return DatabaseUse::Unusable;
  }
  // SQLite's own open refuses these too, but only with "unable to open database file".
  if (!S_ISREG(facts.st_mode)) {
    *cause = S_ISDIR(facts.st_mode) ? "it is a folder, not a database file" : "it is not a regular file";
    return DatabaseUse::Unusable;
  }
  return DatabaseUse::Usable;
}

DatabaseUse openUsableDatabase(std::string_view machinePath, const Resolve& rules, const SqliteOpenOptions& options,
                               const DatabaseChecks& checks, SqliteDatabase* out, std::string* cause) {
  out->reset();
  cause->clear();
  if (options.access == SqliteAccess::ReadWriteCreate) {
    *cause = sqlite3_errstr(SQLITE_MISUSE);
    return DatabaseUse::Unusable;
  }
  // Looking before opening is what separates Missing from Unusable, since the open reports a
  // missing file only as a failure to open.
  if (const DatabaseUse found = databaseFileAt(machinePath, rules, cause); found != DatabaseUse::Usable) return found;
  SqliteDatabase database;
  if (openSqliteDatabase(machinePath, rules, options, &database, cause) != SQLITE_OK) return DatabaseUse::Unusable;
  // Both checks run on the connection just opened, and only after both pass is it moved into *out.
  // On any earlier return the local connection is dropped and *out stays reset.
  if (checks.wholeFile && checkSqliteDatabase(database.get(), cause) != SQLITE_OK) return DatabaseUse::Unusable;
  if (checkSqliteTables(database.get(), checks.tables, cause) != SQLITE_OK) return DatabaseUse::Unusable;
  *out = std::move(database);
  return DatabaseUse::Usable;
}

}  // namespace machine
