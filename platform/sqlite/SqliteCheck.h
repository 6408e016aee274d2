// Whether a database file can be used for what a run reads from it. Only a file that does not
// exist means "no database": anything else that keeps SQLite from answering (something other
// than a regular file at the path, a file that is not a database or is damaged or cut short,
// an input/output error, a lock that another process holds past the busy time-out, a table a
// step reads that is not there) is a database that cannot be used, and the cleaners report it
// with its cause and conclude nothing from it.
//
// Thread safety: as SqliteOpen.h.
#pragma once

#include <sqlite3.h>

#include <span>
#include <string>
#include <string_view>

#include "platform/image/MachineFs.h"
#include "platform/sqlite/SqliteOpen.h"

namespace machine {

// Runs SQLite's quick check over the whole main database of `connection`, which reads every
// page. SQLITE_OK when SQLite finds the file sound. Otherwise SQLite's result (SQLITE_CORRUPT
// when the check itself reports damage; SQLITE_BUSY when another process holds the file past
// the connection's busy time-out), and, when `error` is given, SQLite's text for it in *error.
[[nodiscard]] int checkSqliteDatabase(sqlite3* connection, std::string* error = nullptr);

// Reads the schema of the main database of `connection`, also when `tables` is empty, and
// checks that each table of `tables` exists in it (names compared without regard to case, as
// SQLite does). SQLITE_OK when all do. A missing table gives SQLITE_ERROR with "no such table:
// <name>" in *error (when given); a failing read of the schema (a file that is no database, a
// lock held past the busy time-out) gives SQLite's result and text.
[[nodiscard]] int checkSqliteTables(sqlite3* connection, std::span<const std::string_view> tables,
                                    std::string* error = nullptr);

// Opens the database at `machinePath` read-only (resolved with `rules`, never through a link
// at the file itself, never created) and checks it as checkSqliteDatabase. The result and
// *error are the open's when the open fails (SQLITE_CANTOPEN for a missing file), otherwise
// the check's.
[[nodiscard]] int checkSqliteFile(std::string_view machinePath, const Resolve& rules, std::string* error = nullptr);

// True for the results that say the file's content cannot be read as a database: not a
// database, damaged, or an input/output error on it. A lock, a refusal or a missing file is
// none of them.
[[nodiscard]] bool isUnreadableDatabaseResult(int result);

// What an open of a database for use found.
enum class DatabaseUse {
  // Nothing is at the path (nor at a folder on its way): the one case of "no database".
  Missing,
  Usable,
  // Anything else; the cause says what.
  Unusable,
};

// What is at a database path before anything opens it, for a caller whose library opens the
// file itself: Missing when nothing is there (nor at a folder on its way); Usable for a
// regular file (its content is not looked at); Unusable, with the cause in *cause, for
// anything else or a path that cannot be looked at.
[[nodiscard]] DatabaseUse databaseFileAt(std::string_view machinePath, const Resolve& rules, std::string* cause);

// What openUsableDatabase checks beyond the open.
struct DatabaseChecks {
  // SQLite's quick check over every page (checkSqliteDatabase). A caller that opens the same
  // file again in one run may leave it out the second time: the table check still reads the
  // schema, so a lock or a file that is no longer a database shows there.
  bool wholeFile = true;
  // The tables the caller's steps read (checkSqliteTables).
  std::span<const std::string_view> tables;
};

// Opens the database at `machinePath` with `options` (never following a link at the file
// itself, never creating it: a ReadWriteCreate access is refused as SQLITE_MISUSE) and checks
// the connection it opened, so that what was checked is what the caller uses. Missing when
// nothing is at the path: *out stays empty and *cause is "". Usable with the connection in
// *out. Unusable with *out empty and the cause in *cause: "it is not a regular file" (a
// folder, a pipe, a link, a device), the text of a failing path resolution, open or check.
[[nodiscard]] DatabaseUse openUsableDatabase(std::string_view machinePath, const Resolve& rules,
                                             const SqliteOpenOptions& options, const DatabaseChecks& checks,
                                             SqliteDatabase* out, std::string* cause);

}  // namespace machine
