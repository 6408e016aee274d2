#include "macapp/app/ConsoleUserHome.h"

#include <optional>

#include "platform/mac/EffectiveUser.h"
#include "platform/mac/MacUsers.h"

namespace {

std::string withoutTrailingSeparators(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string processUserHome() {
  const std::optional<macplat::UserInfo> self = macplat::userById(macplat::geteuid());
  return withoutTrailingSeparators(self && self->home && !self->home->empty() ? *self->home : "/var/root");
}

std::string consoleUserHome() {
  if (const std::optional<macplat::ConsoleUser> console = macplat::consoleUser()) {
    const std::optional<macplat::UserInfo> user = macplat::userByName(console->name);
    if (user && user->home && !user->home->empty()) return withoutTrailingSeparators(*user->home);
  }
  return processUserHome();
}
