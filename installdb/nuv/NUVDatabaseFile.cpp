/*
 * Locates ztnuv.db without following any link: the path is resolved through the image layer, then
 * lstat refuses a link at the path itself and records whether anything is there. A missing entry
 * (ENOENT) is accepted.
 */
#include "installdb/nuv/NUVDatabaseFile.h"

#include <sys/stat.h>

#include <cerrno>

std::optional<NUVDatabaseFile> locateNUVDatabaseFile(const std::string& machinePath) {
  const machine::Resolve noLinks = machine::noFollow();
  std::optional<machine::ResolvedPath> location =
      machine::resolve(machinePath, noLinks, /*followLast=*/false);
  if (!location) return std::nullopt;
  struct stat entry {};
  bool existed = false;
  if (machine::lstat(machinePath, &entry, noLinks) == 0) {
    if (S_ISLNK(entry.st_mode)) return std::nullopt;
    existed = true;
  } else if (errno != ENOENT) {
    return std::nullopt;
  }
  return NUVDatabaseFile{std::move(*location), existed};
}
