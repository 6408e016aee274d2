#include "platform/win/FileAttributes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "platform/image/MachineImage.h"

namespace winplat {
namespace {

constexpr const char* kStoreName = "file_attributes.tsv";

// The store file of the image in use, kept open between accesses (every file operation
// looks its attributes up). Reopened when MACHINE_IMAGE names another image or the file is
// gone. Threads of the process share one open file, so that they take turns under `mutex`:
// the file lock alone does not part holders of one open file.
//
// What was last read is kept with the file's inode, size and last-write time at the read:
// every write sets that time past the one before (FileStamp), so a store whose stamp is
// unchanged holds what was read, and a look-up needs no lock and no read. A write in
// progress elsewhere changes the stamp as it truncates and writes (size and time), so a
// look-up then reads the file under the shared lock, after the write.
struct FileStamp {
  ino_t inode = 0;
  off_t size = -1;
  struct timespec lastWrite {};
  bool operator==(const FileStamp& other) const {
    return inode == other.inode && size == other.size && lastWrite.tv_sec == other.lastWrite.tv_sec &&
           lastWrite.tv_nsec == other.lastWrite.tv_nsec;
  }
};

[[nodiscard]] FileStamp stampOf(const struct stat& info) { return FileStamp{info.st_ino, info.st_size, info.st_mtim}; }

struct OpenStore {
  std::mutex mutex;
  std::string image;
  int fd = -1;
  // Stamp of the file when `entries` was read; no entries are kept while `cached` is false
  // (also on a file system whose times cannot tell two writes apart).
  bool cached = false;
  FileStamp stamp;
  std::map<FileIdentity, uint32_t> entries;
};

[[nodiscard]] OpenStore& openStore() {
  static OpenStore instance;
  return instance;
}

// A forked child shares the parent's open file, and with it the parent's lock.
void forgetStoreAfterFork() {
  OpenStore& store = openStore();
  if (store.fd >= 0) ::close(store.fd);
  new (&store) OpenStore();  // the parent's mutex may have been held at the fork
}

std::once_flag forkHandler;

// The store file, opened for this process's thread (its turn among the threads is held
// while the object lives) and, for a look-up, locked only when what was last read is no
// longer current.
class StoreAccess {
 public:
  // For a look-up: valid() when the store is open; lock() when current() is false.
  StoreAccess() : StoreAccess(false) {}
  // With `change`, for a change: holds LOCK_EX from the start (locked() when it could) and
  // looks at the file only under the lock, as a change must anyway.
  explicit StoreAccess(bool change) : store_(openStore()) {
    std::call_once(forkHandler, [] { ::pthread_atfork(nullptr, nullptr, forgetStoreAfterFork); });
    turn_ = std::unique_lock(store_.mutex);
    const char* image = std::getenv("MACHINE_IMAGE");
    const bool opened = store_.fd >= 0 && image != nullptr && store_.image == image;
    if (opened) fd_ = store_.fd;
    // What the opens and the lock achieve is what valid() and locked() tell the caller.
    if (change) {
      if ((opened || reopen(image)) && lock(LOCK_EX) && looked_ && info_.st_nlink == 0) {
        // Removed since it was opened: the store is the file at its name now.
        ::flock(fd_, LOCK_UN);
        locked_ = false;
        if (reopen(image)) (void)lock(LOCK_EX);
      }
    } else if (!opened || ::fstat(store_.fd, &info_) != 0 || info_.st_nlink == 0) {
      (void)reopen(image);
    }
  }
  ~StoreAccess() {
    if (locked_) ::flock(fd_, LOCK_UN);
  }
  StoreAccess(const StoreAccess&) = delete;
  StoreAccess& operator=(const StoreAccess&) = delete;

  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  [[nodiscard]] bool locked() const { return locked_; }

