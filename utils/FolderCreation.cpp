#include "utils/FolderCreation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/image/MachineFs.h"
#include "platform/image/UniqueFd.h"
#include "utils/FolderLookup.h"
#include "utils/WriteResolve.h"

namespace VESKUtils {
namespace {

bool isFolder(const std::string& path, const machine::Resolve& how) {
  struct stat status {};
  return machine::stat(path, &status, how) == 0 && S_ISDIR(status.st_mode);
}

// Gives the folder just made at `path` its exact mode and owner; removes it on failure.
bool finishNewFolder(const std::string& path, const FolderAttributes& attributes,
                     const machine::Resolve& how) {
  const machine::UniqueFd folder(
      machine::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, how));
  bool finished = folder.valid() && ::fchmod(folder.get(), attributes.mode) == 0;
  if (finished && attributes.ownerFor) {
    const std::optional<FolderOwner> owner = attributes.ownerFor(parentOf(path));
    finished = !owner || ::fchown(folder.get(), owner->uid, owner->gid) == 0;
  }
  if (finished) return true;
  const int error = errno;
  // The failure told is the set-up's, and it is what the caller acts on; a folder that cannot
  // be removed again stays behind empty, with what mkdir gave it.
  (void)machine::rmdir(path, how);
  errno = error;
  return false;
}

}  // namespace

bool makeFolderWithParents(const std::string& path, const FolderAttributes& attributes) {
  const machine::Resolve how = writeResolve(path);
  struct stat status {};
  if (machine::stat(path, &status, how) == 0) {
    if (S_ISDIR(status.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (errno != ENOENT) return false;
  const std::string parent = parentOf(path);
  if (parent == path || !makeFolderWithParents(parent, attributes)) return false;
  if (machine::mkdir(path, attributes.mode, how) != 0) {
    // Made by someone else meanwhile: as good as made here, and not ours to change.
    return errno == EEXIST && isFolder(path, how);
  }
  return !attributes.exact || finishNewFolder(path, attributes, how);
}

std::optional<FolderOwner> ownerOfEntry(const std::string& path) {
  struct stat status {};
  if (machine::lstat(path, &status) != 0 || S_ISLNK(status.st_mode)) return std::nullopt;
  return FolderOwner{status.st_uid, status.st_gid};
}

}  // namespace VESKUtils
