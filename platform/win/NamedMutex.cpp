#include "platform/win/NamedMutex.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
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
#include <map>
#include <mutex>

#include "platform/image/MachineConfig.h"
#include "platform/image/MachineImage.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"

namespace winplat {
namespace {

using Clock = std::chrono::steady_clock;

// A holder that dies releases nothing and so wakes nobody: a sleeping waiter looks whether
// the owner still has the mutex open after sleeping this long without a release.
constexpr auto kDeadHolderLook = std::chrono::milliseconds(50);
// How long a waiter spins on the owner word before it sleeps. Holders keep the mutex for a
// few microseconds (a log record's file work), so most waits end here, and the holder's
// release then needs no wake call.
constexpr auto kSpinTime = std::chrono::microseconds(50);

// The owner word's bit that tells a release to wake the waiters sleeping on the word.
constexpr uint32_t kSleepers = 0x80000000u;
constexpr uint32_t kOwnerBits = ~kSleepers;

// The start of the mutex file, mapped by every process that has the mutex open.
struct FileState {
  // 0 when free, else the owning process's id, with kSleepers while a waiter sleeps on it.
  std::atomic<uint32_t> owner;
  // Set when a holder let the mutex go without releasing it (its last handle closed, or it
  // died and a process that reuses its id opened the mutex): the next owner takes it as
  // abandoned.
  std::atomic<uint32_t> abandoned;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);
constexpr off_t kFileSize = 4096;
static_assert(sizeof(FileState) <= kFileSize);

struct Shared {
  int fd = -1;
  FileState* state = nullptr;
  int handles = 0;
  uint32_t owner = 0;  // thread id of the owning thread of this process
  unsigned count = 0;
};

void closeShared(Shared* shared) {
  ::munmap(shared->state, kFileSize);
  ::close(shared->fd);
}

struct Table {
  std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, Shared> mutexes;  // by lock file path
  // This process's id, the owner word's value while a thread of it owns a mutex. Made anew
  // with the table in a forked child.
  const uint32_t process = static_cast<uint32_t>(::getpid());
};

[[nodiscard]] Table& table() {
  static Table instance;
  return instance;
}

// A forked child shares the parent's open mutex files and their liveness locks; it must
// open the files anew and lock its own byte.
void forgetAfterFork() {
  Table& all = table();
  for (auto& [path, shared] : all.mutexes) closeShared(&shared);
  new (&all) Table();  // the parent's mutex state may be mid-update; start afresh
}

std::once_flag forkHandler;

void watchForks() {
  std::call_once(forkHandler, [] { ::pthread_atfork(nullptr, nullptr, forgetAfterFork); });
}

// The lock on the byte of `pid` past the mapped state: held by each process that has the
// mutex open, on its own byte, for as long as it has.
[[nodiscard]] struct flock livenessByte(uint32_t pid) {
  struct flock byte {};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = kFileSize + static_cast<off_t>(pid);
  byte.l_len = 1;
  return byte;
}

// Whether process `pid` still has the mutex file open: its byte is locked.
[[nodiscard]] bool stillOpenIn(int fd, uint32_t pid) {
  struct flock byte = livenessByte(pid);
  if (::fcntl(fd, F_OFD_GETLK, &byte) != 0) return true;  // cannot tell: keep waiting
  return byte.l_type != F_UNLCK;
}

void wakeSleepers(FileState* state) {
  ::syscall(SYS_futex, &state->owner, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Frees the owner word, waking the waiters that sleep on it.
void releaseWord(FileState* state) {
  if ((state->owner.exchange(0, std::memory_order_acq_rel) & kSleepers) != 0) wakeSleepers(state);
}

// What a take that just succeeded reports: abandoned when the last holder let the mutex go
// without releasing it.
[[nodiscard]] WaitResult taken(FileState* state) {
  const bool abandoned = state->abandoned.load(std::memory_order_relaxed) != 0 &&
                         state->abandoned.exchange(0, std::memory_order_acq_rel) != 0;
  return abandoned ? WaitResult::Abandoned : WaitResult::Acquired;
}

// Takes the owner word for process `self` when it is free. Timeout when it is owned.
[[nodiscard]] WaitResult tryTake(FileState* state, uint32_t self) {
  uint32_t free = 0;
  if (!state->owner.compare_exchange_strong(free, self, std::memory_order_acq_rel,
                                            std::memory_order_relaxed)) {
    return WaitResult::Timeout;
  }
  return taken(state);
}

void relaxCpu() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Takes the owner word if it is free or frees within the spin time, and before `until`.
[[nodiscard]] WaitResult takeSoon(FileState* state, uint32_t self, Clock::time_point until) {
  WaitResult result = tryTake(state, self);
  if (result != WaitResult::Timeout) return result;
  const Clock::time_point spinEnd = std::min(until, Clock::now() + kSpinTime);
  for (unsigned round = 1;; ++round) {
    relaxCpu();
    if ((state->owner.load(std::memory_order_relaxed) & kOwnerBits) == 0 &&
        (result = tryTake(state, self)) != WaitResult::Timeout) {
      return result;
    }
    if (round % 64 == 0 && Clock::now() >= spinEnd) return WaitResult::Timeout;
  }
}

// Takes the owner word from a process that no longer has the mutex open: it died holding
// it. Abandoned when taken, Timeout when the owner is still there.
[[nodiscard]] WaitResult takeFromGoneOwner(const Shared& shared, uint32_t self) {
  uint32_t seen = shared.state->owner.load(std::memory_order_acquire);
  const uint32_t owner = seen & kOwnerBits;
  if (owner == 0 || owner == self || stillOpenIn(shared.fd, owner)) return WaitResult::Timeout;
  // Sleepers stay marked, so that this process's release wakes them.
  if (!shared.state->owner.compare_exchange_strong(seen, self | (seen & kSleepers),
                                                   std::memory_order_acq_rel, std::memory_order_relaxed)) {
    return WaitResult::Timeout;
  }
  shared.state->abandoned.store(0, std::memory_order_relaxed);
  return WaitResult::Abandoned;
}

// A process that reuses the id of one that died holding the mutex finds its own id in the
// owner word when it opens the mutex, and frees the word for the next owner, as abandoned.
void freeFromDeadNamesake(FileState* state, uint32_t self) {
  uint32_t seen = state->owner.load(std::memory_order_acquire);
  if ((seen & kOwnerBits) != self) return;
  state->abandoned.store(1, std::memory_order_relaxed);
  if (state->owner.compare_exchange_strong(seen, 0, std::memory_order_acq_rel, std::memory_order_relaxed) &&
      (seen & kSleepers) != 0) {
    wakeSleepers(state);
  }
}

// Sleeps on the owner word until it changes or `until` passes. False when the time ran out
// (the owner may have died without releasing).
[[nodiscard]] bool sleepOnWord(FileState* state, Clock::time_point until) {
  uint32_t seen = state->owner.load(std::memory_order_acquire);
  if ((seen & kOwnerBits) == 0) return true;
  if ((seen & kSleepers) == 0 &&
      !state->owner.compare_exchange_strong(seen, seen | kSleepers, std::memory_order_acq_rel)) {
    return true;  // it changed meanwhile
  }
  seen |= kSleepers;
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now());
  if (left.count() <= 0) return false;
  struct timespec timeout {};
  timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
  timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
  if (::syscall(SYS_futex, &state->owner, FUTEX_WAIT, seen, &timeout, nullptr, 0) == 0) return true;
  return errno != ETIMEDOUT;
}

[[nodiscard]] std::string escapeName(std::string_view name) {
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
[[nodiscard]] std::string lockPath(std::wstring_view name, std::string* folder) {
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

[[nodiscard]] int openMutex(std::wstring_view name, bool create, bool* existed, std::string* key) {
  if (name.empty()) return ERROR_INVALID_NAME;
  std::string folder;
  const std::string path = lockPath(name, &folder);
  if (path.empty()) return ERROR_ACCESS_DENIED;
  watchForks();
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
  struct flock ownByte = livenessByte(all.process);
  if (mapped != MAP_FAILED && ::fcntl(fd, F_OFD_SETLK, &ownByte) != 0) {
    ::munmap(mapped, kFileSize);
    mapped = MAP_FAILED;
  }
  if (mapped == MAP_FAILED) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  auto* state = static_cast<FileState*>(mapped);
  freeFromDeadNamesake(state, all.process);
  all.mutexes[path] = Shared{fd, state, 1, 0, 0};
  if (existed != nullptr) *existed = wasThere;
  *key = path;
  return ERROR_SUCCESS;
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
  Shared& shared = found->second;
  if (shared.owner != 0) {
    shared.state->abandoned.store(1, std::memory_order_relaxed);
    releaseWord(shared.state);
  }
  closeShared(&shared);  // drops this process's liveness lock
  all.mutexes.erase(found);
  all.released.notify_all();
}

WaitResult NamedMutex::wait(uint32_t timeoutMs) {
  const uint32_t self = currentThreadId();
  const bool forever = timeoutMs == INFINITE;
  const Clock::time_point deadline =
      forever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
  Table& all = table();
  std::unique_lock lock(all.mutex);
  bool sleptOut = false;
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
    // The spin runs without the table's lock, which every named mutex of the process shares:
    // the mapping lives while this handle does, and one thread at most wins the owner word.
    FileState* state = shared.state;
    lock.unlock();
    WaitResult result = takeSoon(state, all.process, deadline);
    lock.lock();
    // Held elsewhere past a sleep or past the time allowed: the holder may be dead.
    const bool outOfTime = Clock::now() >= deadline;
    if (result == WaitResult::Timeout && (sleptOut || outOfTime)) result = takeFromGoneOwner(shared, all.process);
    if (result != WaitResult::Timeout) {
      shared.owner = self;
      shared.count = 1;
      return result;
    }
    if (outOfTime) return WaitResult::Timeout;
    // Another process holds it. The mapping lives while this handle does.
    lock.unlock();
    sleptOut = !sleepOnWord(state, std::min(deadline, Clock::now() + kDeadHolderLook));
    lock.lock();
  }
}

int NamedMutex::release() {
  Table& all = table();
  std::lock_guard lock(all.mutex);
  auto found = all.mutexes.find(key_);
  if (found == all.mutexes.end() || found->second.owner != currentThreadId()) return ERROR_NOT_OWNER;
  Shared& shared = found->second;
  if (--shared.count > 0) return ERROR_SUCCESS;
  shared.owner = 0;
  releaseWord(shared.state);
  all.released.notify_all();
  return ERROR_SUCCESS;
}

}  // namespace winplat
