#include "platform/win/NamedMutex.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/image/MachineConfig.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"

namespace winplat {
namespace {

using Clock = std::chrono::steady_clock;

// A holder that dies releases nothing and so wakes nobody: a waiter on another process's
// lock looks again this often, which bounds how late it sees a holder gone that way.
constexpr auto kDeadHolderLook = std::chrono::milliseconds(50);

// The start of the lock file, mapped by every process that has the mutex open. The holder's
// process id stays in `holder` while it holds the lock, so that the next owner can tell a
// mutex that was released from one whose holder died. `releases` counts releases: a waiter
// sleeps on it (a futex) until it moves.
struct FileState {
  char holder[32];
  std::atomic<uint32_t> releases;
  std::atomic<uint32_t> waiters;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);
constexpr off_t kFileSize = 4096;
static_assert(sizeof(FileState) <= kFileSize);

struct Shared {
  int fd = -1;
  FileState* state = nullptr;
  int handles = 0;
  pid_t owner = 0;  // thread id of the owning thread of this process
  unsigned count = 0;
};

void wakeWaiters(FileState* state) {
  state->releases.fetch_add(1, std::memory_order_release);
  if (state->waiters.load(std::memory_order_acquire) > 0) {
    ::syscall(SYS_futex, &state->releases, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
  }
}

void closeShared(Shared* shared) {
  ::munmap(shared->state, kFileSize);
  ::close(shared->fd);
}

struct Table {
  std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, Shared> mutexes;  // by lock file path
};

Table& table() {
  static Table instance;
  return instance;
}

// The calling thread's id, asked of the kernel once per thread.
thread_local pid_t threadId = 0;

// A forked child shares the parent's open lock files; it must take locks of its own.
void forgetAfterFork() {
  threadId = 0;  // the child's one thread has an id of its own
  Table& all = table();
  for (auto& [path, shared] : all.mutexes) closeShared(&shared);
  new (&all) Table();  // the parent's mutex state may be mid-update; start afresh
}

std::once_flag forkHandler;

pid_t currentThread() {
  std::call_once(forkHandler, [] { ::pthread_atfork(nullptr, nullptr, forgetAfterFork); });
  if (threadId == 0) threadId = ::gettid();
  return threadId;
}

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
  // Growing the file keeps what it holds; it never shrinks while others have it mapped.
  void* mapped = MAP_FAILED;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_size >= kFileSize || ::ftruncate(fd, kFileSize) == 0)) {
    mapped = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (mapped == MAP_FAILED) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  all.mutexes[path] = Shared{fd, static_cast<FileState*>(mapped), 1, 0, 0};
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
  char* holder = shared->state->holder;
  const bool abandoned = holder[0] != '\0';
  const std::string mark = std::to_string(::getpid());
  std::memset(holder, 0, sizeof shared->state->holder);
  std::memcpy(holder, mark.data(), std::min(mark.size(), sizeof shared->state->holder - 1));
  return abandoned ? WaitResult::Abandoned : WaitResult::Acquired;
}

// Sleeps until the count of releases moves from `seen`, or `until` passes.
void sleepOnReleases(FileState* state, uint32_t seen, Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now());
  if (left.count() <= 0) return;
  struct timespec timeout {};
  timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
  timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
  ::syscall(SYS_futex, &state->releases, FUTEX_WAIT, seen, &timeout, nullptr, 0);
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
  Shared& shared = found->second;
  ::close(shared.fd);
  if (shared.owner != 0) wakeWaiters(shared.state);
  ::munmap(shared.state, kFileSize);
  all.mutexes.erase(found);
  all.released.notify_all();
}

WaitResult NamedMutex::wait(uint32_t timeoutMs) {
  const pid_t self = currentThread();
  const bool forever = timeoutMs == INFINITE;
  const Clock::time_point deadline =
      forever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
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
    if (shared.owner != 0) {
      // Another thread of this process holds it: its release() wakes this one.
      if (forever) {
        all.released.wait(lock);
      } else if (all.released.wait_until(lock, deadline) == std::cv_status::timeout && shared.owner != 0) {
        return WaitResult::Timeout;
      }
      continue;
    }
    FileState* state = shared.state;
    const uint32_t seen = state->releases.load(std::memory_order_acquire);
    const WaitResult result = tryLock(&shared);
    if (result != WaitResult::Timeout) {
      if (result != WaitResult::Failed) {
        shared.owner = self;
        shared.count = 1;
      }
      return result;
    }
    if (Clock::now() >= deadline) return WaitResult::Timeout;
    // Another process holds it. The mapping lives while this handle does.
    state->waiters.fetch_add(1, std::memory_order_acq_rel);
    lock.unlock();
    sleepOnReleases(state, seen, std::min(deadline, Clock::now() + kDeadHolderLook));
    state->waiters.fetch_sub(1, std::memory_order_acq_rel);
    lock.lock();
  }
}

int NamedMutex::release() {
  Table& all = table();
  std::lock_guard lock(all.mutex);
  auto found = all.mutexes.find(key_);
  if (found == all.mutexes.end() || found->second.owner != currentThread()) return ERROR_NOT_OWNER;
  Shared& shared = found->second;
  if (--shared.count > 0) return ERROR_SUCCESS;
  shared.owner = 0;
  // No mark tells the next owner the mutex was released, not abandoned.
  std::memset(shared.state->holder, 0, sizeof shared.state->holder);
  const bool unlocked = ::flock(shared.fd, LOCK_UN) == 0;
  wakeWaiters(shared.state);
  all.released.notify_all();
  return unlocked ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace winplat
