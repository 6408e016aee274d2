#include "platform/mac/ConsoleUserVerdict.h"

#include <list>
#include <mutex>

#include "platform/image/MachineConfig.h"

namespace macplat {
namespace {

struct Verdicts {
  std::mutex mutex;
  // The configuration the current verdict was judged from. Configurations are never freed, so
  // a later one never shares an address with an earlier one.
  const machine::MachineConfig* judgedFrom = nullptr;
  // Every verdict handed out, kept for the life of the process: callers hold references.
  std::list<ConsoleUserVerdict> handedOut;
};

Verdicts& verdicts() {
  static Verdicts instance;
  return instance;
}

ConsoleUserVerdict judge() {
  ConsoleUserVerdict verdict;
  verdict.usersTableConflict = usersTableConflict();
  verdict.user = consoleUser();
  if (verdict.usersTableConflict) return verdict;
  if (verdict.hasHome()) {
    verdict.homeRefusal = homeRefusal(*verdict.user->home, verdict.user->uid);
  } else if (!verdict.user) {
    if (const std::optional<UserInfo> root = userById(0);
        root && root->home && !root->home->empty() && !isRootsOwnHome(*root->home)) {
      verdict.rootsOtherHome = root->home;
      verdict.rootsOtherHomeRefusal = homeRefusal(*root->home, 0);
    }
  }
  return verdict;
}

}  // namespace

const ConsoleUserVerdict& consoleUserVerdict() {
  Verdicts& state = verdicts();
  const machine::MachineConfig* config = &machine::machineConfig();
  std::lock_guard lock(state.mutex);
  if (state.handedOut.empty() || state.judgedFrom != config) {
    state.handedOut.push_back(judge());
    state.judgedFrom = config;
  }
  return state.handedOut.back();
}

}  // namespace macplat
