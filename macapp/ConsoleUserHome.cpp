/*
 * Picks a home folder from the console user, then the effective user, then a fixed root path.
 */
#include "macapp/ConsoleUserHome.h"

#include <optional>

#include "platform/mac/EffectiveUser.h"
#include "platform/mac/MacUsers.h"

std::string consoleUserHome() {
  std::optional<std::string> home;
  if (const std::optional<macplat::ConsoleUser> console = macplat::consoleUser()) {
    if (const std::optional<macplat::UserInfo> user = macplat::userByName(console->name)) home = user->home;
  }
  if (!home || home->empty()) {
    if (const std::optional<macplat::UserInfo> self = macplat::userById(macplat::geteuid())) home = self->home;
  }
  // Trailing separators are trimmed down to one character: "/Users/u//" becomes "/Users/u", and
  // "/" stays.
  std::string folder = home && !home->empty() ? *home : "/var/root";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}