  // Takes the file lock (LOCK_SH or LOCK_EX) until destruction. False when it cannot.
  [[nodiscard]] bool lock(int kind) {
    while (::flock(fd_, kind) != 0) {
      if (errno != EINTR) return false;
    }
    locked_ = true;
    // The stamp that counts is the one under the lock: a write may have ended meanwhile.
    looked_ = ::fstat(fd_, &info_) == 0;
    if (!looked_) store_.cached = false;
    return true;
  }

  // Whether what was last read is what the file holds.
  [[nodiscard]] bool current() const { return store_.cached && store_.stamp == stampOf(info_); }

  // The stored entries: as last read while current(), otherwise read now (under the lock).
  // Null, with errno set, when the file cannot be read: what it holds is then not known.
  [[nodiscard]] const std::map<FileIdentity, uint32_t>* entries() {
    if (current()) return &store_.entries;
    std::optional<std::map<FileIdentity, uint32_t>> read = this->read();
    if (!read) return nullptr;
    store_.entries = std::move(*read);
    store_.stamp = stampOf(info_);
    store_.cached = true;
    return &store_.entries;
  }

  // Replaces the file's contents (under LOCK_EX) and sets its last-write time past the one
  // before, so that every process sees the change by its stamp; keeps `entries` as read.
  [[nodiscard]] bool write(std::map<FileIdentity, uint32_t> entries) {
    store_.cached = false;
    std::string text;
    for (const auto& [identity, attributes] : entries) {
      text += std::to_string(identity.device) + "\t" + std::to_string(identity.inode) + "\t" +
              std::to_string(identity.birthSeconds) + "\t" + std::to_string(identity.birthNanoseconds) + "\t" +
              std::to_string(attributes) + "\n";
    }
    if (::ftruncate(fd_, 0) != 0) return false;
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t wrote = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += static_cast<size_t>(wrote);
    }
    markWritten(std::move(entries));
    return true;
  }

 private:
  // Opens the store file of `image` anew; false with errno set when it cannot.
  [[nodiscard]] bool reopen(const char* image) {
    fd_ = -1;
    if (store_.fd >= 0) ::close(store_.fd);
    store_.fd = -1;
    store_.cached = false;
    store_.entries.clear();
    const std::string folder = machine::stateFolder();
    if (folder.empty()) {
      errno = machine::kNoImage;
      return false;
    }
    ::mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + kStoreName;
    store_.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (store_.fd < 0 || ::fstat(store_.fd, &info_) != 0) return false;
    store_.image = image;
    fd_ = store_.fd;
    return true;
  }

  // The entries the file holds; nullopt with errno set when a read fails.
  [[nodiscard]] std::optional<std::map<FileIdentity, uint32_t>> read() const {
    std::map<FileIdentity, uint32_t> entries;
    std::string text;
    char buffer[8192];
    off_t at = 0;
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::nullopt;
      if (got == 0) break;
      text.append(buffer, static_cast<size_t>(got));
      at += got;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      unsigned long long device = 0, inode = 0;
      long long seconds = 0;
      unsigned nanoseconds = 0, attributes = 0;
      if (fields >> device >> inode >> seconds >> nanoseconds >> attributes) {
        entries[FileIdentity{static_cast<dev_t>(device), static_cast<ino_t>(inode), seconds, nanoseconds}] = attributes;
      }
    }
    return entries;
  }

  // Stamps the written file with a last-write time later than the one before the write (the
  // clock's, or one nanosecond past the old time when the clock is not past it) and keeps
  // `entries` as read at that stamp. A file system that does not keep the time as set (one
  // that rounds it) keeps nothing: every look-up then reads the file.
  void markWritten(std::map<FileIdentity, uint32_t> entries) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct timespec next = info_.st_mtim;
    if (++next.tv_nsec == 1000000000) {
      next.tv_nsec = 0;
      ++next.tv_sec;
    }
    if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec)) next = now;
    const struct timespec times[2] = {{0, UTIME_OMIT}, next};
    struct stat written;
    if (::futimens(fd_, times) != 0 || ::fstat(fd_, &written) != 0) return;
    if (written.st_mtim.tv_sec != next.tv_sec || written.st_mtim.tv_nsec != next.tv_nsec) return;
    info_ = written;
    store_.entries = std::move(entries);
    store_.stamp = stampOf(written);
    store_.cached = true;
  }

  OpenStore& store_;
  std::unique_lock<std::mutex> turn_;
  struct stat info_ {};
  int fd_ = -1;
  bool locked_ = false;
  bool looked_ = false;  // info_ is of the file under the lock
};

}  // namespace

