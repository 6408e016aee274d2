// File operations on machine paths, confined to the machine image.
//
// Every function takes a machine path (see MachineImage.h) and behaves like the POSIX call of
// the same name: it returns -1 (or nullopt / nullptr / false) and sets errno on failure, and
// machine::lastError() then names the path. errno is machine::kOutsideImage when the path
// would leave the image; ELOOP when a link is refused in no-follow mode or links loop.
//
// Resolution walks the path component by component with descriptor-relative calls
// (openat with O_NOFOLLOW), so no component is ever looked up by a host path string:
//   - Links::Follow: a link in the path is read and its target taken as a machine path
//     inside the image (an absolute target restarts at the image root, a relative one
//     continues from the link's folder), as a normal open on the target machine would do.
//   - Links::NoFollow: a link in any component is an error. With `trustedRoot` set, links
//     are followed only in the components that lead to the trusted root (system links such
//     as "/tmp" or "/var"), and refused below it. Deletions and writes as root in folders
//     that a user can write use this mode.
// ".." never climbs above the image root (for Windows paths, above the drive's root): it
// fails with kOutsideImage. After a followed link, ".." leaves the folder the link led to, as
// on the target. A link's target is read in the kind of the path that reached it: in a Windows
// path "X:\..." restarts at that drive and "\..." at the current drive's root. The state folder
// "/.machine" is not part of the machine: reaching it fails with kOutsideImage.
// The trusted root is compared with the path as text, component by component (without regard
// to case for Windows paths), in its lexical form; a path that turns off before reaching it,
// or climbs with ".." on the way, trusts no link at all, and one that stops on the way
// trusts all its links.
// A path whose folders are missing fails with ENOENT, one with a file where a folder should
// be with ENOTDIR. When no image is set every operation fails with kNoImage and touches
// nothing. lastError() reads "<operation> <machine path>: <what>".
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace machine {

enum class Links { Follow, NoFollow };

struct Resolve {
  Links links = Links::Follow;
  // Machine path below which links are refused in NoFollow mode; empty: refused everywhere.
  std::string trustedRoot;
};

[[nodiscard]] inline Resolve follow() { return Resolve{}; }
[[nodiscard]] inline Resolve noFollow(std::string trustedRoot = {}) {
  return Resolve{Links::NoFollow, std::move(trustedRoot)};
}

// A machine path resolved to its checked parent folder and last component. Holds the parent
// folder open (an O_PATH descriptor, owned: the constructor takes it over), so the path it
// hands out stays bound to that folder while the object lives. Move-only.
class ResolvedPath {
 public:
  ResolvedPath(int parentFd, std::string leaf, std::string machinePath,
               std::optional<struct statx> leafFacts = std::nullopt);
  ResolvedPath(ResolvedPath&& other) noexcept;
  ResolvedPath& operator=(ResolvedPath&& other) noexcept;
  ResolvedPath(const ResolvedPath&) = delete;
  ResolvedPath& operator=(const ResolvedPath&) = delete;
  ~ResolvedPath();

  // Descriptor of the parent folder; owned by this object.
  [[nodiscard]] int parentFd() const { return parentFd_; }
  // Last component as found on disk (for Windows paths, the case found in the folder; the
  // name as given when nothing matches). "." when the path is the image root itself or the
  // root of a Windows drive; parentFd() is then that folder.
  [[nodiscard]] const std::string& leaf() const { return leaf_; }
  [[nodiscard]] const std::string& machinePath() const { return machinePath_; }
  // The leaf entry itself (a link not followed) as the resolution read it, with its basic
  // facts and birth time, so that a caller need not look it up again; nullopt when the
  // resolution did not read it or nothing is there.
  [[nodiscard]] const std::optional<struct statx>& leafFacts() const { return leafFacts_; }
  // "/proc/self/fd/<parent>/<leaf>" ("/proc/self/fd/<parent>" when the leaf is "."): a host
  // path for SQLite, which opens by path and names its "-journal" beside the database. The
  // kernel reaches the checked parent through its descriptor, so a link planted in a folder on
  // the way later cannot redirect the open. SQLite keeps the name as it is (the first call
  // registers the image's own SQLite file system as the default, which otherwise behaves as
  // SQLite's) and refuses a link at the leaf, anything but a regular file there (without
  // waiting on a pipe), and, for a connection that may write, a file with other names: the
  // open fails with SQLITE_CANTOPEN. The leaf itself is looked up again by name when
  // the path is used: anything else that opens by path (stdio, dlopen, ftok) would follow a
  // link swapped in there after the check, so hand those a HostFile (openForHost) instead.
  // Valid only while this object lives (a connection must not outlive it), and only in this
  // process.
  [[nodiscard]] std::string hostPath() const;

 private:
  int parentFd_ = -1;
  std::string leaf_;
  std::string machinePath_;
  std::optional<struct statx> leafFacts_;
};

// A file of the image held open, for libraries that open by path themselves (stdio, dlopen,
// ftok): "/proc/self/fd/<fd>" reaches exactly the file that was checked and opened, whatever
// is at its name by the time the library opens it. Move-only; the path is valid only while
// the object lives, and only in this process.
class HostFile {
 public:
  explicit HostFile(int fd) : fd_(fd) {}
  HostFile(HostFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile();

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] std::string hostPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
};

// Opens the regular file at `path` as open() does (a link at the leaf is followed inside the
// image unless `flags` holds O_NOFOLLOW; one swapped in after the walk makes the open fail)
// and hands it out for a library that opens by path. `flags` is the access the library will
// use (O_PATH when it only looks at the file, as ftok does; write access makes the checks of
// a write). Anything but a regular file fails as in open(), also with O_PATH.
[[nodiscard]] std::optional<HostFile> openForHost(std::string_view path, int flags = O_PATH, mode_t mode = 0,
                                                  const Resolve& how = {});

// Resolves every component but the last; the last is followed too when `followLast` and it
// is a link (in Follow mode; in NoFollow mode a link there is then ELOOP). The last component
// need not exist. On failure returns nullopt with errno and lastError() set.
[[nodiscard]] std::optional<ResolvedPath> resolve(std::string_view machinePath, const Resolve& how = {},
                                                  bool followLast = true);

// Joins a machine path and a name with one separator of the path's own kind.
[[nodiscard]] std::string joinPath(std::string_view folder, std::string_view name);

// The calls that remove or move an entry (unlink, rmdir, rename on both sides, removeTree)
// refuse a link in every component unless the caller passes other rules: a cleaner removing
// as root what a user's folder holds must not be led elsewhere by a link the user planted, so
// following one is the caller's explicit choice (follow(), or noFollow() with a trusted
// root). The other calls follow links inside the image by default.
//
// POSIX-like operations. `flags` of open() may include O_NOFOLLOW, which then also refuses
// links in every component (Links::NoFollow) unless `how` says otherwise. open() and fopen()
// open only a regular file, and without waiting on a pipe (openRegularFileAt of
// RegularFileOpen.h: a folder fails with EISDIR, anything else that is no regular file with
// EINVAL, a file with other names opened to write with EMLINK); open() with O_DIRECTORY opens
// a folder, and with O_PATH any entry. The descriptor or stream returned belongs to the
// caller. fopen() takes the modes "r", "w", "a" with "+",
// "b", "x" (O_EXCL) and "e" (O_CLOEXEC). stat(), exists(), isDirectory() and chmod() follow
// a final link; lstat(), mkdir(), unlink(), rmdir(), rename(), symlink(), readlink() and
// lchown() act on the link itself.
[[nodiscard]] int open(std::string_view path, int flags, mode_t mode = 0, const Resolve& how = {});
[[nodiscard]] FILE* fopen(std::string_view path, const char* mode, const Resolve& how = {});
[[nodiscard]] int stat(std::string_view path, struct stat* out, const Resolve& how = {});
[[nodiscard]] int lstat(std::string_view path, struct stat* out, const Resolve& how = {});
[[nodiscard]] int mkdir(std::string_view path, mode_t mode, const Resolve& how = {});
// Creates every missing folder of `path`; succeeds when it already is a folder.
[[nodiscard]] int mkdirs(std::string_view path, mode_t mode, const Resolve& how = {});
[[nodiscard]] int unlink(std::string_view path, const Resolve& how = noFollow());
// unlink() of the entry a resolution with `followLast` false handed out, in the folder that
// resolution checked and holds, without resolving the path again: the links on the way are
// what the caller's resolution allowed. Makes the other checks of unlink() (a path ending in
// "." or "..", injected faults and locked files, by resolved.machinePath()).
[[nodiscard]] int unlink(const ResolvedPath& resolved);
[[nodiscard]] int rmdir(std::string_view path, const Resolve& how = noFollow());
[[nodiscard]] int rename(std::string_view from, std::string_view to, const Resolve& how = noFollow());
[[nodiscard]] int symlink(std::string_view target, std::string_view linkPath, const Resolve& how = {});
[[nodiscard]] std::optional<std::string> readlink(std::string_view path, const Resolve& how = {});
// Changes the owner of the entry itself, never of a link's target.
[[nodiscard]] int lchown(std::string_view path, uid_t uid, gid_t gid, const Resolve& how = {});
[[nodiscard]] int chmod(std::string_view path, mode_t mode, const Resolve& how = {});

[[nodiscard]] bool exists(std::string_view path, const Resolve& how = {});      // follows a final link
[[nodiscard]] bool lexists(std::string_view path, const Resolve& how = {});     // a link itself exists
[[nodiscard]] bool isDirectory(std::string_view path, const Resolve& how = {}); // follows a final link

// Names in a folder without "." and "..", sorted (case-insensitively for Windows paths). The
// top of a Mac image does not list the state folder ".machine".
[[nodiscard]] std::optional<std::vector<std::string>> list(std::string_view folder, const Resolve& how = {});

// Reads or replaces a whole file. writeFileAtomic writes a temporary file
// "<name>.tmp.<pid>.<n>" in the same folder, syncs it and renames it over `path`, keeping the
// old file's owner and mode when a regular file was there; a new file gets exactly `mode`
// (no umask). A link at `path` is replaced, never written through. A file that cannot be
// removed (Faults.h, locked files) cannot be replaced either. On failure the temporary file
// is removed and the old file is untouched.
[[nodiscard]] std::optional<std::string> readFile(std::string_view path, const Resolve& how = {});
[[nodiscard]] bool writeFileAtomic(std::string_view path, std::string_view bytes, mode_t mode = 0644,
                                   const Resolve& how = {});

// Copies a regular file with its mode; fails with EEXIST when `to` exists unless
// `overwrite`. Never follows a link at `to` (with `overwrite` that is ELOOP), and never copies
// a file onto itself (EINVAL). A copy that fails half-way is removed.
[[nodiscard]] bool copyFile(std::string_view from, std::string_view to, bool overwrite = false,
                            const Resolve& how = {});

// Removes a file, a link (the link itself) or a whole folder tree. The walk is descriptor
// relative and never descends through a link. However deep the tree, it uses memory linear
// in the depth, no recursion, and a bounded number of open folders (those it lets go are
// reopened from one still held, and must still be the same folder). Returns true when nothing is left at `path`
// (also when nothing was there, or a folder on the way is missing). It goes on past entries
// it cannot remove and then returns false with errno and lastError() of the first failure.
// The top of the machine ("/", "C:\") is never removed: EBUSY.
[[nodiscard]] bool removeTree(std::string_view path, const Resolve& how = noFollow());

}  // namespace machine
