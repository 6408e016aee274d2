#include "platform/mac/ProtectedFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/image/MachineConfig.h"
#include "platform/image/MachineFs.h"
#include "platform/mac/DiskNames.h"
#include "platform/path/LexicalPath.h"

namespace macplat {
namespace {

// The system's own folders, the Mac's and those of its Unix layer: all they hold is the
// system's, so no user's home lies in them.
constexpr std::string_view kSystemFolders[] = {
    "/.vol",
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

// The other top-level folders, which hold the homes and other makers' software, and the
// local-domain folders of the folder tokens.
constexpr std::string_view kSharedFolders[] = {
    "/Applications",
    "/Applications/Utilities",
    "/Library/Application Support",
    "/Library/Application Support/Korvo",
    "/Library/ColorSync/Profiles",
    "/Library/Fonts",
    "/Library/Internet Plug-Ins",
    "/Library/ScriptingAdditions",
    "/opt",
    "/Users",
    "/Users/Shared",
};

// The folders the system mounts other disks and network shares in: every folder directly in
// one is the top of a mounted disk or share, as "/" is of this one.
constexpr std::string_view kMountFolders[] = {"/home", "/net", "/Network", "/Volumes"};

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

// "/" followed by the components joined with "/", each in the form the disk compares names
// in (diskNameKey); nullopt for a path that is not absolute, that climbs with "..", or that
// has a component the disk would take for nothing, "." or "..".
std::optional<std::string> foldedPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string folded;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    start = end + 1;
    if (component == "..") return std::nullopt;
    if (component.empty() || component == ".") continue;
    const std::string key = diskNameKey(component);
    if (key.empty() || key == "." || key == "..") return std::nullopt;
    folded += '/';
    folded += key;
  }
  if (folded.empty()) return std::string("/");
  return folded;
}

// The folders of a fixed list in the form `form` gives them; each list is made once.
template <typename Form>
std::vector<std::string> listInForm(std::span<const std::string_view> list, const Form& form) {
  std::vector<std::string> folders;
  for (std::string_view listed : list) folders.push_back(*form(listed));
  return folders;
}

// Every path judged is compared with these.
const std::vector<std::string>& privateFolders() {
  static const std::vector<std::string> folders = listInForm(kPrivateFolders, foldedPath);
  return folders;
}

// foldedPath, with the folders of kPrivateFolders in their short spelling.
std::optional<std::string> normalizedFolder(std::string_view path) {
  std::optional<std::string> normalized = foldedPath(path);
  if (!normalized) return std::nullopt;
  for (const std::string& privateFolder : privateFolders()) {
    if (normalized->compare(0, privateFolder.size(), privateFolder) == 0 &&
        (normalized->size() == privateFolder.size() || (*normalized)[privateFolder.size()] == '/')) {
      return normalized->substr(std::string_view("/private").size());
    }
  }
  return normalized;
}

const std::vector<std::string>& systemFolders() {
  static const std::vector<std::string> folders = listInForm(kSystemFolders, normalizedFolder);
  return folders;
}

const std::vector<std::string>& sharedFolders() {
  static const std::vector<std::string> folders = listInForm(kSharedFolders, normalizedFolder);
  return folders;
}

const std::vector<std::string>& mountFolders() {
  static const std::vector<std::string> folders = listInForm(kMountFolders, normalizedFolder);
  return folders;
}

const std::vector<std::string>& protectedBelowHome() {
  static const std::vector<std::string> suffixes = [] {
    std::vector<std::string> normalized;
    for (std::string_view suffix : kProtectedBelowHome) {
      normalized.push_back(suffix.empty() ? std::string() : *normalizedFolder(suffix));
    }
    return normalized;
  }();
  return suffixes;
}

// True when `folder` (normalised) lies below `above` (normalised, not "/").
bool liesBelow(const std::string& folder, const std::string& above) {
  return folder.size() > above.size() && folder.compare(0, above.size(), above) == 0 && folder[above.size()] == '/';
}

// True when `test` holds for a listed system, shared or mount folder, in normalised form.
template <typename Test>
bool anyListedFolder(const Test& test) {
  for (const std::vector<std::string>* list : {&systemFolders(), &sharedFolders(), &mountFolders()}) {
    if (std::any_of(list->begin(), list->end(), test)) return true;
  }
  return false;
}

// The top of a mounted disk or share: a folder directly in a mount folder.
bool isMountTop(const std::string& folder) {
  return std::any_of(mountFolders().begin(), mountFolders().end(), [&folder](const std::string& mounts) {
    return liesBelow(folder, mounts) && folder.find('/', mounts.size() + 1) == std::string::npos;
  });
}

bool isBelowHome(const std::string& folder, const std::string& home) {
  const std::vector<std::string>& suffixes = protectedBelowHome();
  return std::any_of(suffixes.begin(), suffixes.end(),
                     [&](const std::string& suffix) { return folder == home + suffix; });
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
  static const std::string usersPrefix = *normalizedFolder("/Users") + "/";
  if (folder.rfind(usersPrefix, 0) == 0) {
    const size_t nameEnd = folder.find('/', usersPrefix.size());
    homes.push_back(folder.substr(0, nameEnd));
  }
  return homes;
}

// Who a folder is on the disk, whatever path reaches it.
struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

// The folder at `path` and every folder above it up to the image's top, by identity, reached
// as a look-up of the path reaches them (links followed); empty when the folder cannot be
// opened.
std::vector<FolderId> folderChain(std::string_view path) {
  struct stat top {};
  if (machine::stat("/", &top) != 0) return {};
  const FolderId imageTop{top.st_dev, top.st_ino};
  std::vector<FolderId> chain;
  int fd = machine::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd >= 0) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) break;
    const FolderId id{status.st_dev, status.st_ino};
    // A folder met twice is the host's top, which the image's top lies in.
    if (id == imageTop || std::find(chain.begin(), chain.end(), id) != chain.end()) break;
    chain.push_back(id);
    const int parent = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = parent;
  }
  if (fd >= 0) ::close(fd);
  return chain;
}

