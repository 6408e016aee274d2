/*
 * Opens SQLite connections. openFlags turns the access options into open flags, and openSqliteFile
 * opens a host path into a SqliteHandle and sets its busy time-out. openSqliteDatabase first
 * resolves a machine path and keeps the ResolvedPath in SqliteDatabase beside the connection.
 * SqliteDatabase's move, close and reset release those two members together.
 */
#include "platform/sqlite/SqliteOpen.h"

#include <utility>

#include "platform/image/MachineImage.h"

namespace machine {
namespace {

[[nodiscard]] int openFlags(const SqliteOpenOptions& options) {
  // No-follow is set for every access, so a link at the file itself is refused.
  int flags = SQLITE_OPEN_NOFOLLOW;
  switch (options.access) {
    case SqliteAccess::ReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
    case SqliteAccess::ReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case SqliteAccess::ReadWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
  }
  if (options.sharedBetweenThreads) flags |= SQLITE_OPEN_FULLMUTEX;
  return flags;
}

}  // namespace

void SqliteCloser::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }

int openSqliteFile(const std::string& hostPath, const SqliteOpenOptions& options, SqliteHandle* out,
                   std::string* error) {
  out->reset();
  sqlite3* opened = nullptr;
  const int result = sqlite3_open_v2(hostPath.c_str(), &opened, openFlags(options), nullptr);
  // sqlite3_open_v2 can hand back a connection even when it fails. Owning it at once closes it,
  // and its message is used in preference to the generic text for the code.
  SqliteHandle connection(opened);
  if (result != SQLITE_OK) {
    if (error != nullptr) *error = connection ? sqlite3_errmsg(connection.get()) : sqlite3_errstr(result);
    return result;
  }
  sqlite3_busy_timeout(connection.get(), options.busyTimeoutMilliseconds);
  *out = std::move(connection);
  return SQLITE_OK;
}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
  if (this != &other) {
    reset();
    connection_ = std::move(other.connection_);
    folder_ = std::move(other.folder_);
    // A moved-from std::optional stays engaged, so it is cleared explicitly.
    other.folder_.reset();
  }
  return *this;
}

int SqliteDatabase::close() {
  // sqlite3_close fails, as with SQLITE_BUSY, while statements are unfinished, and the connection
  // then stays owned and open. On success, release() keeps the deleter from closing it a second
  // time.
  const int closed = sqlite3_close(connection_.get());
  if (closed != SQLITE_OK) return closed;
  connection_.release();
  reset();
  return SQLITE_OK;
}

void SqliteDatabase::reset() {
  connection_.reset();
  folder_.reset();
}

int openSqliteDatabase(ResolvedPath location, const SqliteOpenOptions& options, SqliteDatabase* out,
                       std::string* error) {
  out->reset();
  SqliteHandle connection;
  const int result = openSqliteFile(location.hostPath(), options, &connection, error);
  if (result != SQLITE_OK) return result;
  // The location is stored only after the open succeeded, so a failed open leaves *out empty.
  out->folder_.emplace(std::move(location));
  out->connection_ = std::move(connection);
  return SQLITE_OK;
}

int openSqliteDatabase(std::string_view machinePath, const Resolve& rules, const SqliteOpenOptions& options,
                       SqliteDatabase* out, std::string* error) {
  out->reset();
  std::optional<ResolvedPath> location = resolve(machinePath, rules, /*followLast=*/false);
  if (!location) {
    if (error != nullptr) *error = lastError();
    return SQLITE_CANTOPEN;
  }
  return openSqliteDatabase(std::move(*location), options, out, error);
}

}  // namespace machine
