#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "installdb/vorni/VorniFiles.h"
#include "platform/image/MachineFs.h"
#include "platform/image/UniqueFd.h"
#include "platform/io/WriteAll.h"
#include "platform/sqlite/SqliteCheck.h"
#include "platform/sqlite/SqliteOpen.h"

namespace {

constexpr int kBusyRetryMilliseconds = 50;
// With the pause above, as long as the opener's default busy time-out.
constexpr int kBusyRetries = machine::kSqliteBusyTimeoutMilliseconds / kBusyRetryMilliseconds;

struct SqliteFree {
  void operator()(unsigned char* bytes) const { sqlite3_free(bytes); }
};

struct DatabaseImage {
  std::unique_ptr<unsigned char, SqliteFree> bytes;
  std::size_t size = 0;
};

// Copies every page through SQLite's backup interface, which reads the source inside one
// read transaction. A plain file copy could tear a commit of another process in two, and
// closing a second descriptor of the file would drop the POSIX locks that SQLite
// connections of this process hold on it. Returns SQLITE_OK, or SQLite's result.
[[nodiscard]] int copyPages(sqlite3* source, sqlite3* target) {
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
  if (backup == nullptr) return sqlite3_errcode(target);
  int result = SQLITE_OK;
  for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
    result = sqlite3_backup_step(backup, -1);
    if (result != SQLITE_BUSY && result != SQLITE_LOCKED) break;
    sqlite3_sleep(kBusyRetryMilliseconds);
  }
  const int finished = sqlite3_backup_finish(backup);
  if (result != SQLITE_DONE) return result;
  return finished;
}

// The source database's pages as one consistent image, taken into memory: SQLite itself
// never opens the backup side by path. The backup folder can be written by the admin group,
// and SQLite resolves a path by text (links included) before it opens it, so a file it
// opened there could be swapped for a link to any file between our check and its open.
// *result receives SQLite's result when no image could be taken.
[[nodiscard]] std::optional<DatabaseImage> readImage(const std::string& src, int* result) {
  machine::SqliteDatabase source;
  // Read-write (never create): a hot journal left by a crashed writer must be rolled back
  // before the pages are consistent.
  *result = machine::openSqliteDatabase(src, vorniResolveRules(), {machine::SqliteAccess::ReadWrite}, &source);
  if (*result != SQLITE_OK) return std::nullopt;
  machine::SqliteHandle image;
  *result = machine::openSqliteFile(":memory:", {machine::SqliteAccess::ReadWriteCreate}, &image);
  if (*result == SQLITE_OK) *result = copyPages(source.get(), image.get());
  if (*result != SQLITE_OK) return std::nullopt;
  sqlite3_int64 size = 0;
  DatabaseImage copy{std::unique_ptr<unsigned char, SqliteFree>(sqlite3_serialize(image.get(), "main", &size, 0))};
  if (copy.bytes == nullptr || size < 0) return std::nullopt;
  copy.size = static_cast<std::size_t>(size);
  return copy;
}

// Writes the bytes to a new file (never through a link, never over an existing entry) with
// mode 0644, synced before the caller renames it into place. A file it made but could not
// complete is removed again.
[[nodiscard]] bool writeImage(const std::string& temporary, const unsigned char* bytes, std::size_t size,
                              const machine::Resolve& rules) {
  machine::UniqueFd fd(
      machine::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600, rules));
  if (!fd.valid()) return false;
  bool written = fdio::writeAll(fd.get(), std::string_view(reinterpret_cast<const char*>(bytes), size)) &&
                 ::fchmod(fd.get(), 0644) == 0 && ::fsync(fd.get()) == 0;
  written = ::close(fd.release()) == 0 && written;
  // The copy has failed either way; a temporary file that stays is never read, and the next
  // copy made under this process id removes it first.
  if (!written) (void)machine::unlink(temporary, rules);
  return written;
}

}  // namespace

bool vorniCopyDatabaseFile(const std::string& src, const std::string& dst) {
  if (!vorniFileExists(src)) return false;
  const machine::Resolve rules = vorniResolveRules();
  int result = SQLITE_OK;
  const std::optional<DatabaseImage> image = readImage(src, &result);
  std::optional<std::string> bytes;
  if (!image) {
    // A file that SQLite cannot read as a database has no pages to take consistently, and no
    // connection of this process holds a lock on it: it is copied as it is, so that the backup
    // keeps what the machine held.
    if (!machine::isUnreadableDatabaseResult(result)) return false;
    bytes = machine::readFile(src, rules);
    if (!bytes) return false;
  }
  const unsigned char* data = image ? image->bytes.get() : reinterpret_cast<const unsigned char*>(bytes->data());
  const std::size_t size = image ? image->size : bytes->size();
  const std::string temporary = dst + "." + std::to_string(::getpid()) + ".tmp";
  // A temporary file of an earlier run of this process id that was interrupted.
  if (machine::lexists(temporary, rules) && machine::unlink(temporary, rules) != 0) return false;
  if (!writeImage(temporary, data, size, rules)) return false;
  if (machine::rename(temporary, dst, rules) != 0) {
    (void)machine::unlink(temporary, rules);  // as in writeImage()
    return false;
  }
  return true;
}
