/*
 * Reads, atomically writes and copies whole files in the image, resolving each path through the
 * image layer and reporting failures through fail(). writeFileAtomic() checks injected faults and
 * writes a uniquely named temporary beside the target. It gives the temporary the old file's owner
 * and mode (or the given mode), syncs it and renames it over the target. copyFile() opens the
 * source, refuses a destination that is the same file, and streams the bytes across, removing the
 * destination when the copy fails.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/image/FaultChecks.h"
#include "platform/image/ImageState.h"
#include "platform/image/MachineFs.h"
#include "platform/image/RegularFileOpen.h"
#include "platform/image/Resolver.h"
#include "platform/image/UniqueFd.h"
#include "platform/io/WriteAll.h"

namespace machine {
namespace {

// Reports through fail() and returns false, so each refusal fits in one return statement.
bool refuse(std::string_view operation, std::string_view path, int error, std::string_view detail = {}) {
  fail(operation, path, error, detail);
  return false;
}

}  // namespace

// Returns nullopt both when the open fails and when the read fails; only the read failure is
// reported here.
std::optional<std::string> readFile(std::string_view path, const Resolve& how) {
  UniqueFd fd(machine::open(path, O_RDONLY | O_CLOEXEC, 0, how));
  if (!fd.valid()) return std::nullopt;
  std::optional<std::string> contents = readAll(fd.get());
  if (!contents) fail("read", path, errno);
  return contents;
}

bool writeFileAtomic(std::string_view path, std::string_view bytes, mode_t mode, const Resolve& how) {
  // Shared by every call and thread, so together with the pid each temporary name is distinct.
  // With pid 4242, "a.txt" gets "a.txt.tmp.4242.0", then "a.txt.tmp.4242.1".
  static std::atomic<unsigned> counter{0};
  MachinePath parsed;
  std::optional<ResolvedPath> resolved = resolveFor("write", path, how, false, &parsed);
  if (!resolved) return false;
  if (const int error = writeFault(parsed)) return refuse("write", path, error);
  // A leaf of "." names a folder itself, which cannot be replaced by a file.
  if (resolved->leaf() == ".") return refuse("write", path, EISDIR);
  const int parent = resolved->parentFd();

  struct stat old;
  // Looked at without following a link, so a link at the target is itself replaced by the rename.
  const bool replacing = ::fstatat(parent, resolved->leaf().c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replacing && errno != ENOENT) return refuse("write", path, errno);
  if (replacing && S_ISDIR(old.st_mode)) return refuse("write", path, EISDIR);
  // Replacing removes the old entry, so removal hooks and locked files apply as well; a new file
  // checks only the write fault.
  if (const int error = replacing ? removalFault(parsed) : 0) return refuse("write", path, error);

  const std::string temporary = resolved->leaf() + ".tmp." + std::to_string(::getpid()) + "." +
                                std::to_string(counter.fetch_add(1));
  // O_EXCL with O_NOFOLLOW refuses any entry already at the temporary name, link or not. The file
  // stays at 0600 until the fchmod below.
  UniqueFd fd(::openat(parent, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return refuse("write", path, errno);

  // Only a replaced regular file passes on its owner and mode. A new file, or a replaced link or
  // other entry, takes `mode`.
  const bool keepOld = replacing && S_ISREG(old.st_mode);
  bool written = fdio::writeAll(fd.get(), bytes);
  if (written && keepOld) written = ::fchown(fd.get(), old.st_uid, old.st_gid) == 0;
  if (written) written = ::fchmod(fd.get(), keepOld ? (old.st_mode & 07777) : mode) == 0;
  if (written) written = ::fsync(fd.get()) == 0;
  // errno is saved before fd.reset() and reported for a failure in the writing steps. A failed
  // rename reports its own errno instead.
  const int error = errno;
  fd.reset();
  if (!written || ::renameat(parent, temporary.c_str(), parent, resolved->leaf().c_str()) != 0) {
    const int cause = written ? errno : error;
    ::unlinkat(parent, temporary.c_str(), 0);
    return refuse("write", path, cause);
  }
  return true;
}

bool copyFile(std::string_view from, std::string_view to, bool overwrite, const Resolve& how) {
  UniqueFd source(machine::open(from, O_RDONLY | O_CLOEXEC, 0, how));
  if (!source.valid()) return false;
  struct stat info;
  if (::fstat(source.get(), &info) != 0) return refuse("copy", from, errno);

  MachinePath parsed;
  std::optional<ResolvedPath> resolved = resolveFor("copy", to, how, false, &parsed);
  if (!resolved) return false;
  if (const int error = writeFault(parsed)) return refuse("copy", to, error);
  // Truncating the source itself (the same path, or another name of the same file) would
  // lose it. Looked at first so that the refusal says so; the open below refuses another name
  // swapped in meanwhile, and the descriptor's check the same path.
  const auto isSource = [&info](const struct stat& target) {
    return target.st_dev == info.st_dev && target.st_ino == info.st_ino;
  };
  struct stat present;
  if (::fstatat(resolved->parentFd(), resolved->leaf().c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0 &&
      isSource(present)) {
    return refuse("copy", to, EINVAL, "is the file being copied");
  }
  // Without overwrite, O_EXCL turns an existing destination into a failure.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
  const char* refusal = nullptr;
  UniqueFd destination =
      openRegularFileAt(resolved->parentFd(), resolved->leaf().c_str(), flags, info.st_mode & 07777, &refusal);
  if (!destination.valid()) return refuse("copy", to, errno, refusal != nullptr ? refusal : std::string_view());
  struct stat target;
  if (::fstat(destination.get(), &target) != 0) return refuse("copy", to, errno);
  if (isSource(target)) return refuse("copy", to, EINVAL, "is the file being copied");

  // Truncation waits until the destination is known not to be the source. fchmod applies the
  // source's mode even to an existing file, whose mode open would leave as it is.
  bool copied = ::ftruncate(destination.get(), 0) == 0 && ::fchmod(destination.get(), info.st_mode & 07777) == 0;
  char buffer[65536];
  while (copied) {
    const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
    // A read interrupted by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of file (0) means success; a read error (-1) ends the copy as failed.
      copied = got == 0;
      break;
    }
    copied = fdio::writeAll(destination.get(), std::string_view(buffer, static_cast<size_t>(got)));
  }
  if (!copied) {
    const int error = errno;
    destination.reset();
    ::unlinkat(resolved->parentFd(), resolved->leaf().c_str(), 0);
    return refuse("copy", to, error);
  }
  return true;
}

}  // namespace machine
