#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/image/FaultChecks.h"
#include "platform/image/HostTree.h"
#include "platform/image/ImageState.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/image/Resolver.h"
#include "platform/image/TreeRemoval.h"
#include "platform/image/UniqueFd.h"

namespace machine {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A quarter of the process's descriptors at most: the rest of the process needs some too.
[[nodiscard]] size_t descriptorBudget() {
  struct rlimit limit;
  rlim_t soft = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) soft = limit.rlim_cur;
  return std::clamp<size_t>(static_cast<size_t>(soft / 4), 1, 256);
}

[[nodiscard]] bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

[[nodiscard]] bool namesIn(int folder, std::vector<std::string>* names) {
  UniqueFd copy(::dup(folder));
  DIR* directory = copy.valid() ? ::fdopendir(copy.get()) : nullptr;
  if (directory == nullptr) return false;
  (void)copy.release();  // the stream owns the descriptor now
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

}  // namespace

struct TreeRemoval::Frame {
  UniqueFd fd;  // let go while the walk is deeper than its budget
  dev_t device = 0;
  ino_t inode = 0;
  bool listed = false;
  std::vector<std::string> pending;  // entries still to remove, the next one last
};

TreeRemoval::TreeRemoval(std::optional<MachinePath> machinePath, std::string text)
    : machine_(machinePath.has_value()),
      path_(machinePath ? std::move(*machinePath) : MachinePath{}),
      base_(path_.components.size()),
      text_(std::move(text)),
      budget_(descriptorBudget()) {}

TreeRemoval::~TreeRemoval() = default;

// Frame `index` is the folder `index` levels below the path named; frame 0 is that path.
int TreeRemoval::parentOf(size_t index) const { return index == 0 ? top_ : frames_[index - 1].fd.get(); }

const std::string& TreeRemoval::nameOf(size_t index) const {
  return index == 0 ? leaf_ : path_.components[base_ + index - 1];
}

// The machine path of frame `index`, or of its entry `child`: built only for a message.
std::string TreeRemoval::textOf(size_t index, std::string_view child) const {
  std::string text = text_;
  for (size_t i = 1; i <= index; ++i) text = joinPath(text, path_.components[base_ + i - 1]);
  return child.empty() ? text : joinPath(text, child);
}

void TreeRemoval::failed(size_t index, std::string_view child, int error, std::string_view detail) {
  if (ok_ && machine_) {
    fail("remove", textOf(index, child), error, detail);
    firstError_ = error;
    firstMessage_ = lastError();
  }
  ok_ = false;
}

// The injected fault or lock on entry `child` of the deepest frame (on that frame itself when
// `child` is empty).
int TreeRemoval::fault(std::string_view child) {
  if (!machine_) return 0;
  if (child.empty()) return removalFault(path_);
  path_.components.emplace_back(child);
  const int error = removalFault(path_);
  path_.components.pop_back();
  return error;
}

void TreeRemoval::held(size_t index) {
  heldFrames_.push_back(index);
  while (heldFrames_.size() > budget_ && releaseShallowest(index)) {
  }
}

// Lets go of the descriptor of a frame before `below`; false when none is held. Folders at
// multiples of the spacing are kept longest, up to half the budget, so that a folder let go
// is reopened from one close above it rather than from the top; the spacing doubles as the
// walk gets deeper.
bool TreeRemoval::releaseShallowest(size_t below) {
  const auto kept = [this](size_t index) { return index % spacing_ == 0; };
  while (static_cast<size_t>(std::count_if(heldFrames_.begin(), heldFrames_.end(), kept)) > budget_ / 2) {
    spacing_ *= 2;
  }
  auto chosen = std::find_if(heldFrames_.begin(), heldFrames_.end(),
                             [&](size_t index) { return index < below && !kept(index); });
  if (chosen == heldFrames_.end()) {
    chosen = heldFrames_.begin();
    if (chosen == heldFrames_.end() || *chosen >= below) return false;
  }
  frames_[*chosen].fd.reset();
  heldFrames_.erase(chosen);
  return true;
}

void TreeRemoval::dropFrom(size_t index) {
  while (!heldFrames_.empty() && heldFrames_.back() >= index) heldFrames_.pop_back();
  frames_.resize(index);
  path_.components.resize(base_ + (index == 0 ? 0 : index - 1));
}

int TreeRemoval::openFolder(int parent, const std::string& name, size_t keepFrom) {
  for (;;) {
    const int fd = ::openat(parent, name.c_str(), kFolderFlags);
    if (fd >= 0 || !outOfDescriptors(errno) || !releaseShallowest(keepFrom)) return fd;
  }
}

