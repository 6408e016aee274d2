#include "utils/app/SwitchToLoginUser.h"

namespace VESKUtils {
namespace {

// Recursive: a lookup made under the switch may itself ask for a folder that needs it.
std::recursive_mutex& switchToLoginUserCriticalSection() {
  static std::recursive_mutex SwitchToLoginUserCriticalSection;
  return SwitchToLoginUserCriticalSection;
}

}  // namespace

// The lock is taken before the console user is looked up and the switch is made (members
// are built in declaration order), and released after the switch back.
SwitchToLoginUser::SwitchToLoginUser() : lock_(switchToLoginUserCriticalSection()) {}

SwitchToLoginUser::~SwitchToLoginUser() = default;

}  // namespace VESKUtils
