#include "platform/win/NamedMutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/image/MachineConfig.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"

namespace winplat {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiter looks again while another process holds the lock.
constexpr auto kPollInterval = std::chrono::milliseconds(2);

struct Shared {
  int fd = -1;
  int handles = 0;
  pid_t owner = 0;  // thread id of the owning thread of this process
  unsigned count = 0;
};

struct Table {
  std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, Shared> mutexes;  // by lock file path
};

Table& table() {
  static Table instance;
  return instance;
}

// A forked child shares the parent's open lock files; it must take locks of its own.
void forgetAfterFork() {
  Table& all = table();
  for (auto& [path, shared] : all.mutexes) ::close(shared.fd);
  new (&all) Table();  // the parent's mutex state may be mid-update; start afresh
}

std::once_flag forkHandler;

std::string escapeName(std::string_view name) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '.' ||
        byte == '-' || byte == '_') {
      escaped.push_back(c);
    } else {
      escaped += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  // "." and ".." must not name folders.
  if (escaped == "." || escaped == "..") escaped = "%2E" + escaped.substr(1);
  return escaped;
}

// The lock file of `name`; empty when no image is set.
std::string lockPath(std::wstring_view name, std::string* folder) {
  const std::string state = machine::stateFolder();
  if (state.empty()) return {};
  std::string space = "session-" + std::to_string(machine::machineConfig().sessionId);
  if (name.starts_with(L"Global\\")) {
    space = "global";
    name.remove_prefix(7);
  } else if (name.starts_with(L"Local\\")) {
    name.remove_prefix(6);
  }
  *folder = state + "/mutex/" + space;
  return *folder + "/" + escapeName(wideToUtf8(name));
}

int openMutex(std::wstring_view name, bool create, bool* existed, std::string* key) {
  if (name.empty()) return ERROR_INVALID_NAME;
  std::string folder;
  const std::string path = lockPath(name, &folder);
  if (path.empty()) return ERROR_ACCESS_DENIED;
  std::call_once(forkHandler, [] { ::pthread_atfork(nullptr, nullptr, forgetAfterFork); });
  Table& all = table();
  std::lock_guard lock(all.mutex);
  auto found = all.mutexes.find(path);
  if (found != all.mutexes.end()) {
    ++found->second.handles;
    if (existed != nullptr) *existed = true;
    *key = path;
    return ERROR_SUCCESS;
  }
  int fd = -1;
  bool wasThere = true;
  if (create) {
    const std::string state = machine::stateFolder();
    ::mkdir(state.c_str(), 0755);
    ::mkdir((state + "/mutex").c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) wasThere = false;
  }
  if (fd < 0) fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return !create && errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  all.mutexes[path] = Shared{fd, 1, 0, 0};
  if (existed != nullptr) *existed = wasThere;
  *key = path;
  return ERROR_SUCCESS;
}

// Tries the cross-process lock once. Returns Acquired, Abandoned, Timeout (held elsewhere)
// or Failed.
WaitResult tryLock(Shared* shared) {
  if (::flock(shared->fd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK || errno == EINTR ? WaitResult::Timeout : WaitResult::Failed;
  }
  char previous[32];
  const ssize_t got = ::pread(shared->fd, previous, sizeof previous, 0);
  const std::string mark = std::to_string(::getpid());
  if (::ftruncate(shared->fd, 0) != 0 ||
      ::pwrite(shared->fd, mark.data(), mark.size(), 0) != static_cast<ssize_t>(mark.size())) {
    ::flock(shared->fd, LOCK_UN);
    return WaitResult::Failed;
  }
  return got > 0 ? WaitResult::Abandoned : WaitResult::Acquired;
}

}  // namespace

uint32_t waitStatus(WaitResult result) {
  switch (result) {
    case WaitResult::Acquired:
      return WAIT_OBJECT_0;
    case WaitResult::Abandoned:
      return WAIT_ABANDONED;
    case WaitResult::Timeout:
      return WAIT_TIMEOUT;
    case WaitResult::Failed:
      break;
  }
  return WAIT_FAILED;
}

NamedMutex::NamedMutex(std::string key) : key_(std::move(key)) {}

int NamedMutex::create(std::wstring_view name, std::unique_ptr<NamedMutex>* out, bool* existed) {
  out->reset();
  if (existed != nullptr) *existed = false;
  std::string key;
  const int status = openMutex(name, true, existed, &key);
  if (status == ERROR_SUCCESS) out->reset(new NamedMutex(std::move(key)));
  return status;
}

int NamedMutex::open(std::wstring_view name, std::unique_ptr<NamedMutex>* out) {
  out->reset();
  std::string key;
  const int status = openMutex(name, false, nullptr, &key);
  if (status == ERROR_SUCCESS) out->reset(new NamedMutex(std::move(key)));
  return status;
}

NamedMutex::~NamedMutex() {
  Table& all = table();
  std::lock_guard lock(all.mutex);
  auto found = all.mutexes.find(key_);
  if (found == all.mutexes.end() || --found->second.handles > 0) return;
  // The lock goes with the descriptor; an owner's mark stays, so the next owner sees the
  // mutex abandoned.
  ::close(found->second.fd);
  all.mutexes.erase(found);
  all.released.notify_all();
}

WaitResult NamedMutex::wait(uint32_t timeoutMs) {
  const pid_t self = ::gettid();
  const bool forever = timeoutMs == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  Table& all = table();
  std::unique_lock lock(all.mutex);
  for (;;) {
    auto found = all.mutexes.find(key_);
    if (found == all.mutexes.end()) return WaitResult::Failed;
    Shared& shared = found->second;
    if (shared.owner == self) {
      ++shared.count;
      return WaitResult::Acquired;
    }
    Clock::time_point nextLook = forever ? Clock::now() + kPollInterval : deadline;
    if (shared.owner == 0) {
      const WaitResult result = tryLock(&shared);
      if (result != WaitResult::Timeout) {
        if (result != WaitResult::Failed) {
          shared.owner = self;
          shared.count = 1;
        }
        return result;
      }
      nextLook = std::min(Clock::now() + kPollInterval, forever ? Clock::time_point::max() : deadline);
    }
    if (!forever && Clock::now() >= deadline) return WaitResult::Timeout;
    all.released.wait_until(lock, nextLook);
  }
}

int NamedMutex::release() {
  Table& all = table();
  std::lock_guard lock(all.mutex);
  auto found = all.mutexes.find(key_);
  if (found == all.mutexes.end() || found->second.owner != ::gettid()) return ERROR_NOT_OWNER;
  Shared& shared = found->second;
  if (--shared.count > 0) return ERROR_SUCCESS;
  shared.owner = 0;
  // An empty file tells the next owner the mutex was released, not abandoned.
  const bool cleared = ::ftruncate(shared.fd, 0) == 0;
  ::flock(shared.fd, LOCK_UN);
  all.released.notify_all();
  return cleared ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace winplat
