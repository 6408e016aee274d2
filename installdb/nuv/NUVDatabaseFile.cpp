#include "installdb/nuv/NUVDatabaseFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kCheckedFolderVfsName = "nuvdb-checked-folder";
constexpr std::string_view kDescriptorPathPrefix = "/proc/self/fd/";

// SQLite derives the journal's name from this answer and opens both by it.
int keepDescriptorPath(sqlite3_vfs*, const char* name, int size, char* out) {
  // Only descriptor paths of checked folders come here; any other path would be looked up
  // by text again.
  if (name == nullptr || std::string_view(name).substr(0, kDescriptorPathPrefix.size()) !=
                             kDescriptorPathPrefix) {
    return SQLITE_CANTOPEN;
  }
  const size_t length = std::strlen(name);
  if (size <= 0 || length >= static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

// The platform's own file-system layer with only the full-path step replaced; registered
// once, not as the default, so no other database of the process is affected.
const char* checkedFolderVfs() {
  static sqlite3_vfs vfs;
  static const bool registered = [] {
    const sqlite3_vfs* platform = sqlite3_vfs_find("unix");
    if (platform == nullptr) return false;
    vfs = *platform;
    vfs.pNext = nullptr;
    vfs.zName = kCheckedFolderVfsName;
    vfs.xFullPathname = keepDescriptorPath;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  }();
  return registered ? kCheckedFolderVfsName : nullptr;
}

}  // namespace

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

int openNUVDatabaseFile(const NUVDatabaseFile& file, int flags, sqlite3** connection) {
  *connection = nullptr;
  const char* vfs = checkedFolderVfs();
  if (vfs == nullptr) return SQLITE_CANTOPEN;
  return sqlite3_open_v2(file.location.hostPath().c_str(), connection,
                         flags | SQLITE_OPEN_NOFOLLOW, vfs);
}
