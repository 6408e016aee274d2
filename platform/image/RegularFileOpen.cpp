/*
 * Opens a file only once the opened descriptor is known to be a regular file. The open itself
 * neither truncates nor blocks; fstat then checks the file's kind and other names, and only after
 * that is it truncated and switched back to blocking mode. refuse closes whatever was opened and
 * sets errno and the refusal text together.
 */
#include "platform/image/RegularFileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/image/ImageState.h"

namespace machine {
namespace {

// O_CREAT or O_TRUNC counts as writing even with read-only access, so such opens still face the
// other-names check.
[[nodiscard]] bool writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0; }

[[nodiscard]] bool clearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // Clears only O_NONBLOCK, keeping the other status flags the open set.
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

UniqueFd refuse(UniqueFd opened, int error, const char* why, const char** refusal) {
  opened.reset();
  if (refusal != nullptr) *refusal = why;
  errno = error;
  return UniqueFd();
}

}  // namespace

UniqueFd openRegularFileAt(int folderFd, const char* name, int flags, mode_t mode, const char** refusal) {
  if (refusal != nullptr) *refusal = nullptr;
  // Truncation waits until the file is known to be one the caller may change.
  UniqueFd fd(::openat(folderFd, name, (flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY) & ~O_TRUNC, mode));
  if (!fd.valid()) {
    // A pipe that nobody reads (or a socket) fails a write open at once with ENXIO.
    if (errno == ENXIO) return refuse(std::move(fd), EINVAL, kNotRegularFile, refusal);
    return fd;
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return refuse(std::move(fd), errno, nullptr, refusal);
  if (!S_ISREG(info.st_mode)) {
    return refuse(std::move(fd), S_ISDIR(info.st_mode) ? EISDIR : EINVAL, kNotRegularFile, refusal);
  }
  if (writes(flags) && hasOtherNames(info)) return refuse(std::move(fd), EMLINK, kOtherNames, refusal);
  // Truncation needs write access, so O_RDONLY with O_TRUNC leaves the file as it is.
  if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY && ::ftruncate(fd.get(), 0) != 0) {
    return refuse(std::move(fd), errno, nullptr, refusal);
  }
  if ((flags & O_NONBLOCK) == 0 && !clearNonBlocking(fd.get())) return refuse(std::move(fd), errno, nullptr, refusal);
  return fd;
}

}  // namespace machine
