#include "platform/mac/ProtectedFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/image/MachineConfig.h"
#include "platform/image/MachineFs.h"

namespace macplat {
namespace {

// The system's own folders, the Mac's and those of its Unix layer: all they hold is the
// system's, so no user's home lies in them.
constexpr std::string_view kSystemFolders[] = {
    "/bin",
    "/cores",
    "/dev",
    "/Developer",
    "/etc",
    "/Library",
    "/private",
    "/sbin",
    "/System",
    "/tmp",
    "/usr",
    "/usr/local",
    "/var",
};

// The other top-level folders, which hold the homes, the other disks and other makers'
// software, and the local-domain folders of the folder tokens.
constexpr std::string_view kSharedFolders[] = {
    "/Applications",
    "/Applications/Utilities",
    "/Library/Application Support",
    "/Library/Application Support/Korvo",
    "/Library/ColorSync/Profiles",
    "/Library/Fonts",
    "/Library/Internet Plug-Ins",
    "/Library/ScriptingAdditions",
    "/Network",
    "/opt",
    "/Users",
    "/Users/Shared",
    "/Volumes",
};

// On the Mac "/etc", "/tmp" and "/var" are links into "/private": "/private/var/root" is root's
// home as much as "/var/root" is.
constexpr std::string_view kPrivateFolders[] = {"/private/etc", "/private/tmp", "/private/var"};

// A home folder itself ("") and the folders of the user-domain folder tokens below it.
constexpr std::string_view kProtectedBelowHome[] = {
    "",
    "/Applications",
    "/Library",
    "/Library/Application Support",
    "/Library/Internet Plug-Ins",
    "/Library/Preferences",
};

std::string foldedCase(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char character) {
    return static_cast<char>(std::tolower(character));
  });
  return folded;
}

// "/" followed by the components joined with "/", case folded, the folders of kPrivateFolders
// in their short spelling; nullopt for a path that is not absolute or that climbs with "..".
std::optional<std::string> normalizedFolder(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string normalized;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") return std::nullopt;
    if (!component.empty() && component != ".") {
      normalized += '/';
      normalized += component;
    }
    start = end + 1;
  }
  if (normalized.empty()) return std::string("/");
  normalized = foldedCase(normalized);
  for (std::string_view privateFolder : kPrivateFolders) {
    if (normalized.compare(0, privateFolder.size(), privateFolder) == 0 &&
        (normalized.size() == privateFolder.size() || normalized[privateFolder.size()] == '/')) {
      return normalized.substr(std::string_view("/private").size());
    }
  }
  return normalized;
}

// True when `folder` (normalised) lies below `above` (normalised, not "/").
bool liesBelow(const std::string& folder, const std::string& above) {
  return folder.size() > above.size() && folder.compare(0, above.size(), above) == 0 && folder[above.size()] == '/';
}

// True when `test` holds for a folder of either list, given in normalised form.
template <typename Test>
bool anySystemOrSharedFolder(const Test& test) {
  for (const std::span<const std::string_view> list : {std::span(kSystemFolders), std::span(kSharedFolders)}) {
    for (std::string_view listed : list) {
      if (test(foldedCase(listed))) return true;
    }
  }
  return false;
}

// Every folder directly below /Volumes is the top of a mounted disk, as "/" is of this one.
bool isDiskTop(const std::string& folder) {
  const std::string volumesPrefix = "/volumes/";
  return folder.rfind(volumesPrefix, 0) == 0 && folder.find('/', volumesPrefix.size()) == std::string::npos;
}

bool isBelowHome(const std::string& folder, const std::string& home) {
  for (std::string_view suffix : kProtectedBelowHome) {
    if (folder == home + foldedCase(suffix)) return true;
  }
  return false;
}

// The homes that `folder` (normalised) may be or lie in: those of machine.conf's users, and
// the folder directly below /Users on the way to it, listed in machine.conf or not.
std::vector<std::string> homesAround(const std::string& folder) {
  std::vector<std::string> homes;
  for (const machine::UserEntry& user : machine::machineConfig().users) {
    if (!user.home) continue;
    if (std::optional<std::string> home = normalizedFolder(*user.home); home && *home != "/") {
      homes.push_back(*home);
    }
  }
  const std::string usersPrefix = "/users/";
  if (folder.rfind(usersPrefix, 0) == 0) {
    const size_t nameEnd = folder.find('/', usersPrefix.size());
    homes.push_back(folder.substr(0, nameEnd));
  }
  return homes;
}

}  // namespace

bool isProtectedFolder(std::string_view machinePath) {
  const std::optional<std::string> folder = normalizedFolder(machinePath);
  if (!folder || *folder == "/" || isDiskTop(*folder)) return true;
  if (anySystemOrSharedFolder([&folder](const std::string& listed) { return listed == *folder; })) return true;
  const std::vector<std::string> homes = homesAround(*folder);
  return std::any_of(homes.begin(), homes.end(),
                     [&folder](const std::string& home) { return isBelowHome(*folder, home); });
}

HomeRefusal homeRefusal(std::string_view machinePath, uid_t user) {
  const std::optional<std::string> home = normalizedFolder(machinePath);
  if (!home) return HomeRefusal::NotPlain;
  const auto isOrHolds = [&home](const std::string& listed) { return listed == *home || liesBelow(listed, *home); };
  if (*home == "/" || isDiskTop(*home) || anySystemOrSharedFolder(isOrHolds)) return HomeRefusal::ProtectedOrAbove;
  if (const machine::UserEntry* root = machine::machineConfig().userById(0); root != nullptr && root->home) {
    if (normalizedFolder(*root->home) == home) return user == 0 ? HomeRefusal::None : HomeRefusal::RootsHome;
  }
  for (std::string_view listed : kSystemFolders) {
    if (liesBelow(*home, foldedCase(listed))) return HomeRefusal::BelowSystemFolder;
  }
  return HomeRefusal::None;
}

bool mayRemoveBelowFolder(std::string_view machinePath) {
  const std::optional<std::string> folder = normalizedFolder(machinePath);
  if (!folder || *folder == "/") return false;
  const std::vector<std::string> homes = homesAround(*folder);
  if (std::find(homes.begin(), homes.end(), *folder) != homes.end()) return false;
  struct stat entry {};
  if (machine::lstat(machinePath, &entry, machine::noFollow()) == 0) return !S_ISLNK(entry.st_mode);
  return errno != ELOOP;
}

}  // namespace macplat
