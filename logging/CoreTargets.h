// The registration half of both builds' logging core (LoggingCore.h), which differ only in
// the identifier text: the target lists, registration and unregistration, and the clean-up
// of a target that is destroyed while listed. `Core` is the build's LoggingCore singleton,
// derived from this class.
//
// No lock: see LoggingCore.h.
#pragma once

#include "logging/TargetRegistry.h"

namespace vesk {

template <typename Core, typename Target, typename Identifier>
class CoreTargets {
 public:
  // Runs the target's onRegisterTarget() (every time, also for a listed target); when that
  // succeeds, lists the target under its identifier (once) and returns true. The target's
  // reference count goes up only when it is newly listed. A null target or a refusal gives
  // false and lists nothing.
  bool registerTarget(Target* target) { return targets_.add(target); }
  // Takes the target off the list that holds it (the list of its identifier, or, when its
  // identifier changed since it was registered, the list it is in); when its reference
  // count reaches 0 the result is its onUnregisterTarget(), else true. True when the
  // target is in no list and its identifier is not registered; false for a null target or
  // one that is not in the list of its registered identifier.
  bool unregisterTarget(Target* target) { return targets_.remove(target); }

  CoreTargets(const CoreTargets&) = delete;
  CoreTargets& operator=(const CoreTargets&) = delete;

 protected:
  CoreTargets() { alive_ = true; }
  ~CoreTargets() {
    alive_ = false;
    targets_.clear();
  }

  // Takes a target that is being destroyed off every list of the singleton, without calling
  // it back. A target destroyed after the singleton at process exit (a static one) finds it
  // gone and reaches into no dead map.
  static void forgetTarget(Target* target) {
    if (alive_) static_cast<CoreTargets*>(Core::getInstance())->targets_.forget(target);
  }

  TargetRegistry<Target, Identifier> targets_;

 private:
  static inline bool alive_ = false;
};

}  // namespace vesk
