// Named mutexes shared by the processes of one machine image, as the target's kernel objects.
//
// A mutex is the file "<image>/.machine/mutex/<namespace>/<name>", where the namespace is
// "global" for names starting "Global\" and "session-<id>" otherwise (the session of
// machine.conf's session_id; a "Local\" prefix is dropped). Names are compared exactly, as
// the target compares object names. Every process that has the mutex open maps the start of
// the file, which holds the process id of the owner (0 when free): a take and a release are
// one atomic change of that word each, without a system call, when nobody waits. A waiter
// in another process first spins briefly, then sleeps in the kernel on the word (a futex)
// until a holder releases or its time runs out.
//
// A holder that dies releases nothing: each process that has the mutex open holds a lock on
// one byte of the file at its own process id (an open-file-description lock, which the kernel
// drops when the process dies), so a waiter that has slept 50 ms, or whose time ran out,
// finds the owner's byte unlocked and takes the mutex as abandoned, which counts as taken.
//
// Within a process ownership is per thread and recursive: the owning thread may wait again
// without blocking and must release as often. Closing the last handle while a thread still
// owns the mutex releases it, and the next owner sees it abandoned. A mutex file, once
// created, stays in the image: open() finds a name that any process created before.
//
// Thread safety: every function may be called from any thread; the handles of one mutex may
// be used from different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace winplat {

inline constexpr uint32_t INFINITE = 0xFFFFFFFF;

enum class WaitResult { Acquired, Abandoned, Timeout, Failed };

// The target's wait status of a result: WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT or
// WAIT_FAILED.
[[nodiscard]] uint32_t waitStatus(WaitResult result);

class NamedMutex {
 public:
  // Opens the mutex `name`, creating it when missing. On success stores the handle in *out,
  // sets *existed (when not null) and returns 0. ERROR_INVALID_NAME for an empty name,
  // ERROR_ACCESS_DENIED when the mutex cannot be created or opened (no image included).
  [[nodiscard]] static int create(std::wstring_view name, std::unique_ptr<NamedMutex>* out, bool* existed = nullptr);
  // Opens an existing mutex: ERROR_FILE_NOT_FOUND when none has that name.
  [[nodiscard]] static int open(std::wstring_view name, std::unique_ptr<NamedMutex>* out);

  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Waits at most `timeoutMs` milliseconds (INFINITE: without limit) for ownership.
  [[nodiscard]] WaitResult wait(uint32_t timeoutMs);
  // Gives up one level of ownership. ERROR_NOT_OWNER when the calling thread does not own it.
  [[nodiscard]] int release();

 private:
  explicit NamedMutex(std::string key);
  std::string key_;
};

}  // namespace winplat
