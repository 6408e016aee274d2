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
#include <sstream>
#include <string>

#include "platform/image/MachineImage.h"

namespace winplat {
namespace {

constexpr const char* kStoreName = "file_attributes.tsv";

// The store file of the image in use, kept open between accesses (every file operation
// looks its attributes up). Reopened when MACHINE_IMAGE names another image or the file is
// gone. Threads of the process share one open file, so that they take turns under `mutex`:
// the file lock alone does not part holders of one open file.
struct OpenStore {
  std::mutex mutex;
  std::string image;
  int fd = -1;
};

OpenStore& openStore() {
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

// The store file, opened and locked for this process's thread; unlocked on destruction.
class LockedStore {
 public:
  explicit LockedStore(int lockKind) {
    std::call_once(forkHandler, [] { ::pthread_atfork(nullptr, nullptr, forgetStoreAfterFork); });
    OpenStore& store = openStore();
    lock_ = std::unique_lock(store.mutex);
    const char* image = std::getenv("MACHINE_IMAGE");
    struct stat info;
    if (store.fd < 0 || image == nullptr || store.image != image || ::fstat(store.fd, &info) != 0 ||
        info.st_nlink == 0) {
      if (store.fd >= 0) ::close(store.fd);
      store.fd = -1;
      const std::string folder = machine::stateFolder();
      if (folder.empty()) {
        errno = machine::kNoImage;
        return;
      }
      ::mkdir(folder.c_str(), 0755);
      const std::string path = folder + "/" + kStoreName;
      store.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (store.fd < 0) return;
      store.image = image;
    }
    while (::flock(store.fd, lockKind) != 0) {
      if (errno != EINTR) return;
    }
    fd_ = store.fd;
  }
  ~LockedStore() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
  }
  LockedStore(const LockedStore&) = delete;
  LockedStore& operator=(const LockedStore&) = delete;

  bool valid() const { return fd_ >= 0; }

  std::map<FileIdentity, uint32_t> read() const {
    std::map<FileIdentity, uint32_t> entries;
    std::string text;
    char buffer[8192];
    off_t at = 0;
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
      if (got <= 0) break;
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

  bool write(const std::map<FileIdentity, uint32_t>& entries) {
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
    return true;
  }

 private:
  std::unique_lock<std::mutex> lock_;
  int fd_ = -1;
};

}  // namespace

std::optional<EntryFacts> entryFacts(int folderFd, const char* name, bool follow) {
  struct statx info;
  const int flags = (follow ? 0 : AT_SYMLINK_NOFOLLOW) | (*name == '\0' ? AT_EMPTY_PATH : 0) | AT_STATX_SYNC_AS_STAT;
  if (::statx(folderFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return std::nullopt;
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

uint32_t storedAttributes(const FileIdentity& identity) {
  LockedStore store(LOCK_SH);
  if (!store.valid()) return 0;
  const auto entries = store.read();
  const auto found = entries.find(identity);
  return found == entries.end() ? 0 : found->second;
}

std::map<FileIdentity, uint32_t> allStoredAttributes() {
  LockedStore store(LOCK_SH);
  if (!store.valid()) return {};
  return store.read();
}

bool storeAttributes(const FileIdentity& identity, uint32_t attributes) {
  LockedStore store(LOCK_EX);
  if (!store.valid()) return false;
  auto entries = store.read();
  if (attributes == 0) {
    if (entries.erase(identity) == 0) return true;
  } else {
    entries[identity] = attributes;
  }
  return store.write(entries);
}

int removeWithAttributes(const FileIdentity& identity, bool forget, const std::function<int(uint32_t)>& remove) {
  LockedStore store(LOCK_EX);
  if (!store.valid()) return remove(0);
  auto entries = store.read();
  const auto found = entries.find(identity);
  const int result = remove(found == entries.end() ? 0 : found->second);
  if (result == 0 && forget && found != entries.end()) {
    entries.erase(found);
    store.write(entries);
  }
  return result;
}

}  // namespace winplat
