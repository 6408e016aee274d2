#include "platform/mac/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/image/Journal.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/mac/DiskNames.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/MacUsers.h"
#include "platform/mac/ProtectedFolders.h"
#include "platform/path/LexicalPath.h"

namespace macplat {
namespace {

struct FolderEntry {
  short domain;
  OSType kind;
  // Local domain: the machine path. User domain: the path below the home ("" is the home).
  std::string_view path;
};

constexpr FolderEntry kFolders[] = {
    {kLocalDomain, fourCharCode("asup"), "/Library/Application Support"},
    {kLocalDomain, fourCharCode("apps"), "/Applications"},
    {kLocalDomain, fourCharCode("sdat"), "/Users/Shared"},
    {kLocalDomain, fourCharCode("uti\xC4"), "/Applications/Utilities"},
    {kLocalDomain, fourCharCode("font"), "/Library/Fonts"},
    {kLocalDomain, fourCharCode("dlib"), "/Library"},
    {kLocalDomain, fourCharCode("\xC4scr"), "/Library/ScriptingAdditions"},
    {kLocalDomain, fourCharCode("\xC4net"), "/Library/Internet Plug-Ins"},
    {kLocalDomain, fourCharCode("prof"), "/Library/ColorSync/Profiles"},
    {kLocalDomain, fourCharCode("pref"), "/Library/Preferences"},
    {kLocalDomain, fourCharCode("logs"), "/Library/Logs"},
    {kLocalDomain, fourCharCode("temp"), "/private/tmp"},
    {kLocalDomain, fourCharCode("cusr"), "/Users"},
    {kUserDomain, fourCharCode("cusr"), ""},
    {kUserDomain, fourCharCode("asup"), "Library/Application Support"},
    {kUserDomain, fourCharCode("dlib"), "Library"},
    {kUserDomain, fourCharCode("pref"), "Library/Preferences"},
    {kUserDomain, fourCharCode("apps"), "Applications"},
    {kUserDomain, fourCharCode("\xC4net"), "Library/Internet Plug-Ins"},
    {kUserDomain, fourCharCode("logs"), "Library/Logs"},
    {kUserDomain, fourCharCode("docs"), "Documents"},
    {kUserDomain, fourCharCode("desk"), "Desktop"},
    {kUserDomain, fourCharCode("down"), "Downloads"},
    {kUserDomain, fourCharCode("font"), "Library/Fonts"},
};

struct ScriptedFailure {
  OSErr error;
  int remaining;  // negative: every lookup fails
};

struct FailureTable {
  std::mutex mutex;
  std::map<std::pair<short, OSType>, ScriptedFailure> failures;
};

[[nodiscard]] FailureTable& failureTable() {
  static FailureTable instance;
  return instance;
}

[[nodiscard]] std::optional<OSErr> takeScriptedFailure(short domain, OSType kind) {
  FailureTable& table = failureTable();
  std::lock_guard lock(table.mutex);
  auto found = table.failures.find({domain, kind});
  if (found == table.failures.end()) return std::nullopt;
  const OSErr error = found->second.error;
  if (found->second.remaining > 0 && --found->second.remaining == 0) table.failures.erase(found);
  return error;
}

[[nodiscard]] const FolderEntry* findEntry(short domain, OSType kind) {
  for (const FolderEntry& entry : kFolders) {
    if (entry.domain == domain && entry.kind == kind) return &entry;
  }
  return nullptr;
}

// The home of the effective user without trailing separators; nullopt when the user or its
// home is unknown, or the home is not an absolute path.
[[nodiscard]] std::optional<std::string> homeOfEffectiveUser() {
  const std::optional<UserInfo> user = userById(macplat::geteuid());
  if (!user || !user->home || user->home->empty() || user->home->front() != '/') {
    return std::nullopt;
  }
  std::string home = *user->home;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

[[nodiscard]] bool isFolderReachedWithoutLinks(const std::string& path) {
  struct stat status {};
  return machine::lstat(path, &status, machine::noFollow()) == 0 && S_ISDIR(status.st_mode);
}

[[nodiscard]] OSErr errorOf(int error) { return (error == ENOENT || error == ENOTDIR) ? kFnfErr : kIoErr; }

// The folders of `path` that do not exist yet, the outermost first.
[[nodiscard]] std::vector<std::string> missingFolders(std::string path, const machine::Resolve& how) {
  std::vector<std::string> missing;
  while (path != "/" && !machine::lexists(path, how)) {
    missing.insert(missing.begin(), path);
    path = lexical::parentPath(path);
  }
  return missing;
}

// Gives a created folder to the effective user. A host process that is not root cannot give
// a file away; the ownership the target machine would have set is then journaled instead.
[[nodiscard]] OSErr giveToUser(const std::string& path, const UserInfo& owner, const machine::Resolve& how) {
  if (machine::lchown(path, owner.uid, owner.gid, how) == 0) return kNoErr;
  if (errno != EPERM || ::geteuid() == 0) return kIoErr;
  const std::string detail =
      std::to_string(owner.uid) + ":" + std::to_string(owner.gid) + " " + path;
  return machine::journal("chown", detail) ? kNoErr : kIoErr;
}

// True when `folder` is `home` or lies above it, each name compared as the disk compares names.
bool isSameOrAbove(std::string_view folder, std::string_view home) {
  const std::vector<std::string> above = lexical::pathComponents(lexical::normalizePath(folder));
  const std::vector<std::string> below = lexical::pathComponents(lexical::normalizePath(home));
  return above.size() <= below.size() &&
         std::equal(above.begin(), above.end(), below.begin(),
                    [](const std::string& a, const std::string& b) { return sameDiskName(a, b); });
}

// The folders that hold homes are the system's: "/Users" and its Shared folder, and every
// folder that is or holds a home of the users table. A process running as root that made one
// would own it, and would have made a missing home a step nearer.
bool holdsHomes(const std::string& folder) {
  for (std::string_view users : {"/Users", "/Users/Shared"}) {
    if (isSameOrAbove(folder, users)) return true;
  }
  const std::vector<machine::UserEntry>& users = machine::machineConfig().users;
  return std::any_of(users.begin(), users.end(), [&folder](const machine::UserEntry& user) {
    return user.home && isSameOrAbove(folder, *user.home);
  });
}

// Makes `path` and its missing parents, owned by the effective user, under the rules `how`.
[[nodiscard]] OSErr createFolders(const std::string& path, const machine::Resolve& how) {
  const std::optional<UserInfo> owner = userById(macplat::geteuid());
  if (!owner) return kIoErr;
  const std::vector<std::string> missing = missingFolders(path, how);
  if (std::any_of(missing.begin(), missing.end(), holdsHomes)) return kFnfErr;
  if (machine::mkdirs(path, 0755, how) != 0) return errorOf(errno);
  for (const std::string& folder : missing) {
    const OSErr status = giveToUser(folder, *owner, how);
    if (status != kNoErr) return status;
  }
  return kNoErr;
}

}  // namespace

OSErr findFolder(short domain, OSType kind, bool create, std::string* path) {
  if (path == nullptr) return kParamErr;
  if (std::optional<OSErr> failure = takeScriptedFailure(domain, kind)) return *failure;
  const FolderEntry* entry = findEntry(domain, kind);
  if (entry == nullptr) return kParamErr;
  if (!machine::imageRoot()) return kFnfErr;

  std::string found;
  // The process runs as root for real whatever user it plays, so a folder it makes in a home
  // must not be made where a link the user planted there leads.
  machine::Resolve creation = machine::follow();
  if (domain == kUserDomain) {
    std::optional<std::string> home = homeOfEffectiveUser();
    if (!home) return kFnfErr;
    // Links on the way to root's own home are the system's ("/var" is one on the Mac). Any
    // other home, one the users table gives root elsewhere included, is reached without a link:
    // whoever may write a folder on its way may put one in its place once the run has judged
    // the home, and the folders made there as root would then land where the link leads.
    const bool rootsHome = macplat::geteuid() == 0 && isRootsOwnHome(*home);
    // Folders are made in a home, never the home itself or a folder above it.
    if (!(rootsHome ? machine::isDirectory(*home) : isFolderReachedWithoutLinks(*home))) return kFnfErr;
    found = entry->path.empty() ? *home : machine::joinPath(*home, entry->path);
    creation = machine::noFollow(rootsHome ? *home : std::string());
  } else {
    found = std::string(entry->path);
  }

  if (create) {
    const OSErr status = createFolders(found, creation);
    if (status != kNoErr) return status;
  } else {
    struct stat info {};
    if (machine::stat(found, &info) != 0) return errorOf(errno);
    if (!S_ISDIR(info.st_mode)) return kFnfErr;
  }
  *path = std::move(found);
  return kNoErr;
}

void failFolderLookup(short domain, OSType kind, OSErr error, int count) {
  FailureTable& table = failureTable();
  std::lock_guard lock(table.mutex);
  if (count == 0) {
    table.failures.erase({domain, kind});
  } else {
    table.failures[{domain, kind}] = ScriptedFailure{error, count};
  }
}

void clearFolderFailures() {
  FailureTable& table = failureTable();
  std::lock_guard lock(table.mutex);
  table.failures.clear();
}

}  // namespace macplat
