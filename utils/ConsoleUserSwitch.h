// Switching the process's (simulated) effective user to the console user around a lookup in
// that user's folders, and back. Used as it is by the library build, which takes no lock
// (its callers make these lookups from one thread at a time), and under a process-wide lock
// by the application's SwitchToLoginUser.
//
// A switch to a user who is already the effective user is not made. Without a console user
// nothing is switched. The console user is the one of the run's verdict
// (macplat::consoleUserVerdict), and that user's folders are looked up only where the verdict
// lets a cleaner running as root work in them (a users table that tells its users apart, and a
// home that is that user's own folder, reached without a link, and no system or other user's
// folder): otherwise, a user without a home included, the object counts as refused, whether or
// not a switch was needed, and nothing is switched. Not copyable; one object per scope.
#pragma once

#include <sys/types.h>

namespace VESKUtils {

class ConsoleUserSwitch {
 public:
  ConsoleUserSwitch();
  // Switches back when restore() has not (a failure there cannot be reported any more; it is
  // logged through the library's fallback routes).
  ~ConsoleUserSwitch();
  ConsoleUserSwitch(const ConsoleUserSwitch&) = delete;
  ConsoleUserSwitch& operator=(const ConsoleUserSwitch&) = delete;

  // True when the console user's folders must not be looked up (see above, errno EPERM), or
  // when a switch was needed and the system refused it: the process still runs as the
  // original user, whose folders are not the ones asked for.
  bool refused() const { return refused_; }
  // Switches back to the saved user. True when nothing was switched or the switch back
  // succeeded; false when it failed.
  bool restore();
  // The saved effective user id, -1 when nothing is switched.
  int savedEffectiveUserId() const { return savedEffectiveUserId_; }
  // errno of the last failed switch, 0 when none failed.
  int lastError() const { return lastError_; }

 private:
  int savedEffectiveUserId_ = -1;
  bool refused_ = false;
  int lastError_ = 0;
};

}  // namespace VESKUtils
