/*
 * Implements the machine-path file calls. Most of them resolve the path into a held parent folder
 * and a leaf, run the fault checks, and then make one descriptor-relative system call against
 * parentFd() and leaf(), reporting any failure through fail(). Calls that add or remove a name
 * build a FolderChange before the system call and tell it the leaf only after success. Metadata
 * changes first pin the entry through an O_PATH descriptor. Helpers such as mkdirs, exists,
 * isDirectory, fopen and openForHost are built from these primitives, so they share their
 * resolution rules and error reports.
 */
#include "platform/image/MachineFs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/image/CaseFold.h"
#include "platform/image/FaultChecks.h"
#include "platform/image/FoldedNames.h"
#include "platform/image/ImageState.h"
#include "platform/image/MachineImage.h"
#include "platform/image/RegularFileOpen.h"
#include "platform/image/Resolver.h"
#include "platform/image/UniqueFd.h"

namespace machine {
namespace {

// Counts any access mode but read-only as a write, and also a read-only open that creates or
// truncates, such as O_RDONLY|O_TRUNC, so such opens still meet writeFault.
[[nodiscard]] bool writes(int flags) {
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

// O_NOFOLLOW in open()'s flags asks for no link anywhere, unless the caller chose the rules.
[[nodiscard]] Resolve rulesFor(int flags, const Resolve& how) {
  // Only the plain default rules are replaced; a caller that passed NoFollow or a trusted root
  // keeps its own Resolve.
  if ((flags & O_NOFOLLOW) != 0 && how.links == Links::Follow && how.trustedRoot.empty()) {
    return noFollow();
  }
  return how;
}

// Turns an fopen mode into open() flags, or -1 for an unknown first letter or suffix. For example,
// "a+e" gives O_RDWR|O_CREAT|O_APPEND|O_CLOEXEC, since "+" replaces only the access bits.
[[nodiscard]] int openFlagsOf(const char* mode) {
  int flags = 0;
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return -1;
  }
  for (const char* c = mode + 1; *c != '\0'; ++c) {
    if (*c == '+') flags = (flags & ~O_ACCMODE) | O_RDWR;
    else if (*c == 'x') flags |= O_EXCL;
    else if (*c == 'e') flags |= O_CLOEXEC;
    else if (*c != 'b') return -1;
  }
  return flags;
}

}  // namespace

// The separator is chosen by the folder's kind and added only when the folder does not already end
// in one. For example, "C:\Users" and "bob" give "C:\Users\bob", "C:\" and "bob" give "C:\bob",
// and "/" and "tmp" give "/tmp".
std::string joinPath(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  const bool windows = isWindowsPath(folder);
  const bool hasSeparator = !joined.empty() && (joined.back() == '/' || (windows && joined.back() == '\\'));
  if (!hasSeparator) joined += windows ? '\\' : '/';
  joined += name;
  return joined;
}

int open(std::string_view path, int flags, mode_t mode, const Resolve& how) {
  // A final link is not followed with O_NOFOLLOW, nor with O_CREAT and O_EXCL together, where
  // POSIX has the open fail on a link at the leaf instead of creating through it. O_CREAT alone
  // still follows.
  const bool followLast = (flags & O_NOFOLLOW) == 0 && (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
  MachinePath parsed;
  std::optional<ResolvedPath> resolved = resolveFor("open", path, rulesFor(flags, how), followLast, &parsed);
  if (!resolved) return -1;
  // Fault checks run after resolution, so an unresolvable path reports its own error first, and
  // they run before anything is created.
  if (writes(flags)) {
    if (const int error = writeFault(parsed)) return fail("open", path, error);
  }
  FolderChange change(resolved->parentFd(), parsed.windows && (flags & O_CREAT) != 0);
  UniqueFd fd;
  const char* refusal = nullptr;
  // O_NOFOLLOW is added because the resolution already followed any final link. With O_DIRECTORY a
  // link found at the leaf now fails; with O_PATH the link itself is opened, which openForHost
  // then refuses.
  if ((flags & (O_DIRECTORY | O_PATH)) != 0) {
    // Neither waits on a pipe: O_DIRECTORY refuses one, O_PATH does not open it for I/O.
    fd.reset(::openat(resolved->parentFd(), resolved->leaf().c_str(), flags | O_NOFOLLOW, mode));
  } else {
    fd = openRegularFileAt(resolved->parentFd(), resolved->leaf().c_str(), flags, mode, &refusal);
  }
  // A refusal text set by openRegularFileAt, for a folder or a pipe for example, is passed as the
  // detail of the report in place of an empty one.
  if (!fd.valid()) return fail("open", path, errno, refusal != nullptr ? refusal : std::string_view());
  change.added(resolved->leaf());
  // release() hands the descriptor to the caller, so the UniqueFd no longer owns it.
  return fd.release();
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the other's is taken over, and the other is left at -1
    // so its destructor closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<HostFile> openForHost(std::string_view path, int flags, mode_t mode, const Resolve& how) {
  // open() itself checks the file type except for O_PATH, so only that case is checked here.
  // O_CLOEXEC keeps the descriptor out of child processes.
  UniqueFd fd(machine::open(path, flags | O_CLOEXEC, mode, how));
  if (!fd.valid()) return std::nullopt;
  // open() checks what it opens for I/O; an O_PATH descriptor may name anything.
  if ((flags & O_PATH) != 0) {
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
      fail("open", path, errno);
      return std::nullopt;
    }
    // Checked before S_ISREG, so a link at the leaf reports ELOOP rather than EINVAL.
    if (S_ISLNK(info.st_mode)) {
      fail("open", path, ELOOP, "is a symbolic link");
      return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
      fail("open", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, kNotRegularFile);
      return std::nullopt;
    }
  }
  return HostFile(fd.release());
}

FILE* fopen(std::string_view path, const char* mode, const Resolve& how) {
  // A null mode is treated like an unknown one and reported as EINVAL with an empty mode text.
  const int flags = mode != nullptr ? openFlagsOf(mode) : -1;
  if (flags < 0) {
    fail("fopen", path, EINVAL, std::string("invalid mode \"") + (mode != nullptr ? mode : "") + "\"");
    return nullptr;
  }
  // 0666 is the mode asked for a created file; the process umask still applies to it.
  UniqueFd fd(machine::open(path, flags, 0666, how));
  if (!fd.valid()) return nullptr;
  FILE* stream = ::fdopen(fd.get(), mode);
  if (stream == nullptr) {
    fail("fopen", path, errno);
    return nullptr;
  }
  (void)fd.release();  // the stream owns the descriptor now
  return stream;
}

int stat(std::string_view path, struct stat* out, const Resolve& how) {
  std::optional<ResolvedPath> resolved = resolveFor("stat", path, how, true);
  if (!resolved) return -1;
  // The resolution already followed a final link, so the leaf is examined with
  // AT_SYMLINK_NOFOLLOW; a link swapped in afterwards is described as a link rather than followed.
  if (::fstatat(resolved->parentFd(), resolved->leaf().c_str(), out, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail("stat", path, errno);
  }
  return 0;
}

int lstat(std::string_view path, struct stat* out, const Resolve& how) {
  std::optional<ResolvedPath> resolved = resolveFor("lstat", path, how, false);
  if (!resolved) return -1;
  if (::fstatat(resolved->parentFd(), resolved->leaf().c_str(), out, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail("lstat", path, errno);
  }
  return 0;
}

int mkdir(std::string_view path, mode_t mode, const Resolve& how) {
  MachinePath parsed;
  std::optional<ResolvedPath> resolved = resolveFor("mkdir", path, how, false, &parsed);
  if (!resolved) return -1;
  if (const int error = writeFault(parsed)) return fail("mkdir", path, error);
  FolderChange change(resolved->parentFd(), parsed.windows);
  if (::mkdirat(resolved->parentFd(), resolved->leaf().c_str(), mode) != 0) {
    return fail("mkdir", path, errno);
  }
  change.added(resolved->leaf());
  return 0;
}

int mkdirs(std::string_view path, mode_t mode, const Resolve& how) {
  std::string reason;
  const std::optional<MachinePath> parsed = parseMachinePath(path, &reason);
  if (!parsed) return fail("mkdirs", path, EINVAL, reason);
  if (isDirectory(path, how)) return 0;
  // A Windows walk starts from the first three characters, the drive root such as "C:\", and a Mac
  // walk from "/". For "C:\a\b" this tries mkdir of "C:\a" and then "C:\a\b". The components "."
  // and ".." are joined into the prefix but never created.
  std::string prefix = parsed->windows ? std::string(path.substr(0, 3)) : std::string("/");
  for (const std::string& component : parsed->components) {
    prefix = joinPath(prefix, component);
    if (component == "." || component == "..") continue;
    if (machine::mkdir(prefix, mode, how) == 0) continue;
    // EEXIST is accepted only when the existing entry, a final link followed, is a folder. Any
    // other mkdir failure has already been reported by mkdir.
    if (errno != EEXIST) return -1;
    struct stat info;
    if (machine::stat(prefix, &info, how) != 0) return -1;
    if (!S_ISDIR(info.st_mode)) return fail("mkdirs", prefix, ENOTDIR, "exists and is not a folder");
  }
  return 0;
}

namespace {

// unlinkat of the entry `resolved` holds, whose path has the lexical form `parsed`, as
// `operation`; `flags` holds AT_REMOVEDIR for rmdir.
[[nodiscard]] int removeResolved(const char* operation, const ResolvedPath& resolved, const MachinePath& parsed,
                                 int flags) {
  const std::string& path = resolved.machinePath();
  // Trailing dots are checked first, then removal faults, then unlinkat runs, so nothing is
  // touched when a check refuses.
  if (endsInDotOrDotDot(parsed)) return fail(operation, path, EINVAL, kEndsInDots);
  if (const int error = removalFault(parsed)) return fail(operation, path, error);
  FolderChange change(resolved.parentFd(), parsed.windows);
  if (::unlinkat(resolved.parentFd(), resolved.leaf().c_str(), flags) != 0) return fail(operation, path, errno);
  change.removed(resolved.leaf());
  return 0;
}

// unlinkat of the entry itself, as `operation`; `flags` holds AT_REMOVEDIR for rmdir.
[[nodiscard]] int removeEntry(const char* operation, std::string_view path, const Resolve& how, int flags) {
  MachinePath parsed;
  std::optional<ResolvedPath> resolved = resolveFor(operation, path, how, false, &parsed);
  if (!resolved) return -1;
  return removeResolved(operation, *resolved, parsed, flags);
}

}  // namespace

int unlink(std::string_view path, const Resolve& how) { return removeEntry("unlink", path, how, 0); }

int unlink(const ResolvedPath& resolved) {
  std::string reason;
  // The machine path is parsed only for its lexical form; the entry is not looked up again.
  const std::optional<MachinePath> parsed = parseMachinePath(resolved.machinePath(), &reason);
  if (!parsed) return fail("unlink", resolved.machinePath(), EINVAL, reason);
  return removeResolved("unlink", resolved, *parsed, 0);
}

int rmdir(std::string_view path, const Resolve& how) { return removeEntry("rmdir", path, how, AT_REMOVEDIR); }

int rename(std::string_view from, std::string_view to, const Resolve& how) {
  MachinePath fromParsed;
  MachinePath toParsed;
  // Both sides are resolved and pass every check before renameat, so a refusal on either side
  // leaves both folders untouched. Only the destination also meets writeFault.
  std::optional<ResolvedPath> source = resolveFor("rename", from, how, false, &fromParsed);
  if (!source) return -1;
  std::optional<ResolvedPath> destination = resolveFor("rename", to, how, false, &toParsed);
  if (!destination) return -1;
  if (endsInDotOrDotDot(fromParsed)) return fail("rename", from, EINVAL, kEndsInDots);
  if (endsInDotOrDotDot(toParsed)) return fail("rename", to, EINVAL, kEndsInDots);
  if (const int error = removalFault(fromParsed)) return fail("rename", from, error);
  if (const int error = removalFault(toParsed)) return fail("rename", to, error);
  if (const int error = writeFault(toParsed)) return fail("rename", to, error);
  FolderChange leaving(source->parentFd(), fromParsed.windows);
  FolderChange arriving(destination->parentFd(), toParsed.windows);
  if (::renameat(source->parentFd(), source->leaf().c_str(), destination->parentFd(),
                 destination->leaf().c_str()) != 0) {
    // The report names the source path and appends the destination to the errno text.
    return fail("rename", from, errno, describeError(errno) + " (to " + std::string(to) + ")");
  }
  leaving.removed(source->leaf());
  arriving.added(destination->leaf());
  return 0;
}

int symlink(std::string_view target, std::string_view linkPath, const Resolve& how) {
  if (target.empty() || target.find('\0') != std::string_view::npos) {
    return fail("symlink", linkPath, EINVAL, "link target is empty or holds a NUL byte");
  }
  MachinePath parsed;
  std::optional<ResolvedPath> resolved = resolveFor("symlink", linkPath, how, false, &parsed);
  if (!resolved) return -1;
  if (const int error = writeFault(parsed)) return fail("symlink", linkPath, error);
  FolderChange change(resolved->parentFd(), parsed.windows);
  // The copy gives symlinkat the NUL-terminated target it needs, since a string_view need not end
  // in one.
  if (::symlinkat(std::string(target).c_str(), resolved->parentFd(), resolved->leaf().c_str()) != 0) {
    return fail("symlink", linkPath, errno);
  }
  change.added(resolved->leaf());
  return 0;
}

std::optional<std::string> readlink(std::string_view path, const Resolve& how) {
  std::optional<ResolvedPath> resolved = resolveFor("readlink", path, how, false);
  if (!resolved) return std::nullopt;
  std::optional<std::string> target = readLinkAt(resolved->parentFd(), resolved->leaf().c_str());
  // The readLinkAt failure is reported, and the empty optional is still returned.
  if (!target) fail("readlink", path, errno);
  return target;
}

namespace {

// The entry at `resolved` itself (a link is not followed), pinned so that what is checked is
// what is then changed. Invalid, with the failure reported, when it has other names.
[[nodiscard]] UniqueFd pinEntry(const char* operation, std::string_view path, const ResolvedPath& resolved,
                                struct stat* info) {
  // O_PATH|O_NOFOLLOW opens the entry itself, a link included, without reading it. An entry with
  // other names is refused with EMLINK before any change.
  UniqueFd entry(::openat(resolved.parentFd(), resolved.leaf().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.valid()) {
    fail(operation, path, errno);
  } else if (::fstat(entry.get(), info) != 0) {
    fail(operation, path, errno);
    entry.reset();
  } else if (hasOtherNames(*info)) {
    fail(operation, path, EMLINK, kOtherNames);
    entry.reset();
  }
  return entry;
}

}  // namespace

int lchown(std::string_view path, uid_t uid, gid_t gid, const Resolve& how) {
  std::optional<ResolvedPath> resolved = resolveFor("lchown", path, how, false);
  if (!resolved) return -1;
  struct stat info;
  const UniqueFd entry = pinEntry("lchown", path, *resolved, &info);
  if (!entry.valid()) return -1;
  // AT_EMPTY_PATH applies the change to the pinned descriptor itself, so the entry that was
  // checked is the one whose owner changes, even when it is a link.
  if (::fchownat(entry.get(), "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return fail("lchown", path, errno);
  return 0;
}

int chmod(std::string_view path, mode_t mode, const Resolve& how) {
  std::optional<ResolvedPath> resolved = resolveFor("chmod", path, how, true);
  if (!resolved) return -1;
  // fchmodat cannot refuse a link on every kernel; pin the entry first and change it through
  // its descriptor, so that a link swapped in after the walk is never followed.
  struct stat info;
  const UniqueFd entry = pinEntry("chmod", path, *resolved, &info);
  if (!entry.valid()) return -1;
  // The walk followed a final link, so a link found at the leaf now was placed there afterwards
  // and is refused.
  if (S_ISLNK(info.st_mode)) return fail("chmod", path, ELOOP, "is a symbolic link");
  // The /proc/self/fd path names the pinned entry, so chmod reaches it without looking the name up
  // again.
  const std::string pinned = "/proc/self/fd/" + std::to_string(entry.get());
  if (::chmod(pinned.c_str(), mode) != 0) return fail("chmod", path, errno);
  return 0;
}

// These three return false for any failure, not only a missing entry, and the failure is still
// recorded through stat's or lstat's report.
bool exists(std::string_view path, const Resolve& how) {
  struct stat info;
  return machine::stat(path, &info, how) == 0;
}

bool lexists(std::string_view path, const Resolve& how) {
  struct stat info;
  return machine::lstat(path, &info, how) == 0;
}

bool isDirectory(std::string_view path, const Resolve& how) {
  struct stat info;
  return machine::stat(path, &info, how) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::vector<std::string>> list(std::string_view folder, const Resolve& how) {
  MachinePath parsed;
  std::optional<ResolvedPath> resolved = resolveFor("list", folder, how, true, &parsed);
  if (!resolved) return std::nullopt;
  UniqueFd fd(::openat(resolved->parentFd(), resolved->leaf().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // The image's state folder sits at the top of a Mac image but is no part of the machine.
  const bool machineTop = !parsed.windows && resolved->leaf() == ".";
  std::optional<std::vector<std::string>> names = readFolderNames(std::move(fd), machineTop);
  if (!names) {
    fail("list", folder, errno);
    return std::nullopt;
  }
  // listedFolder runs only after the names were read successfully.
  listedFolder(parsed);
  // Windows names sort with foldedLess, so "apple" comes before "Banana". Mac names sort bytewise,
  // where "Banana" comes before "apple".
  if (parsed.windows) {
    std::sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) { return foldedLess(a, b); });
  } else {
    std::sort(names->begin(), names->end());
  }
  return names;
}

}  // namespace machine
