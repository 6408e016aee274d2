#include "logging/win/BinaryLock.h"

#include "platform/win/NamedMutex.h"
#include "platform/win/WinErrors.h"

namespace vesk {
inline namespace win {

BinaryLock::BinaryLock() = default;
BinaryLock::~BinaryLock() = default;

bool BinaryLock::create(const std::wstring& name) {
  if (mutex_) return true;
  if (winplat::NamedMutex::create(name, &mutex_) != winplat::ERROR_SUCCESS) {
    // A mutex another user created may refuse creation but still be opened for waiting; an
    // open that fails too leaves mutex_ empty, which the result says.
    (void)winplat::NamedMutex::open(name, &mutex_);
  }
  return mutex_ != nullptr;
}

bool BinaryLock::wait() {
  if (!mutex_) return false;
  const winplat::WaitResult result = mutex_->wait(kWaitLimitMilliseconds);
  return result == winplat::WaitResult::Acquired || result == winplat::WaitResult::Abandoned;
}

bool BinaryLock::release() {
  return mutex_ && mutex_->release() == winplat::ERROR_SUCCESS;
}

}  // namespace win
}  // namespace vesk
