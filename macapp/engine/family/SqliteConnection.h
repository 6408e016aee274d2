// A plain SQLite connection to the application manager's own database ("nuv.db"), which
// belongs to another program: its layout is not ours, so no schema is checked or upgraded,
// and only the manager's rows of its own package are ever deleted through it.
//
// Statements are formatted with SQLite's printf-style formatting, so values reach the SQL only
// as "%q" literals. An upper-case INSERT, UPDATE or DELETE opens a transaction when none is
// open; close() commits it, so a change never depends on how its statement is spelled.
//
// Not copyable; used on the thread that opened it. The destructor closes an open connection
// (committing like close()).
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "platform/sqlite/SqliteOpen.h"

namespace krvt {

class SqliteConnection {
 public:
  SqliteConnection() = default;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection();

  // Opens the existing database at a machine path for reading and writing, with a busy
  // time-out of 2,000 ms. A missing file is never created, and a link at the file or on the
  // way is refused. Returns SQLITE_OK, SQLITE_CANTOPEN when the file cannot be reached, or
  // SQLite's result; on failure no connection is kept.
  [[nodiscard]] int open(std::string_view machinePath);

  [[nodiscard]] bool isOpen() const { return static_cast<bool>(database_); }

  // Formats `format` (sqlite3_mprintf) and prepares it into *statement, which the caller
  // finalizes. Returns 1 (SQLITE_ERROR) without a connection, SQLITE_NOMEM when formatting
  // fails, the result of the implicit BEGIN when it fails, else the prepare result.
  [[nodiscard]] int prepare(sqlite3_stmt** statement, const char* format, ...);

  // Prepares, steps while rows come back, and finalizes. Returns the first failure of the
  // preparation, else the finalize result (the statement's error, if any).
  [[nodiscard]] int execute(const char* format, ...);

  // Rolls the open transaction back. SQLITE_OK when no transaction is open: without a
  // connection, or when SQLite ended the transaction itself as a statement failed (a trigger's
  // RAISE(ROLLBACK), a full disk); otherwise the result of the ROLLBACK.
  [[nodiscard]] int rollback();

  // Commits an open transaction and closes. Returns the result of closing (SQLITE_OK without
  // a connection); a failed commit is returned instead and the transaction is rolled back.
  [[nodiscard]] int close();

 private:
  [[nodiscard]] int prepareText(sqlite3_stmt** statement, char* text);

  machine::SqliteDatabase database_;
};

}  // namespace krvt
