/*
 * Walks a folder tree by holding only the current folder open: a child is entered by name relative
 * to it, and going up opens ".." and checks its device and inode against the recorded Level. State
 * keeps the resolved start (its parent descriptor and leaf), the open folder, the lexical machine
 * path and its text, and one Level per folder from the start folder down. Every operation first
 * asks lost(), which reports EBADF before any start() and ESTALE once leave() has found a moved
 * parent, until start() runs again. Entry operations act relative to fd(), and they check
 * removalFault or writeFault on the machine path with the entry's name pushed on it for the
 * duration of the check.
 */
#include "platform/image/FolderWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/image/CaseFold.h"
#include "platform/image/FaultChecks.h"
#include "platform/image/FoldedNames.h"
#include "platform/image/ImageState.h"
#include "platform/image/MachineImage.h"
#include "platform/image/MachinePath.h"
#include "platform/image/Resolver.h"
#include "platform/image/UniqueFd.h"

namespace machine {
namespace {

// O_DIRECTORY makes a file fail with ENOTDIR and O_NOFOLLOW makes a link fail, so only a real
// folder opens.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens folder `name` of `parent`, never through a link: ELOOP when a link is there.
[[nodiscard]] int openFolder(int parent, const char* name) {
  const int fd = ::openat(parent, name, kFolderFlags);
  // An ENOTDIR may come from a link as well as from a file, so that case is looked at again with
  // fstatat without following.
  if (fd >= 0 || errno != ENOTDIR) return fd;
  struct stat info;
  // errno is set after fstatat, because a failing fstatat would otherwise leave its own error: a
  // link gives ELOOP, anything else or a failed stat gives ENOTDIR.
  if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) errno = ELOOP;
  else errno = ENOTDIR;
  return -1;
}

[[nodiscard]] bool isSeparator(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

// Length of the parent's text in `path` (trailing separators already cut): up to the last
// separator, which stays when it is the root's own.
[[nodiscard]] size_t parentLength(std::string_view path, bool windows) {
  // Walks back over the last name; no separator at all means the path has no parent text, e.g. "x"
  // gives 0.
  size_t at = path.size();
  while (at > 0 && !isSeparator(path[at - 1], windows)) --at;
  if (at == 0) return 0;
  // Runs of separators before the last name are skipped, e.g. "a//b" gives 1, the text "a".
  size_t end = at - 1;
  while (end > 0 && isSeparator(path[end - 1], windows)) --end;
  // A separator at the very start, or after a Windows drive letter, is the root itself and is
  // kept: "/a" gives 1 ("/"), "C:\x" gives 3 ("C:\"), while "/a/b" gives 2 ("/a").
  const bool root = end == 0 || (windows && end == 2 && path[1] == ':');
  return root ? at : end;
}

// A folder the walk is in or below: its device and inode, to know it again on the way back up.
struct Level {
  dev_t device = 0;
  ino_t inode = 0;
  // leave() cuts the walk's text back to this length when it leaves this folder.
  size_t textLength = 0;  // of the parent's text
};

}  // namespace

struct FolderWalk::State {
  // Also tells whether start() has succeeded; above the start folder its parent descriptor stands
  // in for fd.
  std::optional<ResolvedPath> top;  // the start folder's parent and name
  UniqueFd fd;                      // the folder the walk is in, below the start's parent
  MachinePath path;                 // lexical components of the folder the walk is in
  std::string text;                 // its machine path as text
  std::vector<Level> levels;        // the start folder first
  // Set by leave() when ".." is not the folder the walk came from; only a new start() clears it.
  bool lost = false;
};

FolderWalk::FolderWalk() : state_(std::make_unique<State>()) {}

FolderWalk::~FolderWalk() = default;

bool FolderWalk::start(std::string_view path, const Resolve& how) {
  // The new walk is built apart and moved in only on success, so a failed start leaves any earlier
  // walk as it was.
  State fresh;
  MachinePath parsed;
  std::optional<ResolvedPath> resolved = resolveFor("walk", path, how, false, &parsed);
  if (!resolved) return false;
  if (endsInDotOrDotDot(parsed)) return fail("walk", path, EINVAL, kEndsInDots) == 0;
  UniqueFd fd(openFolder(resolved->parentFd(), resolved->leaf().c_str()));
  struct stat info;
  // The device and inode of the start folder become its Level, the first one leave() compares
  // against.
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return fail("walk", path, errno) == 0;
  std::string text(path);
  const bool windows = parsed.windows;
  while (text.size() > 1 && isSeparator(text.back(), windows) && !(windows && text.size() == 3)) text.pop_back();
  fresh.levels.push_back(Level{info.st_dev, info.st_ino, parentLength(text, windows)});
  fresh.top = std::move(resolved);
  fresh.fd = std::move(fd);
  fresh.path = std::move(parsed);
  fresh.text = std::move(text);
  *state_ = std::move(fresh);
  return true;
}

size_t FolderWalk::depth() const { return state_->levels.size(); }

// An invalid held descriptor means the walk has left the start folder, so the start's parent is
// used.
int FolderWalk::fd() const { return state_->fd.valid() ? state_->fd.get() : state_->top->parentFd(); }

const std::string& FolderWalk::startName() const { return state_->top->leaf(); }

std::string FolderWalk::pathOf(std::string_view name) const {
  std::string path = state_->text;
  // A separator is added only when the text lacks one: "/tmp" with "x" gives "/tmp/x", "/" with
  // "x" gives "/x".
  if (path.empty() || !isSeparator(path.back(), state_->path.windows)) path += state_->path.windows ? '\\' : '/';
  path += name;
  return path;
}

bool FolderWalk::lost(std::string_view name) {
  // fail returns -1, so this yields true: an unstarted walk counts as lost.
  if (!state_->top) return fail("walk", name, EBADF, "no walk was started") != 0;
  if (!state_->lost) return false;
  fail("walk", pathOf(name), ESTALE, "the walk lost its way back up when a folder was moved");
  return true;
}

std::string FolderWalk::nameOnDisk(const std::string& name) {
  struct stat info;
  // The given name is kept unless this is a Windows walk and nothing of exactly that name exists
  // (ENOENT); any other stat error also keeps it.
  if (!state_->path.windows || ::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    return name;
  }
  const std::optional<std::string> found = findFolded(fd(), name);
  // An empty or absent case-folded match falls back to the given name, so the later call fails on
  // it.
  return found && !found->empty() ? *found : name;
}

bool FolderWalk::refusedName(const char* operation, const std::string& name) {
  if (lost(name)) return true;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      (state_->path.windows && name.find('\\') != std::string::npos)) {
    fail(operation, pathOf(name), EINVAL, "is not a name of an entry of the folder");
    return true;
  }
  // Above the start folder no name is accepted here, not even startName().
  if (!state_->fd.valid()) {
    fail(operation, pathOf(name), EINVAL, "is not in the folder where the walk started");
    return true;
  }
  return false;
}

