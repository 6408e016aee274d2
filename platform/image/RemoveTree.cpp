#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/image/FaultChecks.h"
#include "platform/image/ImageState.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/image/Resolver.h"
#include "platform/image/UniqueFd.h"

namespace machine {
namespace {

// Keeps going after a failure, as a cleaner removes what it can, but reports the first.
class Removal {
 public:
  void failed(std::string_view path, int error, std::string_view detail = {}) {
    if (ok_) {
      fail("remove", path, error, detail);
      firstError_ = error;
      firstMessage_ = lastError();
    }
    ok_ = false;
  }

  bool finish() {
    if (!ok_) {
      setLastError(firstMessage_);
      errno = firstError_;
    }
    return ok_;
  }

  // Removes entry `name` of folder `parent`, whose machine path is `path`. A link is an
  // entry like a file: it is unlinked, never entered.
  void entry(int parent, const std::string& name, const std::string& path) {
    struct stat info;
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) failed(path, errno);
      return;
    }
    if (!S_ISDIR(info.st_mode)) {
      unlinkEntry(parent, name, path, 0);
      return;
    }
    UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
      // Replaced by a link or a file since the fstatat: remove that entry itself.
      if (errno == ELOOP || errno == ENOTDIR) unlinkEntry(parent, name, path, 0);
      else if (errno != ENOENT) failed(path, errno);
      return;
    }
    std::vector<std::string> children;
    if (!namesIn(folder.get(), &children)) {
      failed(path, errno);
      return;
    }
    for (const std::string& child : children) entry(folder.get(), child, joinPath(path, child));
    unlinkEntry(parent, name, path, AT_REMOVEDIR);
  }

 private:
  void unlinkEntry(int parent, const std::string& name, const std::string& path, int flags) {
    std::string reason;
    const std::optional<MachinePath> parsed = parseMachinePath(path, &reason);
    if (const int error = parsed ? removalFault(*parsed) : 0) {
      failed(path, error);
      return;
    }
    if (::unlinkat(parent, name.c_str(), flags) != 0 && errno != ENOENT) failed(path, errno);
  }

  static bool namesIn(int folder, std::vector<std::string>* names) {
    UniqueFd copy(::dup(folder));
    DIR* directory = copy.valid() ? ::fdopendir(copy.get()) : nullptr;
    if (directory == nullptr) return false;
    copy.release();
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") names->emplace_back(name);
    }
    const int error = errno;
    ::closedir(directory);
    errno = error;
    return error == 0;
  }

  bool ok_ = true;
  int firstError_ = 0;
  std::string firstMessage_;
};

}  // namespace

bool removeTree(std::string_view path, const Resolve& how) {
  MachinePath parsed;
  std::optional<ResolvedPath> resolved = resolveFor("remove", path, how, false, &parsed);
  // A missing folder on the way, or a file where a folder would be, means nothing is there.
  if (!resolved) return errno == ENOENT || errno == ENOTDIR;
  Removal removal;
  if (resolved->leaf() == ".") {
    removal.failed(path, EBUSY, "is the top of the machine; refusing to remove it");
  } else if (endsInDotOrDotDot(parsed)) {
    removal.failed(path, EINVAL, kEndsInDots);
  } else {
    removal.entry(resolved->parentFd(), resolved->leaf(), std::string(path));
  }
  return removal.finish();
}

}  // namespace machine
