// The store's path functions that are the same on both targets: the database folder, built
// from the target's root folder, and the existence tests, lstat through the image with the
// target's resolve rules, so a link is never taken for what it points at.
#include <sys/stat.h>

#include "installdb/vorni/VorniFiles.h"

namespace {

[[nodiscard]] bool lstatAs(const std::string& path, bool (*test)(mode_t)) {
  struct stat info;
  return machine::lstat(path, &info, vorniResolveRules()) == 0 && test(info.st_mode);
}

}  // namespace

bool vorniDatabaseFolder(std::string& out) {
  std::string root;
  return vorniDbPath(root) && vorniPathAppend(root, "vorn", out);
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
