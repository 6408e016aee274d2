// The cross-process lock of one log file: a System V semaphore set of two semaphores that
// every process writing the same log file shares, keyed by the file's path (ftok) and a
// project number.
//
//   semaphore 0: how many lock objects, in all processes, hold the set (no undo on exit: a
//                process that ends without finalize() leaves its share counted);
//   semaphore 1: the lock itself, 1 free, 0 taken (undo on exit: a writer that dies holding
//                it gives it back).
//
// The set has mode 0666 so that processes of every user share it; any user can therefore
// hold or zero the lock, which is why wait() gives up after kWaitLimitSeconds instead of
// blocking forever (the caller drops its record).
//
// Not re-entrant (a thread that waits twice without releasing times out). One object may be
// shared by the threads of a process (a log target is): each wait() and release() is one
// semaphore operation, so threads exclude each other as processes do.
#pragma once

#include <atomic>
#include <string>

namespace vesk {

class BinaryLock {
 public:
  // How long wait() blocks for a taken lock, and create() for a set that another process is
  // still initialising.
  static constexpr int kWaitLimitSeconds = 3;

  BinaryLock() = default;
  BinaryLock(const BinaryLock&) = delete;
  BinaryLock& operator=(const BinaryLock&) = delete;
  // Does what finalize() does when the object still holds a set.
  ~BinaryLock();

  // Joins the set for the machine path `path` (which must exist) and `projectId`, creating
  // and initialising it (lock free) when no process has it. True when the object holds a set
  // afterwards; a lock that holds one already returns true and joins nothing. A set that was
  // removed by its last holder while this call joined it is created anew.
  bool create(std::string path, int projectId);
  // Takes the lock, waiting up to kWaitLimitSeconds; true when taken.
  bool wait();
  // Gives back the lock that this object took (wait() or signal()); true unless the system
  // call fails. False, changing nothing, when this object does not hold the lock: a release
  // without a take would raise the lock above free and let two writers hold it at once.
  bool release();
  // Try-lock: takes the lock only when it is free at once; true when taken. (Named after the
  // original interface; it does not give anything back.)
  bool signal();
  // Gives back the lock when this object holds it, then gives up this object's share of the
  // set and removes the set when no share is left. True when no step failed; the object
  // holds no set afterwards in every case.
  bool finalize();
  // -1 while holding no set, else the number of shares (semaphore 0).
  int getReferenceCount() const;

 private:
  int semaphoreSetId_ = -1;
  // This object took the lock and has not given it back. Shared by the threads that use the
  // object: release() clears it before raising the semaphore, because another thread may
  // take the lock the instant it is raised and set it again.
  std::atomic<bool> held_ = false;
};

}  // namespace vesk
