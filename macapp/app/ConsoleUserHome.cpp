#include "macapp/app/ConsoleUserHome.h"

#include <optional>

#include "platform/mac/ConsoleUserVerdict.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/MacUsers.h"

namespace {

std::string withoutTrailingSeparators(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string reasonText(macplat::HomeRefusal refusal, const std::string& user) {
  switch (refusal) {
    case macplat::HomeRefusal::None: break;
    case macplat::HomeRefusal::NotPlain: return "is not a plain absolute path";
    case macplat::HomeRefusal::ProtectedOrAbove:
      return "is the root, a system, shared or mount folder, or a folder above one";
    case macplat::HomeRefusal::AnotherUsersHome: return "is, holds or lies in another user's home";
    case macplat::HomeRefusal::BelowSystemFolder: return "lies below a system folder";
    case macplat::HomeRefusal::LinkOnTheWay: return "has a symbolic link on its way";
    case macplat::HomeRefusal::NotAFolder: return "is not an existing folder";
    case macplat::HomeRefusal::NotTheUsers: return "does not belong to " + user;
  }
  return {};
}

// A home that is missing or someone else's folder leads nowhere else: the run only has to keep
// out of it. Every other refusal names a home that would turn the user's folders onto the
// system's or another user's.
bool onlyKeepsTheRunOut(macplat::HomeRefusal refusal) {
  return refusal == macplat::HomeRefusal::NotAFolder || refusal == macplat::HomeRefusal::NotTheUsers;
}

}  // namespace

ConsoleUserReport consoleUserReport() {
  const macplat::ConsoleUserVerdict& verdict = macplat::consoleUserVerdict();
  if (verdict.usersTableConflict) return {"users table: " + *verdict.usersTableConflict, std::nullopt};
  if (!verdict.user) {
    // The run then works in root's folders as its own, and has no user's folders to go on
    // without: whatever keeps it out of that home keeps it off the machine.
    if (verdict.rootsOtherHomeRefusal == macplat::HomeRefusal::None) return {};
    return {"root (no console user): home \"" + *verdict.rootsOtherHome + "\" " +
                reasonText(verdict.rootsOtherHomeRefusal, "root"),
            std::nullopt};
  }
  const std::string user = "console user " + verdict.user->name;
  if (!verdict.hasHome()) return {std::nullopt, user + ": no home in the users table"};
  if (verdict.homeRefusal == macplat::HomeRefusal::None) return {};
  std::string reason =
      user + ": home \"" + *verdict.user->home + "\" " + reasonText(verdict.homeRefusal, verdict.user->name);
  if (onlyKeepsTheRunOut(verdict.homeRefusal)) return {std::nullopt, std::move(reason)};
  return {std::move(reason), std::nullopt};
}

std::string processUserHome() {
  const std::optional<macplat::UserInfo> self = macplat::userById(macplat::geteuid());
  return withoutTrailingSeparators(self && self->home && !self->home->empty() ? *self->home : "/var/root");
}

std::string consoleUserHome() {
  const macplat::ConsoleUserVerdict& verdict = macplat::consoleUserVerdict();
  return verdict.hasHome() ? withoutTrailingSeparators(*verdict.user->home) : processUserHome();
}

std::optional<std::string> consoleUserFoldersUnusable() { return consoleUserReport().foldersUnusable; }
