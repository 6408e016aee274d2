#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "installdb/VorniFiles.h"
#include "platform/image/UniqueFd.h"

namespace {

constexpr int kBusyRetryMilliseconds = 50;
constexpr int kBusyRetries = 40;  // with the pause above, SQLite's 2000 ms busy time-out

struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// The SQLite connection of one side of the copy, with the resolved path it was opened through
// (the host path names the parent folder's descriptor, so it must outlive the connection).
struct OpenDatabase {
  std::optional<machine::ResolvedPath> path;
  Connection connection;
};

bool openDatabase(const std::string& machinePath, OpenDatabase& database) {
  database.path = machine::resolve(machinePath, vorniResolveRules(), false);
  if (!database.path) return false;
  sqlite3* connection = nullptr;
  // Read-write (never create): a hot journal left by a crashed writer must be rolled back
  // before the pages are consistent.
  const int result = sqlite3_open_v2(database.path->hostPath().c_str(), &connection,
                                     SQLITE_OPEN_READWRITE, nullptr);
  database.connection.reset(connection);
  if (result != SQLITE_OK) return false;
  sqlite3_busy_timeout(connection, 2000);
  return true;
}

// Copies every page through SQLite's backup interface, which reads the source inside one
// read transaction. A plain file copy could tear a commit of another process in two, and
// closing a second descriptor of the file would drop the POSIX locks that SQLite
// connections of this process hold on it.
bool copyPages(sqlite3* source, sqlite3* target) {
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
  if (backup == nullptr) return false;
  int result = SQLITE_OK;
  for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
    result = sqlite3_backup_step(backup, -1);
    if (result != SQLITE_BUSY && result != SQLITE_LOCKED) break;
    sqlite3_sleep(kBusyRetryMilliseconds);
  }
  const int finished = sqlite3_backup_finish(backup);
  return result == SQLITE_DONE && finished == SQLITE_OK;
}

bool writeSnapshot(const std::string& src, const std::string& temporary) {
  OpenDatabase source;
  if (!openDatabase(src, source)) return false;
  // The temporary file is made here, exclusively and without following a link, before
  // SQLite opens it by path.
  machine::UniqueFd created(machine::open(
      temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600, vorniResolveRules()));
  if (!created.valid()) return false;
  created.reset();
  OpenDatabase target;
  if (!openDatabase(temporary, target)) return false;
  if (!copyPages(source.connection.get(), target.connection.get())) return false;
  sqlite3* connection = target.connection.release();
  if (sqlite3_close(connection) != SQLITE_OK) {
    sqlite3_close_v2(connection);
    return false;
  }
  return machine::chmod(temporary, 0644, vorniResolveRules()) == 0;
}

}  // namespace

bool vorniCopyDatabaseFile(const std::string& src, const std::string& dst) {
  if (!vorniFileExists(src)) return false;
  const machine::Resolve rules = vorniResolveRules();
  const std::string temporary = dst + "." + std::to_string(::getpid()) + ".tmp";
  // A temporary file of an earlier run of this process id that was interrupted.
  if (machine::lexists(temporary, rules) && machine::unlink(temporary, rules) != 0) return false;
  if (!writeSnapshot(src, temporary) || machine::rename(temporary, dst, rules) != 0) {
    machine::unlink(temporary, rules);
    machine::unlink(temporary + "-journal", rules);
    return false;
  }
  return true;
}
