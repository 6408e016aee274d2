// The cross-process lock of the Windows log target: one named mutex, named by the log's file
// name (without folder) in the caller's session, so that targets in different folders with
// the same file name share it. A holder that dies abandons it, which counts as taken.
//
// The wait is bounded: any process of the session can create and hold the mutex, and an
// elevated cleaner must not hang on it; a record whose wait fails is dropped. Ownership is per
// thread and recursive: a second wait on the owning thread does not block, and every
// successful wait is matched by one release.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace winplat {
class NamedMutex;
}

namespace vesk {
inline namespace win {

class BinaryLock {
 public:
  static constexpr std::uint32_t kWaitLimitMilliseconds = 3000;

  BinaryLock();
  ~BinaryLock();
  BinaryLock(const BinaryLock&) = delete;
  BinaryLock& operator=(const BinaryLock&) = delete;

  // Creates (or opens) the mutex `name` when no handle is held; true when one is held.
  bool create(const std::wstring& name);
  bool hasHandle() const { return mutex_ != nullptr; }
  // True when taken (an abandoned mutex included) within the wait limit.
  bool wait();
  bool release();

 private:
  std::unique_ptr<winplat::NamedMutex> mutex_;
};

}  // namespace win
}  // namespace vesk
