#include "platform/image/Resolver.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "platform/image/CaseFold.h"
#include "platform/image/FoldedNames.h"
#include "platform/image/ImageState.h"
#include "platform/image/MachineImage.h"
#include "platform/image/UniqueFd.h"

namespace machine {
namespace {

// Linux's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

struct Folder {
  UniqueFd fd;
  std::string name;
};

struct Pending {
  std::string name;
  bool trusted;  // a component of the trusted root, or spliced in from a link there
};

struct Failure {
  int error;
  std::string detail;
};

class Walk {
 public:
  Walk(const MachinePath& path, const Resolve& how, bool followLast)
      : path_(path), how_(how), followLast_(followLast), windows_(path.windows) {}

  [[nodiscard]] std::optional<ResolvedPath> run(std::string_view machinePath, Failure* failure) {
    root_ = openImageRoot();
    if (!root_.valid()) return fault(failure, errno, {});
    if (!restartAt(path_.drive, failure)) return std::nullopt;

    const size_t trusted = trustedCount(failure);
    if (failure->error != 0) return std::nullopt;
    for (size_t i = 0; i < path_.components.size(); ++i) {
      pending_.push_back(Pending{path_.components[i], i < trusted});
    }

    int linksFollowed = 0;
    while (!pending_.empty()) {
      Pending item = std::move(pending_.front());
      pending_.pop_front();
      const bool last = pending_.empty();

      if (item.name == "." || item.name == "..") {
        if (item.name == ".." && folders_.size() == 1) {
          return fault(failure, kOutsideImage, "\"..\" climbs above the top of the machine");
        }
        if (item.name == "..") folders_.pop_back();
        if (last) return finishAtFolder(machinePath);
        continue;
      }
      if (folders_.size() == 1 && !windows_ && item.name == ".machine") {
        return fault(failure, kOutsideImage, "\".machine\" holds the image's state, not machine files");
      }

      std::string name = item.name;
      struct stat info;
      if (::fstatat(top(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return fault(failure, errno, {});
        if (windows_) {
          std::optional<std::string> found = findFolded(top(), name);
          if (!found) return fault(failure, errno, {});
          if (!found->empty()) name = std::move(*found);
        }
        if (name == item.name) {
          if (last) return ResolvedPath(releaseTop(), std::move(name), std::string(machinePath));
          return fault(failure, ENOENT, "folder \"" + name + "\" does not exist");
        }
        if (::fstatat(top(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
          return fault(failure, errno, {});
        }
      }

      if (S_ISLNK(info.st_mode) && !(last && !followLast_)) {
        if (how_.links == Links::NoFollow && !item.trusted) {
          return fault(failure, ELOOP, "symbolic link \"" + name + "\" refused");
        }
        if (++linksFollowed > kMaxLinks) {
          return fault(failure, ELOOP, "too many levels of symbolic links");
        }
        const std::optional<std::string> target = readLinkAt(top(), name.c_str());
        if (!target) return fault(failure, errno, {});
        if (!splice(*target, item.trusted, failure)) return std::nullopt;
        continue;
      }
      if (last) return ResolvedPath(releaseTop(), std::move(name), std::string(machinePath));
      if (!S_ISDIR(info.st_mode)) {
        return fault(failure, ENOTDIR, "\"" + name + "\" is not a folder");
      }
      UniqueFd child(::openat(top(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child.valid()) return fault(failure, errno, {});
      folders_.push_back(Folder{std::move(child), std::move(name)});
    }
    return finishAtFolder(machinePath);
  }

 private:
  [[nodiscard]] int top() const { return folders_.back().fd.get(); }

  [[nodiscard]] int releaseTop() { return folders_.back().fd.release(); }

  static std::nullopt_t fault(Failure* failure, int error, std::string detail) {
    *failure = Failure{error, std::move(detail)};
    return std::nullopt;
  }

  static bool stop(Failure* failure, int error, std::string detail) {
    *failure = Failure{error, std::move(detail)};
    return false;
  }

  // The whole path named a folder: hand out its parent and its name, or the top folder
  // itself as ".".
  [[nodiscard]] ResolvedPath finishAtFolder(std::string_view machinePath) {
    if (folders_.size() == 1) return ResolvedPath(releaseTop(), ".", std::string(machinePath));
    std::string name = std::move(folders_.back().name);
    folders_.pop_back();
    return ResolvedPath(releaseTop(), std::move(name), std::string(machinePath));
  }

  // Starts over at the image root (macOS) or at the root of drive `drive` (Windows).
  [[nodiscard]] bool restartAt(char drive, Failure* failure) {
    folders_.clear();
    if (!windows_) {
      folders_.push_back(Folder{UniqueFd(::dup(root_.get())), "/"});
      if (!folders_.back().fd.valid()) return stop(failure, errno, {});
      return true;
    }
    // One component at a time: O_NOFOLLOW guards only the last one of a path.
    constexpr int kFolder = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const char lower[2] = {drive, '\0'};
    const char upper[2] = {static_cast<char>(drive - 0x20), '\0'};
    const char* letter = lower;
    UniqueFd drives(::openat(root_.get(), "drives", kFolder));
    UniqueFd driveFd(drives.valid() ? ::openat(drives.get(), letter, kFolder) : -1);
    if (!driveFd.valid() && errno == ENOENT && drives.valid()) {
      // Drive folders are named in lower case; one made by hand in upper case is found too.
      letter = upper;
      driveFd.reset(::openat(drives.get(), letter, kFolder));
    }
    if (!driveFd.valid()) {
      const int error = errno;
      const std::string name = std::string("drive ") + static_cast<char>(drive - 0x20) + ":";
      if (error == ENOENT) return stop(failure, ENOENT, name + " does not exist");
      struct stat info;
      const bool link = ::fstatat(drives.valid() ? drives.get() : root_.get(), drives.valid() ? letter : "drives",
                                  &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
      if (link) return stop(failure, ELOOP, name + " is a symbolic link in the image, never followed");
      return stop(failure, error, {});
    }
    folders_.push_back(Folder{std::move(driveFd), std::string(1, drive)});
    drive_ = drive;
    return true;
  }

  [[nodiscard]] bool splice(const std::string& target, bool trusted, Failure* failure) {
    if (target.empty()) return stop(failure, ENOENT, "symbolic link with an empty target");
    std::vector<std::string> components;
    if (windows_ && isWindowsPath(target)) {
      const char letter = target[0];
      if (!restartAt(static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter + 0x20 : letter), failure)) {
        return false;
      }
      components = splitComponents(std::string_view(target).substr(3), true);
    } else {
      const bool absolute = target[0] == '/' || (windows_ && target[0] == '\\');
      if (absolute && !restartAt(drive_, failure)) return false;
      components = splitComponents(target, windows_);
    }
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
      pending_.push_front(Pending{std::move(*it), trusted});
    }
    return true;
  }

  // How many leading components of the path lie on the way to the trusted root or in it
  // (where links are followed even in no-follow mode): all of a path that stops short of the
  // root, none of one that turns off before it. The root is taken in its lexical form; a ".."
  // in the path ends the trust, since it may climb back out of what was trusted.
  [[nodiscard]] size_t trustedCount(Failure* failure) {
    if (how_.links != Links::NoFollow || how_.trustedRoot.empty()) return 0;
    std::string reason;
    const std::optional<MachinePath> trusted = parseMachinePath(how_.trustedRoot, &reason);
    if (!trusted) {
      stop(failure, EINVAL, "trusted root " + how_.trustedRoot + ": " + reason);
      return 0;
    }
    const std::vector<std::string> wanted = lexicalComponents(*trusted);
    if (!wanted.empty() && wanted.front() == "..") {
      stop(failure, kOutsideImage, "trusted root " + how_.trustedRoot + " climbs above the top of the machine");
      return 0;
    }
    if (trusted->windows != path_.windows || trusted->drive != path_.drive) return 0;
    const std::vector<std::string>& mine = path_.components;
    size_t next = 0;
    for (const std::string& component : wanted) {
      while (next < mine.size() && mine[next] == ".") ++next;
      if (next == mine.size()) return next;
      if (mine[next] == "..") return 0;
      if (!(windows_ ? foldedEqual(mine[next], component) : mine[next] == component)) return 0;
      ++next;
    }
    return next;
  }

  const MachinePath& path_;
  const Resolve& how_;
  bool followLast_;
  bool windows_;
  char drive_ = 0;
  UniqueFd root_;
  std::vector<Folder> folders_;
  std::deque<Pending> pending_;
};

// Whether openat2 may resolve paths: off once the kernel turned it down as unknown or not
// permitted, or when the tests run the component walk alone.
std::atomic<bool> kernelResolution{true};

// The folders of `path` but its last component, resolved below `rootFd` by the kernel in one
// call that refuses every link and every climb out. Invalid when the kernel cannot do it or
// the path needs more than it offers; the component walk then decides.
[[nodiscard]] UniqueFd openParentBeneath(int rootFd, const MachinePath& path) {
  std::string folders = path.windows ? std::string("drives/") + path.drive : std::string(".");
  for (size_t i = 0; i + 1 < path.components.size(); ++i) {
    folders += '/';
    folders += path.components[i];
  }
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, rootFd, folders.c_str(), &how, sizeof how);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) kernelResolution.store(false, std::memory_order_relaxed);
  return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

// The entry `name` of `folderFd` itself, with its birth time; nullopt with errno set when it
// cannot be read.
[[nodiscard]] std::optional<struct statx> leafFactsAt(int folderFd, const std::string& name) {
  struct statx facts;
  if (::statx(folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
              &facts) != 0) {
    return std::nullopt;
  }
  return facts;
}

// The resolution in one kernel call where it comes out as the walk's would: a path of plain
// folders, without "." or "..", the state folder or any link on the way (a link at the leaf
// is left as it is when it is not to be followed). Anything else, and every failure, is left
// to the walk, which gives the reasons.
[[nodiscard]] std::optional<ResolvedPath> resolveInOneCall(const MachinePath& path, bool followLast,
                                                           std::string_view machinePath) {
  if (!kernelResolution.load(std::memory_order_relaxed) || path.components.empty()) return std::nullopt;
  for (const std::string& component : path.components) {
    if (component == "." || component == "..") return std::nullopt;
  }
  if (!path.windows && path.components.front() == ".machine") return std::nullopt;
  // The walk hands out a duplicate of the image root for a name at the top of a Mac image,
  // which a child process inherits (a script started by its host path reads itself through
  // it): such names keep the walk.
  if (!path.windows && path.components.size() == 1) return std::nullopt;
  // A root removed since it was opened has no entries: the call fails and the walk opens the
  // image anew.
  const std::shared_ptr<const UniqueFd> root = lastOpenedImageRoot();
  if (root == nullptr) return std::nullopt;
  UniqueFd parent = openParentBeneath(root->get(), path);
  if (!parent.valid()) return std::nullopt;
  std::string leaf = path.components.back();
  std::optional<struct statx> facts;
  if (path.windows || followLast) {
    facts = leafFactsAt(parent.get(), leaf);
    if (facts) {
      if (followLast && S_ISLNK(facts->stx_mode)) return std::nullopt;
    } else if (errno != ENOENT) {
      return std::nullopt;
    } else if (path.windows) {
      std::optional<std::string> found = findFolded(parent.get(), leaf);
      if (!found) return std::nullopt;
      if (!found->empty()) {
        facts = leafFactsAt(parent.get(), *found);
        if (!facts) return std::nullopt;
        if (followLast && S_ISLNK(facts->stx_mode)) return std::nullopt;
        leaf = std::move(*found);
      }
    }
  }
  return ResolvedPath(parent.release(), std::move(leaf), std::string(machinePath), facts);
}

}  // namespace

void useKernelResolution(bool use) { kernelResolution.store(use, std::memory_order_relaxed); }

ResolvedPath::ResolvedPath(int parentFd, std::string leaf, std::string machinePath,
                           std::optional<struct statx> leafFacts)
    : parentFd_(parentFd), leaf_(std::move(leaf)), machinePath_(std::move(machinePath)), leafFacts_(leafFacts) {}

ResolvedPath::ResolvedPath(ResolvedPath&& other) noexcept
    : parentFd_(std::exchange(other.parentFd_, -1)),
      leaf_(std::move(other.leaf_)),
      machinePath_(std::move(other.machinePath_)),
      leafFacts_(std::exchange(other.leafFacts_, std::nullopt)) {}

ResolvedPath& ResolvedPath::operator=(ResolvedPath&& other) noexcept {
  if (this != &other) {
    if (parentFd_ >= 0) ::close(parentFd_);
    parentFd_ = std::exchange(other.parentFd_, -1);
    leaf_ = std::move(other.leaf_);
    machinePath_ = std::move(other.machinePath_);
    leafFacts_ = std::exchange(other.leafFacts_, std::nullopt);
  }
  return *this;
}

ResolvedPath::~ResolvedPath() {
  if (parentFd_ >= 0) ::close(parentFd_);
}

std::string ResolvedPath::hostPath() const {
  keepCheckedFoldersInSqliteNames();
  std::string path = "/proc/self/fd/" + std::to_string(parentFd_);
  if (leaf_ != ".") path += "/" + leaf_;
  return path;
}

std::optional<ResolvedPath> resolveFor(std::string_view operation, std::string_view path,
                                       const Resolve& how, bool followLast, MachinePath* parsed) {
  std::string reason;
  std::optional<MachinePath> lexical = parseMachinePath(path, &reason);
  if (!lexical) {
    fail(operation, path, EINVAL, reason);
    return std::nullopt;
  }
  Failure failure{0, {}};
  std::optional<ResolvedPath> resolved = resolveInOneCall(*lexical, followLast, path);
  if (!resolved) resolved = Walk(*lexical, how, followLast).run(path, &failure);
  if (!resolved) {
    fail(operation, path, failure.error, failure.detail);
    return std::nullopt;
  }
  if (parsed != nullptr) *parsed = std::move(*lexical);
  return resolved;
}

std::optional<ResolvedPath> resolve(std::string_view machinePath, const Resolve& how, bool followLast) {
  return resolveFor("resolve", machinePath, how, followLast);
}

}  // namespace machine