// True when `home` (normalised) is, holds or lies in the home of an entry of the users table
// with another uid than `user`, by their paths. The root is no user's home in this sense: it
// holds every home, and is refused on its own.
bool isAroundAnotherUsersHome(const std::string& home, uid_t user) {
  for (const machine::UserEntry& entry : machine::machineConfig().users) {
    if (entry.uid == user || !entry.home) continue;
    const std::optional<std::string> other = normalizedFolder(*entry.home);
    if (!other || *other == "/") continue;
    if (*other == home || liesBelow(*other, home) || liesBelow(home, *other)) return true;
  }
  return false;
}

// "/var/root" in normalised form.
const std::string& rootsOwnHome() {
  static const std::string home = *normalizedFolder("/var/root");
  return home;
}

// The same by the folders themselves: another user's home reached through a link, or spelled
// another way, is still that user's. `homeChain` is folderChain of the home judged.
bool isAroundAnotherUsersHomeOnDisk(const std::vector<FolderId>& homeChain, uid_t user) {
  for (const machine::UserEntry& entry : machine::machineConfig().users) {
    if (entry.uid == user || !entry.home) continue;
    const std::vector<FolderId> other = folderChain(*entry.home);
    if (other.empty()) continue;
    if (std::find(homeChain.begin(), homeChain.end(), other.front()) != homeChain.end() ||
        std::find(other.begin(), other.end(), homeChain.front()) != other.end()) {
      return true;
    }
  }
  return false;
}

// The home where it really is: every component an entry of its own (no link anywhere on the
// way), the last a folder that belongs to `user`.
HomeRefusal onDiskRefusal(std::string_view machinePath, uid_t user) {
  const std::string path = lexical::normalizePath(machinePath);
  struct stat status {};
  if (machine::lstat(path, &status, machine::noFollow()) != 0) {
    return errno == ELOOP ? HomeRefusal::LinkOnTheWay : HomeRefusal::NotAFolder;
  }
  if (S_ISLNK(status.st_mode)) return HomeRefusal::LinkOnTheWay;
  if (!S_ISDIR(status.st_mode)) return HomeRefusal::NotAFolder;
  const std::vector<FolderId> chain = folderChain(path);
  if (chain.empty()) return HomeRefusal::NotAFolder;
  if (isAroundAnotherUsersHomeOnDisk(chain, user)) return HomeRefusal::AnotherUsersHome;
  if (status.st_uid != user) return HomeRefusal::NotTheUsers;
  return HomeRefusal::None;
}

}  // namespace

bool isProtectedFolder(std::string_view machinePath) {
  const std::optional<std::string> folder = normalizedFolder(machinePath);
  if (!folder || *folder == "/" || isMountTop(*folder)) return true;
  if (anyListedFolder([&folder](const std::string& listed) { return listed == *folder; })) return true;
  const std::vector<std::string> homes = homesAround(*folder);
  return std::any_of(homes.begin(), homes.end(),
                     [&folder](const std::string& home) { return isBelowHome(*folder, home); });
}

HomeRefusal homeRefusal(std::string_view machinePath, uid_t user) {
  const std::optional<std::string> home = normalizedFolder(machinePath);
  if (!home) return HomeRefusal::NotPlain;
  const auto isOrHolds = [&home](const std::string& listed) { return listed == *home || liesBelow(listed, *home); };
  if (*home == "/" || isMountTop(*home) || anyListedFolder(isOrHolds)) return HomeRefusal::ProtectedOrAbove;
  if (isAroundAnotherUsersHome(*home, user)) return HomeRefusal::AnotherUsersHome;
  const std::vector<std::string>& system = systemFolders();
  // Root's own home lies below a system folder; any other home the users table names for root
  // is judged as a user's, so that it cannot turn root's folders onto a system folder.
  if (!(user == 0 && *home == rootsOwnHome()) &&
      std::any_of(system.begin(), system.end(), [&home](const std::string& listed) { return liesBelow(*home, listed); })) {
    return HomeRefusal::BelowSystemFolder;
  }
  return onDiskRefusal(machinePath, user);
}

bool isRootsOwnHome(std::string_view machinePath) { return normalizedFolder(machinePath) == rootsOwnHome(); }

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
