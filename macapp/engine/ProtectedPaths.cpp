#include "macapp/engine/ProtectedPaths.h"

#include <algorithm>
#include <optional>

#include "macapp/engine/LexicalPath.h"
#include "platform/image/CaseFold.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/MacUsers.h"

namespace krvt {
namespace {

constexpr std::string_view kSystemFolders[] = {
    "/Library", "/Developer", "/System", "/", "/Applications", "/Applications/Utilities", "/Users", "/Volumes",
};

bool isSystemFolder(std::string_view path) {
  return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                     [&](std::string_view folder) { return machine::foldedEqual(path, folder); });
}

// "/Users/<name>": where the Mac keeps every home folder and the shared folder.
bool isDirectlyInUsers(std::string_view normalizedPath) {
  const std::vector<std::string> components = pathComponents(normalizedPath);
  return components.size() == 2 && machine::foldedEqual(components[0], "Users");
}

std::optional<std::string> homeOf(uid_t uid) {
  const std::optional<macplat::UserInfo> user = macplat::userById(uid);
  if (!user || !user->home) return std::nullopt;
  return user->home;
}

}  // namespace

ProtectedPaths::ProtectedPaths() {
  for (std::string_view folder : kSystemFolders) protectWithAncestors(folder);
  std::vector<uid_t> users{0, macplat::geteuid()};
  if (const std::optional<macplat::ConsoleUser> console = macplat::consoleUser()) {
    users.push_back(console->uid);
  }
  for (uid_t uid : users) {
    if (const std::optional<std::string> home = homeOf(uid)) protectWithAncestors(*home);
  }
}

void ProtectedPaths::protectWithAncestors(std::string_view folder) {
  if (!isAbsolutePath(folder)) return;
  std::string current = normalizePath(folder);
  for (;;) {
    const bool known = std::any_of(folders_.begin(), folders_.end(), [&](const std::string& kept) {
      return machine::foldedEqual(kept, current);
    });
    if (!known) folders_.push_back(current);
    if (current == "/") return;
    current = parentPath(current);
  }
}

ProtectedPaths::Verdict ProtectedPaths::check(std::string_view path) const {
  if (isSystemFolder(path)) return Verdict::SystemFolder;
  if (!isAbsolutePath(path)) return Verdict::Protected;
  const std::string normalized = normalizePath(path);
  if (isSystemFolder(normalized)) return Verdict::SystemFolder;
  if (isDirectlyInUsers(normalized)) return Verdict::Protected;
  const bool listed = std::any_of(folders_.begin(), folders_.end(), [&](const std::string& folder) {
    return machine::foldedEqual(folder, normalized);
  });
  return listed ? Verdict::Protected : Verdict::Removable;
}

}  // namespace krvt