bool FolderWalk::enter(const std::string& given) {
  if (lost(given)) return false;
  // Resolved before opening so a Windows name in another case enters the folder under its name on
  // disk.
  const std::string name = nameOnDisk(given);
  UniqueFd child(openFolder(fd(), name.c_str()));
  struct stat info;
  if (!child.valid() || ::fstat(child.get(), &info) != 0) return fail("walk", pathOf(name), errno) == 0;
  std::string& text = state_->text;
  // The text's length before the new name is appended becomes the new Level's parent length.
  const size_t length = text.size();
  if (text.empty() || !isSeparator(text.back(), state_->path.windows)) text += state_->path.windows ? '\\' : '/';
  text += name;
  state_->levels.push_back(Level{info.st_dev, info.st_ino, length});
  state_->path.components.push_back(name);
  state_->fd = std::move(child);
  return true;
}

bool FolderWalk::leave() {
  if (lost({})) return false;
  // No levels left means the walk is already above its start folder.
  if (state_->levels.empty()) return fail("walk", state_->text, EINVAL, "is above where the walk started") == 0;
  if (state_->levels.size() == 1) {
    // A start whose leaf is "." has no entry in a parent to return to, so leaving it is refused
    // with EBUSY.
    if (startName() == ".") return fail("walk", state_->text, EBUSY, "is the top of the machine") == 0;
    // Closing the held folder makes fd() fall back to the start's parent descriptor.
    state_->fd.reset();
  } else {
    const Level& above = state_->levels[state_->levels.size() - 2];
    // ".." is opened relative to the held folder, not by path, and must match the Level one above
    // the current one.
    UniqueFd up(::openat(state_->fd.get(), "..", kFolderFlags));
    struct stat info;
    if (!up.valid() || ::fstat(up.get(), &info) != 0 || info.st_dev != above.device || info.st_ino != above.inode) {
      state_->lost = true;
      return fail("walk", state_->text, ESTALE, "was moved during the walk") == 0;
    }
    state_->fd = std::move(up);
  }
  // Cuts the text to the popped level's parent length and drops its component, so both again name
  // the folder now held.
  state_->text.resize(state_->levels.back().textLength);
  state_->path.components.pop_back();
  state_->levels.pop_back();
  return true;
}

