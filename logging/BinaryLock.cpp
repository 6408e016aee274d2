#include "logging/BinaryLock.h"

#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <ctime>
#include <optional>

#include "platform/image/MachineFs.h"

namespace vesk {

namespace {

// The fourth argument of semctl(), which the caller must declare.
union SemaphoreArgument {
  int value;
  struct semid_ds* status;
  unsigned short* values;
};

constexpr unsigned short kShares = 0;
constexpr unsigned short kLock = 1;
// A set that its last holder removes while another process joins it is created anew; a few
// rounds cover any realistic interleaving.
constexpr int kJoinAttempts = 5;
constexpr int kFinalizeAttempts = 100;

struct timespec monotonicNow() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

struct timespec deadlineAfter(int seconds) {
  struct timespec deadline = monotonicNow();
  deadline.tv_sec += seconds;
  return deadline;
}

// Time left until `deadline`; nullopt once it has passed.
std::optional<struct timespec> remainingUntil(const struct timespec& deadline) {
  const struct timespec now = monotonicNow();
  struct timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
  if (left.tv_nsec < 0) {
    left.tv_nsec += 1000000000L;
    left.tv_sec -= 1;
  }
  if (left.tv_sec < 0 || (left.tv_sec == 0 && left.tv_nsec == 0)) return std::nullopt;
  return left;
}

bool semaphoreOperation(int setId, struct sembuf* operations, size_t count) {
  for (;;) {
    if (::semop(setId, operations, count) == 0) return true;
    if (errno != EINTR) return false;
  }
}

enum class Join { Joined, Vanished, Failed };

// Waits until the creator of the set has made its first operation (the initialisation), then
// takes a share.
Join joinExisting(int setId) {
  const struct timespec deadline = deadlineAfter(BinaryLock::kWaitLimitSeconds);
  for (;;) {
    struct semid_ds status;
    SemaphoreArgument argument;
    argument.status = &status;
    if (::semctl(setId, 0, IPC_STAT, argument) != 0) {
      return errno == EIDRM || errno == EINVAL ? Join::Vanished : Join::Failed;
    }
    // An ftok key can collide with an unrelated set: never touch one of another shape.
    if (status.sem_nsems != 2) return Join::Failed;
    if (status.sem_otime != 0) break;
    if (!remainingUntil(deadline)) return Join::Failed;
    const struct timespec pause{0, 1000000L};
    ::nanosleep(&pause, nullptr);
  }
  struct sembuf share{kShares, 1, 0};
  if (semaphoreOperation(setId, &share, 1)) return Join::Joined;
  return errno == EIDRM || errno == EINVAL ? Join::Vanished : Join::Failed;
}

// Gives up one share of the set and removes the set when it was the last; false when a step
// failed.
bool leaveSet(int setId) {
  // Each attempt is one atomic operation, so two holders leaving at once cannot both believe
  // they were last, nor both believe the other was.
  for (int attempt = 0; attempt < kFinalizeAttempts; ++attempt) {
    struct sembuf leaveOthersBehind[2] = {{kShares, -2, IPC_NOWAIT}, {kShares, 1, IPC_NOWAIT}};
    if (semaphoreOperation(setId, leaveOthersBehind, 2)) return true;
    if (errno != EAGAIN) return false;
    struct sembuf leaveLast[2] = {{kShares, -1, IPC_NOWAIT}, {kShares, 0, IPC_NOWAIT}};
    if (semaphoreOperation(setId, leaveLast, 2)) {
      SemaphoreArgument unused{};
      return ::semctl(setId, 0, IPC_RMID, unused) == 0;
    }
    if (errno != EAGAIN) return false;
    // The count changed between the two tries, or it is 0 already (then no share is ours).
    SemaphoreArgument unused{};
    if (::semctl(setId, kShares, GETVAL, unused) == 0) return false;
  }
  return false;
}

}  // namespace

BinaryLock::~BinaryLock() {
  if (semaphoreSetId_ >= 0) finalize();
}

bool BinaryLock::create(std::string path, int projectId) {
  if (semaphoreSetId_ >= 0) return true;
  key_t key;
  {
    const std::optional<machine::HostFile> file = machine::openForHost(path);
    if (!file) return false;
    key = ::ftok(file->hostPath().c_str(), projectId);
  }
  if (key == static_cast<key_t>(-1)) return false;
  for (int attempt = 0; attempt < kJoinAttempts; ++attempt) {
    const int created = ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666);
    if (created >= 0) {
      // Only the process whose call made the set initialises it: lock free and one share in
      // one operation, whose time stamp tells joiners that the set is ready. No undo: the
      // lock must stay free, and the share is given back by finalize() only.
      struct sembuf initialise[2] = {{kLock, 1, 0}, {kShares, 1, 0}};
      if (!semaphoreOperation(created, initialise, 2)) {
        SemaphoreArgument unused{};
        ::semctl(created, 0, IPC_RMID, unused);
        return false;
      }
      semaphoreSetId_ = created;
      return true;
    }
    if (errno != EEXIST) return false;
    const int existing = ::semget(key, 0, 0);
    if (existing < 0) {
      if (errno == ENOENT) continue;  // removed by its last holder meanwhile
      return false;
    }
    switch (joinExisting(existing)) {
      case Join::Joined:
        semaphoreSetId_ = existing;
        return true;
      case Join::Vanished:
        continue;
      case Join::Failed:
        return false;
    }
  }
  return false;
}

bool BinaryLock::wait() {
  if (semaphoreSetId_ < 0) return false;
  // Undo on exit: a writer that dies holding the lock gives it back. A free lock is taken
  // without reading the clock; only a taken one starts the bounded wait.
  if (signal()) return true;
  if (errno != EAGAIN) return false;
  struct sembuf take{kLock, -1, SEM_UNDO};
  const struct timespec deadline = deadlineAfter(kWaitLimitSeconds);
  for (;;) {
    const std::optional<struct timespec> left = remainingUntil(deadline);
    if (!left) return false;
    if (::semtimedop(semaphoreSetId_, &take, 1, &*left) == 0) {
      held_ = true;
      return true;
    }
    if (errno != EINTR) return false;
  }
}

bool BinaryLock::release() {
  if (semaphoreSetId_ < 0 || !held_.exchange(false)) return false;
  struct sembuf give{kLock, 1, SEM_UNDO};
  if (semaphoreOperation(semaphoreSetId_, &give, 1)) return true;
  // Not raised, so still ours: nobody else can have taken it meanwhile.
  held_ = true;
  return false;
}

bool BinaryLock::signal() {
  if (semaphoreSetId_ < 0) return false;
  struct sembuf takeNow{kLock, -1, SEM_UNDO | IPC_NOWAIT};
  if (!semaphoreOperation(semaphoreSetId_, &takeNow, 1)) return false;
  held_ = true;
  return true;
}

bool BinaryLock::finalize() {
  if (semaphoreSetId_ < 0) return true;
  // A lock left taken would keep every other holder waiting until this process ends.
  const bool released = !held_ || release();
  const int setId = semaphoreSetId_;
  semaphoreSetId_ = -1;
  held_ = false;
  return leaveSet(setId) && released;
}

int BinaryLock::getReferenceCount() const {
  if (semaphoreSetId_ < 0) return -1;
  SemaphoreArgument unused{};
  return ::semctl(semaphoreSetId_, kShares, GETVAL, unused);
}

}  // namespace vesk
