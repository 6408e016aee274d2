#include "installdb/nuv/NUVDatabaseFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

std::optional<NUVDatabaseFile> locateNUVDatabaseFile(const std::string& machinePath) {
  struct stat entry {};
  bool existed = false;
  if (machine::lstat(machinePath, &entry, machine::noFollow()) == 0) {
    if (S_ISLNK(entry.st_mode)) return std::nullopt;
    existed = true;
  } else if (errno != ENOENT) {
    return std::nullopt;
  }

  std::optional<machine::ResolvedPath> folder =
      machine::resolve(machinePath, machine::noFollow(), /*followLast=*/false);
  if (!folder) return std::nullopt;

  // SQLite's no-follow open refuses every link in the path it is given, and the image layer's
  // "/proc/self/fd/<n>" host path is such a link. The kernel's own name for that descriptor is
  // the folder the confined walk checked, spelled without links.
  const std::string descriptorLink = "/proc/self/fd/" + std::to_string(folder->parentFd());
  char folderPath[PATH_MAX];
  const ssize_t length = ::readlink(descriptorLink.c_str(), folderPath, sizeof folderPath);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof folderPath || folderPath[0] != '/') {
    return std::nullopt;
  }
  std::string sqlitePath(folderPath, static_cast<size_t>(length));
  if (sqlitePath.back() != '/') sqlitePath += '/';
  sqlitePath += folder->leaf();
  return NUVDatabaseFile{std::move(*folder), std::move(sqlitePath), existed};
}