std::optional<std::vector<std::string>> FolderWalk::list() {
  if (lost({})) return std::nullopt;
  // Above the start folder only the start's own entry may be acted on, so the parent is not
  // listed.
  if (!state_->fd.valid()) {
    fail("list", state_->text, EBADF, "is above where the walk started");
    return std::nullopt;
  }
  // The image's state folder sits at the top of a Mac image but is no part of the machine.
  const bool machineTop = !state_->path.windows && state_->levels.size() == 1 && startName() == ".";
  // readFolderNames takes over and closes its descriptor, so it gets a duplicate and the walk
  // keeps its own.
  std::optional<std::vector<std::string>> names = readFolderNames(UniqueFd(::dup(state_->fd.get())), machineTop);
  if (!names) {
    fail("list", state_->text, errno);
    return std::nullopt;
  }
  listedFolder(state_->path);
  // Windows names sort by foldedLess, ignoring case; other names sort bytewise.
  if (state_->path.windows) {
    std::sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) { return foldedLess(a, b); });
  } else {
    std::sort(names->begin(), names->end());
  }
  return names;
}

int FolderWalk::remove(const std::string& name, bool folder) {
  const char* operation = folder ? "rmdir" : "unlink";
  if (lost(name)) return -1;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return fail(operation, pathOf(name), EINVAL, kEndsInDots);
  }
  // Above the start folder only the start folder's own entry may be removed.
  if (!state_->fd.valid() && name != startName()) {
    return fail(operation, pathOf(name), EINVAL, "is not where the walk started");
  }
  // The entry's name is pushed only for the removalFault check and popped before any return, so
  // the path again names the folder.
  state_->path.components.push_back(name);
  const int error = removalFault(state_->path);
  state_->path.components.pop_back();
  if (error != 0) return fail(operation, pathOf(name), error);
  // AT_REMOVEDIR makes unlinkat act as rmdir; without it a link is removed itself, not its target.
  if (::unlinkat(fd(), name.c_str(), folder ? AT_REMOVEDIR : 0) != 0) return fail(operation, pathOf(name), errno);
  return 0;
}

int FolderWalk::makeFolder(const std::string& given, mode_t mode) {
  if (refusedName("mkdir", given)) return -1;
  const std::string name = nameOnDisk(given);
  state_->path.components.push_back(name);
  const int error = writeFault(state_->path);
  state_->path.components.pop_back();
  if (error != 0) return fail("mkdir", pathOf(name), error);
  // The FolderChange is made before mkdirat and told of the name only after it succeeded.
  FolderChange change(fd(), state_->path.windows);
  if (::mkdirat(fd(), name.c_str(), mode) != 0) return fail("mkdir", pathOf(name), errno);
  change.added(name);
  return 0;
}

int FolderWalk::openFile(const std::string& given, int flags, mode_t mode) {
  if (refusedName("open", given)) return -1;
  const std::string name = nameOnDisk(given);
  // Any write access, O_CREAT or O_TRUNC counts as a write: O_RDONLY|O_CREAT is checked like a
  // write.
  const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
  if (writes) {
    state_->path.components.push_back(name);
    const int error = writeFault(state_->path);
    state_->path.components.pop_back();
    if (error != 0) return fail("open", pathOf(name), error);
  }
  // Truncation waits until the file is known to be one this layer may change.
  FolderChange change(fd(), state_->path.windows && (flags & O_CREAT) != 0);
  // O_NOFOLLOW is forced and O_TRUNC withheld, so a link fails and a file with other names is not
  // emptied before the check below.
  UniqueFd file(::openat(fd(), name.c_str(), (flags | O_NOFOLLOW) & ~O_TRUNC, mode));
  if (!file.valid()) return fail("open", pathOf(name), errno);
  change.added(name);
  if (writes) {
    struct stat info;
    if (::fstat(file.get(), &info) != 0) return fail("open", pathOf(name), errno);
    // The descriptor is dropped without truncating when the file has other names.
    if (hasOtherNames(info)) return fail("open", pathOf(name), EMLINK, kOtherNames);
    // Truncation happens only with write access and only on a regular file.
    if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY && S_ISREG(info.st_mode) &&
        ::ftruncate(file.get(), 0) != 0) {
      return fail("open", pathOf(name), errno);
    }
  }
  // Ownership passes to the caller; every earlier return leaves the descriptor to UniqueFd.
  return file.release();
}

}  // namespace machine
