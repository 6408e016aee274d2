// SQLite's own file system turns every database name into a canonical host path before it
// opens it: it reads "/proc/self/fd/<n>" back as the folder's path text and then walks that
// text from the host's root, and names its journals after it. A link planted in any folder
// of the image between the check and the open (or during a long connection, for a journal)
// would then lead SQLite out of the image, and a link at the database's own name would be
// followed by the host's rules. The file system registered here leaves names of checked
// folders ("/proc/self/fd/<n>/<name>") as they are, so that the kernel reaches the folder
// through the descriptor.
//
// The file at such a name (the database, its journal, its write-ahead log) is opened by the
// "open" call that the wrapped file system lets its user replace: the replacement opens the
// name in the folder's descriptor without following a link and without waiting on a pipe,
// and keeps the descriptor only when it is a regular file, and, when it is opened for
// writing, a file with no other name (another name may lie outside the image). The check is
// made on the descriptor SQLite then uses, so nothing swapped in at the name after it counts.
// SQLite answers a refused read-write open with a read-only one; for these names that fails
// the open instead, so a database the caller would change is either writable or not open.
// Every other name, and every other operation, goes to the file system it wraps.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/image/ImageState.h"
#include "platform/image/RegularFileOpen.h"

namespace machine {
namespace {

constexpr std::string_view kDescriptorFolders = "/proc/self/fd/";

using OpenCall = int (*)(const char*, int, int);

sqlite3_vfs* wrapped = nullptr;
sqlite3_vfs confined;
OpenCall wrappedOpen = nullptr;

// "/proc/self/fd/<digits>" alone or followed by "/".
[[nodiscard]] bool namesCheckedFolder(std::string_view name) {
  if (name.substr(0, kDescriptorFolders.size()) != kDescriptorFolders) return false;
  name.remove_prefix(kDescriptorFolders.size());
  const size_t digits = name.find_first_not_of("0123456789");
  if (digits == 0) return false;
  return digits == std::string_view::npos || name[digits] == '/';
}

// Splits "/proc/self/fd/<digits>/<leaf>", the leaf one component, into the folder's
// descriptor and the leaf. False for every other name.
[[nodiscard]] bool splitCheckedName(std::string_view name, int* folder, std::string* leaf) {
  if (!namesCheckedFolder(name)) return false;
  name.remove_prefix(kDescriptorFolders.size());
  const size_t slash = name.find('/');
  if (slash == std::string_view::npos || slash > 9) return false;
  const std::string_view rest = name.substr(slash + 1);
  if (rest.empty() || rest == "." || rest == ".." || rest.find('/') != std::string_view::npos) return false;
  *folder = std::stoi(std::string(name.substr(0, slash)));
  leaf->assign(rest);
  return true;
}

// The "open" call of the wrapped file system, for the files it opens by name. Returns the
// descriptor, or -1 with errno set.
[[nodiscard]] int openByName(const char* name, int flags, int mode) {
  int folder = -1;
  std::string leaf;
  if (!splitCheckedName(name, &folder, &leaf)) return wrappedOpen(name, flags, mode);
  return openRegularFileAt(folder, leaf.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode)).release();
}

int fullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  if (!namesCheckedFolder(name)) return wrapped->xFullPathname(wrapped, name, size, out);
  const size_t length = std::strlen(name);
  if (size < 0 || length >= static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

int openSqliteFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  int opened = 0;
  const int status = wrapped->xOpen(wrapped, name, file, flags, &opened);
  if (outFlags != nullptr) *outFlags = opened;
  const bool fellBackToReading = (flags & SQLITE_OPEN_READWRITE) != 0 && (opened & SQLITE_OPEN_READONLY) != 0;
  if (status != SQLITE_OK || !fellBackToReading || name == nullptr || !namesCheckedFolder(name)) return status;
  if (file->pMethods != nullptr) file->pMethods->xClose(file);
  file->pMethods = nullptr;
  return SQLITE_CANTOPEN;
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
      confined.xOpen = openSqliteFile;
      status = sqlite3_vfs_register(&confined, 1);
    }
    if (status != SQLITE_OK) {
      std::fprintf(stderr, "machine image: cannot register the SQLite file system of the image (%s); "
                           "SQLite will open databases by their host path text\n",
                   sqlite3_errstr(status));
      return;
    }
    const bool replaceable = wrapped->iVersion >= 3 && wrapped->xGetSystemCall != nullptr &&
                             wrapped->xSetSystemCall != nullptr;
    wrappedOpen = replaceable ? reinterpret_cast<OpenCall>(wrapped->xGetSystemCall(wrapped, "open")) : nullptr;
    status = wrappedOpen != nullptr
                 ? wrapped->xSetSystemCall(wrapped, "open", reinterpret_cast<sqlite3_syscall_ptr>(openByName))
                 : SQLITE_NOTFOUND;
    if (status != SQLITE_OK) {
      std::fprintf(stderr, "machine image: cannot replace the open call of SQLite's file system (%s); "
                           "SQLite will open pipes and files with other names in the image\n",
                   sqlite3_errstr(status));
    }
  });
}

}  // namespace machine
