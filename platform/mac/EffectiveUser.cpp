#include "platform/mac/EffectiveUser.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/image/Journal.h"
#include "platform/image/MachineConfig.h"

namespace macplat {
namespace {

struct EffectiveUserState {
  std::mutex mutex;
  // Unset until first used after a reset, so that an image made after the reset still
  // decides the starting user.
  std::optional<uid_t> current;
  std::vector<uid_t> history;
  // Remaining scripted failures per target uid; negative: every call fails.
  std::map<uid_t, int> failures;
};

[[nodiscard]] EffectiveUserState& state() {
  static EffectiveUserState instance;
  return instance;
}

// A copy started through the authorization service (Authorization.h) runs as root whatever
// machine.conf says; the service tells it through the environment.
[[nodiscard]] uid_t startingEuid() {
  const char* elevated = std::getenv("MACHINE_EUID");
  if (elevated != nullptr && std::string_view(elevated) == "0") return 0;
  return machine::machineConfig().startingEuid;
}

[[nodiscard]] uid_t currentLocked(EffectiveUserState& s) {
  if (!s.current) s.current = startingEuid();
  return *s.current;
}

// Consumes one scripted failure for `uid`; true when this call must fail.
[[nodiscard]] bool takeFailureLocked(EffectiveUserState& s, uid_t uid) {
  auto found = s.failures.find(uid);
  if (found == s.failures.end()) return false;
  if (found->second > 0 && --found->second == 0) s.failures.erase(found);
  return true;
}

}  // namespace

uid_t geteuid() {
  EffectiveUserState& s = state();
  std::lock_guard lock(s.mutex);
  return currentLocked(s);
}

int seteuid(uid_t uid) {
  EffectiveUserState& s = state();
  std::lock_guard lock(s.mutex);
  if (takeFailureLocked(s, uid)) {
    errno = EPERM;
    return -1;
  }
  const uid_t from = currentLocked(s);
  if (!machine::journal("seteuid", std::to_string(from) + " -> " + std::to_string(uid))) {
    errno = EIO;
    return -1;
  }
  s.current = uid;
  s.history.push_back(uid);
  return 0;
}

std::vector<uid_t> euidHistory() {
  EffectiveUserState& s = state();
  std::lock_guard lock(s.mutex);
  return s.history;
}

void failSeteuidTo(uid_t uid, int count) {
  EffectiveUserState& s = state();
  std::lock_guard lock(s.mutex);
  if (count == 0) {
    s.failures.erase(uid);
  } else {
    s.failures[uid] = count;
  }
}

void resetEffectiveUser() {
  EffectiveUserState& s = state();
  std::lock_guard lock(s.mutex);
  s.current.reset();
  s.history.clear();
  s.failures.clear();
}

}  // namespace macplat
