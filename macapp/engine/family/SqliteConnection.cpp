#include "macapp/engine/family/SqliteConnection.h"

#include <cstdarg>
#include <cstring>

namespace krvt {
namespace {

bool startsChange(const char* text) {
  return std::strncmp(text, "INSERT ", 7) == 0 || std::strncmp(text, "UPDATE ", 7) == 0 ||
         std::strncmp(text, "DELETE ", 7) == 0;
}

int runPrepared(sqlite3_stmt* statement) {
  while (sqlite3_step(statement) == SQLITE_ROW) {
  }
  return sqlite3_finalize(statement);
}

}  // namespace

SqliteConnection::~SqliteConnection() {
  // A destructor has no one to tell; callers that care close first and look at the result.
  static_cast<void>(close());
}

int SqliteConnection::open(std::string_view machinePath) {
  // The earlier connection is given up for the new one; how it ended is not this call's answer.
  static_cast<void>(close());
  // Never created: a manager folder without its database must not get an empty one, which
  // the manager would take for its own.
  return machine::openSqliteDatabase(machinePath, machine::noFollow(), {machine::SqliteAccess::ReadWrite},
                                     &database_);
}

int SqliteConnection::prepareText(sqlite3_stmt** statement, char* text) {
  *statement = nullptr;
  if (text == nullptr) return SQLITE_NOMEM;
  if (sqlite3_get_autocommit(database_.get()) != 0 && startsChange(text)) {
    const int begun = execute("BEGIN");
    if (begun != SQLITE_OK) {
      sqlite3_free(text);
      return begun;
    }
  }
  const int result = sqlite3_prepare_v2(database_.get(), text, -1, statement, nullptr);
  sqlite3_free(text);
  return result;
}

int SqliteConnection::prepare(sqlite3_stmt** statement, const char* format, ...) {
  if (statement == nullptr) return SQLITE_MISUSE;
  *statement = nullptr;
  if (database_.get() == nullptr) return SQLITE_ERROR;
  va_list arguments;
  va_start(arguments, format);
  char* text = sqlite3_vmprintf(format, arguments);
  va_end(arguments);
  return prepareText(statement, text);
}

int SqliteConnection::execute(const char* format, ...) {
  if (database_.get() == nullptr) return SQLITE_ERROR;
  va_list arguments;
  va_start(arguments, format);
  char* text = sqlite3_vmprintf(format, arguments);
  va_end(arguments);
  sqlite3_stmt* statement = nullptr;
  const int prepared = prepareText(&statement, text);
  if (prepared != SQLITE_OK) {
    sqlite3_finalize(statement);
    return prepared;
  }
  return runPrepared(statement);
}

int SqliteConnection::rollback() {
  sqlite3* connection = database_.get();
  if (connection == nullptr || sqlite3_get_autocommit(connection) != 0) return SQLITE_OK;
  return sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
}

int SqliteConnection::close() {
  sqlite3* connection = database_.get();
  if (connection == nullptr) return SQLITE_OK;
  int committed = SQLITE_OK;
  if (sqlite3_get_autocommit(connection) == 0) {
    committed = sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr);
    if (committed != SQLITE_OK) sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  const int closed = sqlite3_close_v2(database_.releaseConnection());
  database_.reset();
  return committed != SQLITE_OK ? committed : closed;
}

}  // namespace krvt
