/*
 * Names the volume a path lies on. It walks up from the path to its nearest existing ancestor,
 * then asks for that entry's mount point and for the volume name of that mount point.
 */
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/image/MachineFs.h"
#include "platform/mac/Volumes.h"
#include "utils/FileUtils.h"
#include "utils/FolderLookup.h"

namespace VESKUtils {

bool FileUtils::GetVolumeNameOfPath(const std::string& path, std::string& name, void*) {
  if (path.empty() || path[0] != '/') return false;
  // A path that does not exist yet lies on the volume of its nearest existing ancestor.
  std::string existing = path;
  for (;;) {
    struct stat status {};
    if (machine::stat(existing, &status) == 0) break;
    // Only a missing entry or an over-long name moves the walk up a level; any other stat error
    // gives false.
    if (errno != ENOENT && errno != ENAMETOOLONG) return false;
    const std::string parent = parentOf(existing);
    if (parent == existing) return false;
    existing = parent;
  }
  const std::string mountPoint = macplat::mountPointOf(existing);
  if (mountPoint.empty()) return false;
  const std::optional<std::string> volume = macplat::volumeName(mountPoint);
  if (!volume) return false;
  // `name` is written only here, so every failure leaves the caller's value as it was.
  name = *volume;
  return true;
}

}  // namespace VESKUtils
