#include "installdb/vorni/VorniFiles.h"

#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "installdb/vorni/VorniStatus.h"
#include "platform/image/UniqueFd.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Folders.h"

namespace {

constexpr std::size_t kMaxPathLength = 1024;
// macOS's "admin" group, which owns the maker's folders together with root.
constexpr gid_t kAdminGroup = 80;

// 11 for a change that was refused (not permitted, or a link where the entry should be), 4
// for any other failure.
[[nodiscard]] int accessFailure(int error) {
  return error == EPERM || error == EACCES || error == ELOOP ? kVorniAccessDenied : kVorniIOError;
}

// Owner and mode of one entry, set through a descriptor of the entry itself. 0 when done or
// when nothing is there; otherwise the first failure, after trying both changes.
[[nodiscard]] int setAccess(const std::string& path, bool folder, bool worldWritable) {
  const int kind = folder ? O_DIRECTORY : 0;
  // A database path that holds a pipe or a device is no database: the open refuses it, and it
  // is not handed to root.
  machine::UniqueFd fd(machine::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | kind, 0, vorniResolveRules()));
  if (!fd.valid()) return errno == ENOENT ? kVorniOK : accessFailure(errno);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return accessFailure(errno);
  // Owner and mode belong to the file, not the name: another name of it may lie outside the
  // maker's folders.
  if (!folder && info.st_nlink > 1) return kVorniAccessDenied;
  int status = kVorniOK;
  if (macplat::geteuid() == 0 && (info.st_uid != 0 || info.st_gid != kAdminGroup) &&
      ::fchown(fd.get(), 0, kAdminGroup) != 0) {
    status = accessFailure(errno);
  }
  const mode_t mode = folder ? (worldWritable ? 01777 : 0755) : (worldWritable ? 0666 : 0644);
  if (::fchmod(fd.get(), mode) != 0 && status == kVorniOK) status = accessFailure(errno);
  return status;
}

}  // namespace

VorniFlavour vorniStoreFlavour() { return VorniFlavour::MacOS; }

machine::Resolve vorniResolveRules() {
  std::string applicationSupport;
  if (macplat::findFolder(macplat::kLocalDomain, macplat::fourCharCode("asup"), false,
                          &applicationSupport) != macplat::kNoErr) {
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
  if (a.size() + b.size() > kMaxPathLength) return false;
  std::string joined = a;
  if (!b.empty()) {
    const std::size_t rest = b.find_first_not_of('/');
    if (joined.empty() || joined.back() != '/') joined += '/';
    if (rest != std::string::npos) joined.append(b, rest, std::string::npos);
  }
  out = std::move(joined);
  return true;
}

bool vorniPathParent(const std::string& path, std::string& out) {
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  out = ::dirname(buffer.data());
  return true;
}

int vorniCreateDirectory(const std::string& path) {
  if (macplat::geteuid() != 0) return kVorniAccessDenied;
  const machine::Resolve rules = vorniResolveRules();
  if (machine::mkdir(path, 0775, rules) != 0) {
    switch (errno) {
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
  if (parent == path) return kVorniIOError;
  if (!vorniDirectoryExists(parent)) {
    const int status = vorniCreatePath(parent);
    if (status != kVorniOK) return status;
  }
  return vorniCreateDirectory(path);
}

int vorniSetDbAccess(const std::string& dir, const std::string& file, bool worldWritable) {
  const int folderStatus = setAccess(dir, true, worldWritable);
  std::string filePath;
  if (!vorniPathAppend(dir, file, filePath)) return folderStatus != kVorniOK ? folderStatus : kVorniBadArgument;
  const int fileStatus = setAccess(filePath, false, worldWritable);
  return folderStatus != kVorniOK ? folderStatus : fileStatus;
}

void vorniFlushFileBuffers(const std::string&) {}
