// SQLite's own file system turns every database name into a canonical host path before it
// opens it: it reads "/proc/self/fd/<n>" back as the folder's path text and then walks that
// text from the host's root, and names its journals after it. A link planted in any folder
// of the image between the check and the open (or during a long connection, for a journal)
// would then lead SQLite out of the image, and a link at the database's own name would be
// followed by the host's rules. The file system registered here leaves names of checked
// folders ("/proc/self/fd/<n>/<name>") as they are, so that the kernel reaches the folder
// through the descriptor and SQLite's own no-follow open refuses a link at the name. Every
// other name, and every other operation, goes to the file system it wraps.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/image/ImageState.h"

namespace machine {
namespace {

constexpr std::string_view kDescriptorFolders = "/proc/self/fd/";

sqlite3_vfs* wrapped = nullptr;
sqlite3_vfs confined;

// "/proc/self/fd/<digits>" alone or followed by "/".
bool namesCheckedFolder(std::string_view name) {
  if (name.substr(0, kDescriptorFolders.size()) != kDescriptorFolders) return false;
  name.remove_prefix(kDescriptorFolders.size());
  const size_t digits = name.find_first_not_of("0123456789");
  if (digits == 0) return false;
  return digits == std::string_view::npos || name[digits] == '/';
}

int fullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  if (!namesCheckedFolder(name)) return wrapped->xFullPathname(wrapped, name, size, out);
  const size_t length = std::strlen(name);
  if (size < 0 || length >= static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

}  // namespace

void keepCheckedFoldersInSqliteNames() {
  static std::once_flag once;
  std::call_once(once, [] {
    wrapped = sqlite3_vfs_find(nullptr);
    int status = wrapped != nullptr ? SQLITE_OK : SQLITE_ERROR;
    if (status == SQLITE_OK) {
      confined = *wrapped;
      confined.pNext = nullptr;
      confined.zName = "machine-image";
      confined.xFullPathname = fullPathname;
      status = sqlite3_vfs_register(&confined, 1);
    }
    if (status != SQLITE_OK) {
      std::fprintf(stderr, "machine image: cannot register the SQLite file system of the image (%s); "
                           "SQLite will open databases by their host path text\n",
                   sqlite3_errstr(status));
    }
  });
}

}  // namespace machine
