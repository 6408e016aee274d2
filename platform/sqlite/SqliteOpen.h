// The one way a database file is opened with SQLite. The connection comes back in an owning
// handle; a failed open leaves no connection behind. Every open refuses a link at the file
// itself (SQLITE_OPEN_NOFOLLOW), creates a missing file only when the caller asks for it, and
// sets a busy time-out, so a lock held by another process is waited for before SQLite
// reports it busy.
//
// A database at a machine path is reached through its checked folder (ResolvedPath::hostPath),
// which the image's SQLite file system keeps as it is: a link on the way, a pipe at the name
// or a file with a second name (for a connection that may write) fails the open with
// SQLITE_CANTOPEN. The folder stays open as long as the connection.
//
// Thread safety: the functions may be called from any thread; a connection is used as SQLite's
// threading mode for it allows (see SqliteOpenOptions::sharedBetweenThreads).
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/image/MachineFs.h"

namespace machine {

struct SqliteCloser {
  // sqlite3_close_v2: statements still open keep the connection until they are finalized.
  void operator()(sqlite3* connection) const;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

enum class SqliteAccess {
  ReadOnly,
  // Reads and writes an existing file; a missing one stays missing.
  ReadWrite,
  // Reads and writes, creating the file when it is missing.
  ReadWriteCreate,
};

constexpr int kSqliteBusyTimeoutMilliseconds = 2000;

struct SqliteOpenOptions {
  SqliteAccess access = SqliteAccess::ReadWrite;
  int busyTimeoutMilliseconds = kSqliteBusyTimeoutMilliseconds;
  // One connection used by several threads in turn (SQLITE_OPEN_FULLMUTEX).
  bool sharedBetweenThreads = false;
};

// Opens the file at the host path `hostPath` with `options`. On success stores the connection
// in *out and returns SQLITE_OK. On failure closes whatever connection SQLite handed back,
// leaves *out empty, returns SQLite's result and, when `error` is given, stores SQLite's text
// for the failure in *error.
[[nodiscard]] int openSqliteFile(const std::string& hostPath, const SqliteOpenOptions& options, SqliteHandle* out,
                                 std::string* error = nullptr);

// A connection to a database at a machine path together with the checked folder it was opened
// in. Move-only; destroying it (or reset()) closes the connection, then releases the folder.
class SqliteDatabase {
 public:
  SqliteDatabase() = default;
  SqliteDatabase(SqliteDatabase&&) noexcept = default;
  SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;
  ~SqliteDatabase() { reset(); }

  [[nodiscard]] sqlite3* get() const { return connection_.get(); }
  explicit operator bool() const { return connection_ != nullptr; }
  // Closes the connection with sqlite3_close, then releases the folder: on success (or when
  // nothing is held) the object is empty and the result is SQLITE_OK. On failure (SQLITE_BUSY
  // while a statement of the connection is still open) returns SQLite's result and keeps the
  // connection and the folder, for another close() or a reset().
  [[nodiscard]] int close();
  // Hands the connection to a caller that closes it in its own way (sqlite3_close_v2, for its
  // result); the folder stays held until reset() or destruction, which the caller lets happen
  // only once the connection is closed.
  [[nodiscard]] sqlite3* releaseConnection() { return connection_.release(); }
  // Closes the connection (when held), then releases the folder.
  void reset();

 private:
  friend int openSqliteDatabase(ResolvedPath, const SqliteOpenOptions&, SqliteDatabase*, std::string*);
  // Declared first, released last: SQLite reaches the file through this folder.
  std::optional<ResolvedPath> folder_;
  SqliteHandle connection_;
};

// Opens the database at the resolved machine path `location` (openSqliteFile on its host
// path). On success *out holds the connection and the folder and the result is SQLITE_OK. On
// failure *out is empty, and result and *error are those of openSqliteFile.
[[nodiscard]] int openSqliteDatabase(ResolvedPath location, const SqliteOpenOptions& options, SqliteDatabase* out,
                                     std::string* error = nullptr);

// Resolves `machinePath` with `rules`, never following its last component, and opens it as
// above. A path that cannot be resolved gives SQLITE_CANTOPEN, with machine::lastError() in
// *error.
[[nodiscard]] int openSqliteDatabase(std::string_view machinePath, const Resolve& rules,
                                     const SqliteOpenOptions& options, SqliteDatabase* out,
                                     std::string* error = nullptr);

}  // namespace machine
