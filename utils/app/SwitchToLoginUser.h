// A scoped switch of the process's effective user to the console user, for lookups in that
// user's folders (application build, target veskutils_app).
//
// Construction takes the process-wide recursive lock "SwitchToLoginUserCriticalSection"
// (held until destruction, so that no other thread sees or makes a switch meanwhile), looks
// up the console user and, when that user's id differs from the effective user id, saves
// the effective user id and switches. Without a console user nothing is switched and
// lookups run as the current user.
//
// The effective user is the simulated one of platform/mac/EffectiveUser.h. A switch that the
// system refuses, or a switch back that fails, must not let a lookup go on as the wrong
// user: refused() and restore() report them. Not copyable; one object per scope.
#pragma once

#include <mutex>

#include "utils/ConsoleUserSwitch.h"

namespace VESKUtils {

class SwitchToLoginUser {
 public:
  SwitchToLoginUser();
  // Switches back when an id was saved and restore() has not done it, then releases the lock.
  ~SwitchToLoginUser();
  SwitchToLoginUser(const SwitchToLoginUser&) = delete;
  SwitchToLoginUser& operator=(const SwitchToLoginUser&) = delete;

  // True when the console user differs from the effective user but the switch failed.
  bool refused() const { return switch_.refused(); }
  // Switches back now when an id was saved. False when the switch back failed: the process
  // then still runs as the console user, and the caller must not report success.
  bool restore() { return switch_.restore(); }
  // The saved effective user id, -1 when nothing was switched (or it was switched back).
  int savedEffectiveUserId() const { return switch_.savedEffectiveUserId(); }
  // errno of the last failed switch, 0 when none failed.
  int lastError() const { return switch_.lastError(); }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  ConsoleUserSwitch switch_;
};

}  // namespace VESKUtils
