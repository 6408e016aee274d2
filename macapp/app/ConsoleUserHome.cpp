#include "macapp/app/ConsoleUserHome.h"

#include <optional>

#include "platform/mac/EffectiveUser.h"
#include "platform/mac/MacUsers.h"
#include "platform/mac/ProtectedFolders.h"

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

std::optional<std::string> consoleUserHomeRefusal() {
  const std::optional<macplat::ConsoleUser> console = macplat::consoleUser();
  if (!console) return std::nullopt;
  const std::optional<macplat::UserInfo> user = macplat::userByName(console->name);
  if (!user || !user->home || user->home->empty()) return std::nullopt;
  const char* reason = nullptr;
  switch (macplat::homeRefusal(*user->home, console->uid)) {
    case macplat::HomeRefusal::None: return std::nullopt;
    case macplat::HomeRefusal::NotPlain: reason = "is not a plain absolute path"; break;
    case macplat::HomeRefusal::ProtectedOrAbove:
      reason = "is the root, a system or shared folder, or a folder above one";
      break;
    case macplat::HomeRefusal::RootsHome: reason = "is root's home"; break;
    case macplat::HomeRefusal::BelowSystemFolder: reason = "lies below a system folder"; break;
  }
  return "console user " + console->name + ": home \"" + *user->home + "\" " + reason;
}
