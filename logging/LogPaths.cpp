#include "logging/LogPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "logging/LogFiles.h"
#include "platform/image/MachineFs.h"
#include "platform/mac/ConsoleUserVerdict.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Folders.h"
#include "platform/mac/MacUsers.h"
#include "platform/mac/ProtectedFolders.h"
#include "platform/mac/SystemInfo.h"

namespace vesk {

namespace {

struct HomeFolder {
  std::string path;
  // The user the folders created below the home must belong to; unknown when the effective
  // user is missing from the users table.
  std::optional<uid_t> uid;
  gid_t gid = 0;
};

bool findHomeFolder(HomeFolder& home) {
  const macplat::ConsoleUserVerdict& verdict = macplat::consoleUserVerdict();
  const std::optional<macplat::ConsoleUser>& console = verdict.user;
  // A home the run may not work in is not entered: the log folders made there would make a
  // missing home, or hand someone else's folders to the console user.
  if (console && !verdict.mayWorkInFolders()) return false;
  const uid_t original = macplat::geteuid();
  HomeFolder found;
  if (console && console->uid != original) {
    if (macplat::seteuid(console->uid) != 0) return false;
    const bool lookedUp = getUserFolderPath(found.path);
    // Carrying on as the console user would run the rest of the process with the wrong
    // rights: a refused switch back fails the lookup.
    if (macplat::seteuid(original) != 0) return false;
    if (!lookedUp) return false;
    found.uid = console->uid;
    found.gid = console->gid;
  } else {
    if (!getUserFolderPath(found.path)) return false;
    if (console) {
      found.uid = console->uid;
      found.gid = console->gid;
    } else if (const std::optional<macplat::UserInfo> user = macplat::userById(original)) {
      found.uid = user->uid;
      found.gid = user->gid;
    }
  }
  home = std::move(found);
  return true;
}

// The folder up to which the links on the way to `home` are the system's and are followed:
// root's own home, which the Mac keeps below its link "/var". Any other home is reached without
// a link (none: empty), as the folder lookup reached it: its user may put one in its place once
// the run has judged it.
std::string trustedFolderOf(const std::string& home) {
  return macplat::isRootsOwnHome(home) ? home : std::string();
}

// Makes `path` (below the home) a folder when it is missing, owned by the home's user. The
// user controls the home, so no link below it is followed (nor on the way to it, as
// trustedFolderOf says) and the ownership is set through the descriptor of the folder just made.
bool ensureUserFolder(const std::string& path, const HomeFolder& home) {
  const machine::Resolve below = machine::noFollow(trustedFolderOf(home.path));
  if (machine::mkdir(path, 0700, below) != 0) {
    if (errno != EEXIST) return false;
    struct stat existing;
    return machine::lstat(path, &existing, below) == 0 && S_ISDIR(existing.st_mode);
  }
  if (!home.uid) return true;
  const int fd = machine::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, below);
  if (fd < 0) return false;
  const bool owned = ::fchown(fd, *home.uid, home.gid) == 0;
  ::close(fd);
  return owned;
}

}  // namespace

bool getUserLogFolder(std::string& logFolder, std::string& trustedFolder) {
  HomeFolder home;
  if (!findHomeFolder(home)) return false;
  std::string library = home.path;
  if (!appendPath(library, "Library")) return false;
  std::string logs = library;
  if (!appendPath(logs, "Logs")) return false;
  if (!ensureUserFolder(library, home) || !ensureUserFolder(logs, home)) return false;
  logFolder = std::move(logs);
  trustedFolder = trustedFolderOf(home.path);
  return true;
}

bool getTempPath(std::string& path) {
  std::string trustedFolder;
  return getUserLogFolder(path, trustedFolder);
}

bool getUserFolder(std::string& path) {
  HomeFolder home;
  if (!findHomeFolder(home)) return false;
  path = std::move(home.path);
  return true;
}

bool getUserFolderPath(std::string& path) {
  std::string found;
  if (macplat::findFolder(macplat::kUserDomain, macplat::fourCharCode("cusr"), false, &found) !=
      macplat::kNoErr) {
    return false;
  }
  path = std::move(found);
  return true;
}

bool utilGetCurrentOSVersion(int& major, int& minor, int& bugFix) {
  int readMajor = 0;
  int readMinor = 0;
  int readBugFix = 0;
  if (!macplat::systemVersion(&readMajor, &readMinor, &readBugFix)) return false;
  major = readMajor;
  minor = readMinor;
  bugFix = readBugFix;
  return true;
}

bool changeFileExtension(std::string& path, const std::string& extension) {
  if (path.empty() || path.back() == '/') return false;
  std::string changed = path;
  removeFileExtension(changed);  // false only when there is no extension to drop
  if (!addFileExtension(changed, extension)) return false;
  path = std::move(changed);
  return true;
}

bool appendPath(std::string& path, const std::string& part) {
  if (path.empty() || part.empty()) return false;
  std::string::size_type partStart = part.find_first_not_of('/');
  if (partStart == std::string::npos) return false;
  std::string::size_type pathEnd = path.find_last_not_of('/');
  std::string joined = pathEnd == std::string::npos ? std::string() : path.substr(0, pathEnd + 1);
  joined += '/';
  joined.append(part, partStart, std::string::npos);
  path = std::move(joined);
  return true;
}

bool removeLastPathComponent(std::string& path) {
  const std::string::size_type end = path.find_last_not_of('/');
  if (end == std::string::npos) return false;
  const std::string::size_type slash = path.rfind('/', end);
  if (slash == std::string::npos) return false;
  const std::string::size_type parentEnd = path.find_last_not_of('/', slash);
  path = parentEnd == std::string::npos ? std::string("/") : path.substr(0, parentEnd + 1);
  return true;
}

bool fileExistsAtPath(const std::string& path) {
  struct stat entry;
  return machine::stat(path, &entry) == 0 && !S_ISDIR(entry.st_mode);
}

bool folderExitsAtPath(const std::string& path) {
  struct stat entry;
  return machine::stat(path, &entry) == 0 && S_ISDIR(entry.st_mode);
}

bool createDirectoryPath(const std::string& path) {
  return !path.empty() && machine::mkdirs(path, 0700) == 0;
}

bool isFileName(const std::string& name) {
  std::string last;
  return getFilePathBaseName(name, last) && last == name;
}

bool getFilePathBaseName(const std::string& path, std::string& name) {
  if (path.empty()) return false;
  const std::string::size_type slash = path.rfind('/');
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  return true;
}

}  // namespace vesk
