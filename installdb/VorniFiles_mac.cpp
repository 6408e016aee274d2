/*
 * Implements the store's path and file helpers for macOS. Paths are resolved through rules rooted
 * at the local-domain folder that findFolder returns, and the database folder is the "Korvo"
 * folder under it. Folder creation needs an effective user id of 0: vorniCreatePath walks up to
 * the first existing folder, then vorniCreateDirectory creates each level with mode 0775.
 * vorniSetDbAccess changes owner and mode through an open descriptor rather than by path, so the
 * changes land on the object that was opened.
 */
#include "installdb/VorniFiles.h"

#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "installdb/VorniStatus.h"
#include "platform/image/UniqueFd.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Folders.h"

namespace {

// vorniPathAppend rejects a join whose two inputs together exceed this many bytes.
constexpr std::size_t kMaxPathLength = 1024;
// macOS's "admin" group, which owns the maker's folders together with root.
constexpr gid_t kAdminGroup = 80;

// Fails when machine::lstat fails; otherwise the predicate decides on the returned mode.
bool lstatAs(const std::string& path, bool (*test)(mode_t)) {
  struct stat info;
  return machine::lstat(path, &info, vorniResolveRules()) == 0 && test(info.st_mode);
}

void setAccess(const std::string& path, bool folder, bool worldWritable) {
  const machine::Resolve rules = vorniResolveRules();
  // O_NOFOLLOW refuses a link at the path, and O_NONBLOCK keeps the open from blocking when the
  // path names a FIFO.
  machine::UniqueFd fd(machine::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0, rules));
  if (!fd.valid()) return;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return;
  // The owner is only changed when running as root and when the owner or group differ from root
  // and kAdminGroup.
  if (macplat::geteuid() == 0 && (info.st_uid != 0 || info.st_gid != kAdminGroup)) {
    (void)::fchown(fd.get(), 0, kAdminGroup);
  }
  // A world-writable folder gets the sticky bit (01777), so users can only remove their own
  // entries.
  const mode_t mode = folder ? (worldWritable ? 01777 : 0755) : (worldWritable ? 0666 : 0644);
  (void)::fchmod(fd.get(), mode);
}

}  // namespace

machine::Resolve vorniResolveRules() {
  std::string applicationSupport;
  if (macplat::findFolder(macplat::kLocalDomain, macplat::fourCharCode("asup"), false,
                          &applicationSupport) != macplat::kNoErr) {
    // Without the folder the rules still refuse links, only with no root path.
    return machine::noFollow();
  }
  return machine::noFollow(applicationSupport);
}

bool vorniDbPath(std::string& out) {
  std::string applicationSupport;
  if (macplat::findFolder(macplat::kLocalDomain, macplat::fourCharCode("asup"), false,
                          &applicationSupport) != macplat::kNoErr) {
    return false;
  }
  return vorniPathAppend(applicationSupport, "/Korvo", out);
}

bool vorniPathAppend(const std::string& a, const std::string& b, std::string& out) {
  // The limit counts the raw inputs before the leading separators of b are dropped.
  if (a.size() + b.size() > kMaxPathLength) return false;
  std::string joined = a;
  if (!b.empty()) {
    // Leading slashes of b are dropped and exactly one is added. For example, "/x/" with "//Korvo"
    // gives "/x/Korvo", and "" with "/y" gives "/y".
    const std::size_t rest = b.find_first_not_of('/');
    if (joined.empty() || joined.back() != '/') joined += '/';
    if (rest != std::string::npos) joined.append(b, rest, std::string::npos);
  }
  out = std::move(joined);
  return true;
}

bool vorniPathParent(const std::string& path, std::string& out) {
  // dirname may write into its argument, so it gets a nul-terminated copy rather than the string's
  // own storage.
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  out = ::dirname(buffer.data());
  return true;
}

bool vorniPathExists(const std::string& path) {
  return lstatAs(path, [](mode_t) { return true; });
}

bool vorniFileExists(const std::string& path) {
  return lstatAs(path, [](mode_t mode) { return S_ISREG(mode); });
}

bool vorniDirectoryExists(const std::string& path) {
  return lstatAs(path, [](mode_t mode) { return S_ISDIR(mode); });
}

int vorniCreateDirectory(const std::string& path) {
  if (macplat::geteuid() != 0) return kVorniAccessDenied;
  const machine::Resolve rules = vorniResolveRules();
  if (machine::mkdir(path, 0775, rules) != 0) {
    switch (errno) {
      // An existing folder counts as success, but any other kind of entry at the path does not.
      case EEXIST: return vorniDirectoryExists(path) ? kVorniOK : kVorniIOError;
      case EACCES: return kVorniAccessDenied;
      case ENAMETOOLONG: return kVorniBadArgument;
      default: return kVorniIOError;
    }
  }
  // The maker's installers create these folders 0775 by switching the umask around mkdir;
  // the umask is process-wide (the details loader runs a second thread), so the mode is set
  // on the new folder itself instead.
  machine::UniqueFd fd(machine::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, rules));
  if (!fd.valid() || ::fchmod(fd.get(), 0775) != 0) return kVorniIOError;
  return kVorniOK;
}

int vorniCreatePath(const std::string& path) {
  if (vorniDirectoryExists(path)) return kVorniOK;
  if (vorniPathExists(path)) return kVorniIOError;
  std::string parent;
  vorniPathParent(path, parent);
  // dirname of "/" is "/", so this stops the recursion at the root instead of looping.
  if (parent == path) return kVorniIOError;
  if (!vorniDirectoryExists(parent)) {
    const int status = vorniCreatePath(parent);
    if (status != kVorniOK) return status;
  }
  return vorniCreateDirectory(path);
}

int vorniSetDbAccess(const std::string& dir, const std::string& file, bool worldWritable) {
  setAccess(dir, true, worldWritable);
  std::string filePath;
  // The file's access is only set when the joined path fits the length limit; the result is
  // kVorniOK either way.
  if (vorniPathAppend(dir, file, filePath)) setAccess(filePath, false, worldWritable);
  return kVorniOK;
}

void vorniFlushFileBuffers(const std::string&) {}