bool TreeRemoval::reopen(size_t index) {
  size_t from = index;
  while (from > 0 && !frames_[from - 1].fd.valid()) --from;
  for (size_t i = from; i <= index; ++i) {
    UniqueFd fd(openFolder(parentOf(i), nameOf(i), i == 0 ? 0 : i - 1));
    const int error = errno;
    struct stat info;
    const bool same = fd.valid() && ::fstat(fd.get(), &info) == 0 && info.st_dev == frames_[i].device &&
                      info.st_ino == frames_[i].inode;
    if (!same) {
      if (fd.valid()) failed(i, {}, ESTALE, "was replaced by another folder during the removal");
      else if (error != ENOENT) failed(i, {}, error);
      dropFrom(i);
      return false;
    }
    frames_[i].fd = std::move(fd);
    held(i);
  }
  return true;
}

void TreeRemoval::removeEntry(int parent, const std::string& name, size_t index, std::string_view child,
                              int flags) {
  if (const int error = fault(child)) {
    failed(index, child, error);
    return;
  }
  if (::unlinkat(parent, name.c_str(), flags) != 0 && errno != ENOENT) failed(index, child, errno);
}

// Entry `name` of the deepest frame (of the top when there is none): removed when it is no
// folder, entered as a new frame when it is one.
void TreeRemoval::visit(const std::string& name) {
  const bool top = frames_.empty();
  const size_t index = top ? 0 : frames_.size() - 1;
  const std::string_view child = top ? std::string_view() : std::string_view(name);
  const int parent = top ? top_ : frames_.back().fd.get();
  struct stat info;
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) failed(index, child, errno);
    return;
  }
  if (!S_ISDIR(info.st_mode)) {
    removeEntry(parent, name, index, child, 0);
    return;
  }
  UniqueFd folder(openFolder(parent, name, top ? 0 : index));
  if (!folder.valid()) {
    // Replaced by a link or a file since the fstatat: remove that entry itself.
    if (errno == ELOOP || errno == ENOTDIR) removeEntry(parent, name, index, child, 0);
    else if (errno != ENOENT) failed(index, child, errno);
    return;
  }
  if (::fstat(folder.get(), &info) != 0) {
    failed(index, child, errno);
    return;
  }
  if (!top) path_.components.push_back(name);
  frames_.push_back(Frame{std::move(folder), info.st_dev, info.st_ino, false, {}});
  held(frames_.size() - 1);
}

bool TreeRemoval::run(int parent, const std::string& leaf) {
  top_ = parent;
  leaf_ = leaf;
  visit(leaf_);
  while (!frames_.empty()) {
    const size_t index = frames_.size() - 1;
    if (!frames_[index].fd.valid() && !reopen(index)) continue;
    Frame& frame = frames_[index];
    if (!frame.listed) {
      if (!namesIn(frame.fd.get(), &frame.pending)) {
        frame.pending.clear();
        if (outOfDescriptors(errno) && releaseShallowest(index)) continue;
        failed(index, {}, errno);
        dropFrom(index);
        continue;
      }
      frame.listed = true;
      std::reverse(frame.pending.begin(), frame.pending.end());
    }
    if (!frame.pending.empty()) {
      const std::string name = std::move(frame.pending.back());
      frame.pending.pop_back();
      visit(name);
      continue;
    }
    // Emptied: remove it from its parent, which may have to be reopened first.
    const std::string name = nameOf(index);
    dropFrom(index);
    if (index > 0 && !frames_[index - 1].fd.valid() && !reopen(index - 1)) continue;
    removeEntry(parentOf(index), name, index == 0 ? 0 : index - 1, index == 0 ? std::string_view() : name,
                AT_REMOVEDIR);
  }
  if (!ok_ && machine_) {
    setLastError(firstMessage_);
    errno = firstError_;
  }
  return ok_;
}

bool removeHostTree(int parentFd, const std::string& name) {
  return TreeRemoval(std::nullopt, {}).run(parentFd, name);
}

bool removeTree(std::string_view path, const Resolve& how) {
  MachinePath parsed;
  std::optional<ResolvedPath> resolved = resolveFor("remove", path, how, false, &parsed);
  // A missing folder on the way, or a file where a folder would be, means nothing is there.
  if (!resolved) return errno == ENOENT || errno == ENOTDIR;
  if (resolved->leaf() == ".") return fail("remove", path, EBUSY, "is the top of the machine; refusing to remove it") == 0;
  if (endsInDotOrDotDot(parsed)) return fail("remove", path, EINVAL, kEndsInDots) == 0;
  return TreeRemoval(std::move(parsed), std::string(path)).run(resolved->parentFd(), resolved->leaf());
}

}  // namespace machine