std::optional<EntryFacts> entryFacts(int folderFd, const char* name, bool follow) {
  struct statx info;
  const int flags = (follow ? 0 : AT_SYMLINK_NOFOLLOW) | (*name == '\0' ? AT_EMPTY_PATH : 0) | AT_STATX_SYNC_AS_STAT;
  if (::statx(folderFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return std::nullopt;
  return factsOf(info);
}

EntryFacts factsOf(const struct statx& info) {
  EntryFacts facts;
  facts.identity.device = ::makedev(info.stx_dev_major, info.stx_dev_minor);
  facts.identity.inode = static_cast<ino_t>(info.stx_ino);
  if ((info.stx_mask & STATX_BTIME) != 0) {
    facts.identity.birthSeconds = info.stx_btime.tv_sec;
    facts.identity.birthNanoseconds = info.stx_btime.tv_nsec;
  }
  facts.mode = info.stx_mode;
  facts.size = info.stx_size;
  facts.links = info.stx_nlink;
  facts.lastWrite.tv_sec = info.stx_mtime.tv_sec;
  facts.lastWrite.tv_nsec = info.stx_mtime.tv_nsec;
  return facts;
}

bool hasOtherNames(const EntryFacts& facts) { return !S_ISDIR(facts.mode) && facts.links > 1; }

bool lookUpAttributes(const FileIdentity& identity, uint32_t* out) {
  *out = 0;
  StoreAccess store;
  if (!store.valid() || (!store.current() && !store.lock(LOCK_SH))) return false;
  const std::map<FileIdentity, uint32_t>* entries = store.entries();
  if (entries == nullptr) return false;
  const auto found = entries->find(identity);
  if (found != entries->end()) *out = found->second;
  return true;
}

bool allStoredAttributes(std::map<FileIdentity, uint32_t>* out) {
  out->clear();
  StoreAccess store;
  if (!store.valid() || (!store.current() && !store.lock(LOCK_SH))) return false;
  const std::map<FileIdentity, uint32_t>* entries = store.entries();
  if (entries == nullptr) return false;
  *out = *entries;
  return true;
}

bool storeAttributes(const FileIdentity& identity, uint32_t attributes) {
  StoreAccess store(true);
  if (!store.locked()) return false;
  const std::map<FileIdentity, uint32_t>* stored = store.entries();
  if (stored == nullptr) return false;
  if (attributes == 0 && !stored->contains(identity)) return true;
  auto entries = *stored;
  if (attributes == 0) {
    entries.erase(identity);
  } else {
    entries[identity] = attributes;
  }
  return store.write(std::move(entries));
}

std::optional<int> removeWithAttributes(const FileIdentity& identity, bool forget,
                                        const std::function<int(uint32_t)>& remove) {
  StoreAccess store(true);
  if (!store.locked()) return std::nullopt;
  const std::map<FileIdentity, uint32_t>* stored = store.entries();
  if (stored == nullptr) return std::nullopt;
  const auto found = stored->find(identity);
  const bool wasStored = found != stored->end();
  const int result = remove(wasStored ? found->second : 0);
  if (result == 0 && forget && wasStored) {
    auto entries = *stored;
    entries.erase(identity);
    // The removal is done, and its result is what counts. An entry that stays belongs to no
    // file: one that reuses the inode has another birth time.
    (void)store.write(std::move(entries));
  }
  return result;
}

}  // namespace winplat
