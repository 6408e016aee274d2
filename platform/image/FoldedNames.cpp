/*
 * Caches, for each folder identified by device and inode, an index from folded key to the names
 * with that key, so findFolded() can avoid listing the folder each time. findFolded() trusts a
 * cached index only when it is settled and its stamps match the folder's current modification and
 * change times. Otherwise it reads the folder again, stores the new index (evicting the least
 * recently used once kMaxFolders are held) and answers from it. FolderChange takes the folder's
 * stat before a change and afterwards edits a current index in place or drops it. All of this
 * shares one Indexes guarded by its mutex.
 */
#include "platform/image/FoldedNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/image/CaseFold.h"
#include "platform/image/UniqueFd.h"

namespace machine {
namespace {

// Folders indexed at once; the one least recently used makes room for a new one.
constexpr size_t kMaxFolders = 64;

// Equal only when both times match to the nanosecond.
struct Stamps {
  struct timespec modified {};
  struct timespec changed {};
  bool operator==(const Stamps& other) const {
    return modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

[[nodiscard]] Stamps stampsOf(const struct stat& info) { return Stamps{info.st_mtim, info.st_ctim}; }

[[nodiscard]] bool before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// byKey maps foldedKey() of a name to every name with that key. The set keeps them in byte order,
// so its first element is the answer.
struct Index {
  Stamps stamps;
  bool settled = false;  // read after the tick of the folder's last change had passed
  // The value of Indexes::uses at the last look-up or store; the lowest is evicted first.
  uint64_t lastUse = 0;
  std::unordered_map<std::string, std::set<std::string>> byKey;  // folded form -> names
};

using FolderId = std::pair<dev_t, ino_t>;

struct Indexes {
  std::mutex mutex;
  std::map<FolderId, Index> folders;
  uint64_t uses = 0;
};

[[nodiscard]] Indexes& indexes() {
  static Indexes instance;
  return instance;
}

[[nodiscard]] FolderId idOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// Reads the names of folder `dirFd` into `index`; false with errno set on failure.
[[nodiscard]] bool readFolder(int dirFd, Index* index) {
  // Opening "." again gives the stream a descriptor of its own, so closedir() closes that one and
  // leaves `dirFd` open.
  UniqueFd listing(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* directory = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
  if (directory == nullptr) return false;
  (void)listing.release();  // the stream owns the descriptor now
  // readdir() returns null both at the end and on error; clearing errno first tells the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // Names that fold alike share one key: "Readme" and "README" land in the same set.
    index->byKey[foldedKey(name)].emplace(name);
  }
  // closedir() may change errno, so the read's error is restored after it.
  const int error = errno;
  ::closedir(directory);
  errno = error;
  return error == 0;
}

void makeRoom(Indexes& all) {
  // Evicts only when full, so after the insert that follows there are at most kMaxFolders entries.
  if (all.folders.size() < kMaxFolders) return;
  auto oldest = all.folders.begin();
  for (auto it = all.folders.begin(); it != all.folders.end(); ++it) {
    if (it->second.lastUse < oldest->second.lastUse) oldest = it;
  }
  all.folders.erase(oldest);
}

[[nodiscard]] std::string firstOf(const Index& index, const std::string& key) {
  const auto found = index.byKey.find(key);
  return found == index.byKey.end() || found->second.empty() ? std::string() : *found->second.begin();
}

}  // namespace

std::optional<std::string> findFolded(int dirFd, std::string_view name) {
  const std::string key = foldedKey(name);
  Indexes& all = indexes();
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  struct stat info;
  if (::fstat(dirFd, &info) != 0) return std::nullopt;
  const Stamps stamps = stampsOf(info);
  {
    std::lock_guard lock(all.mutex);
    const auto found = all.folders.find(idOf(info));
    // A hit refreshes lastUse. An unsettled index, or one with other times, is read again.
    if (found != all.folders.end() && found->second.settled && found->second.stamps == stamps) {
      found->second.lastUse = ++all.uses;
      return firstOf(found->second, key);
    }
  }
  // The folder is read without the lock; when two threads read it at once, the later store
  // replaces the earlier one.
  Index index;
  if (!readFolder(dirFd, &index)) return std::nullopt;
  index.stamps = stamps;
  // Times taken before the read: a change during it moves them past what is kept here.
  index.settled = before(stamps.modified, now) && before(stamps.changed, now);
  std::string result = firstOf(index, key);
  std::lock_guard lock(all.mutex);
  // Any older entry for the folder goes first, so makeRoom() counts without it and emplace()
  // cannot keep the stale one.
  all.folders.erase(idOf(info));
  makeRoom(all);
  index.lastUse = ++all.uses;
  all.folders.emplace(idOf(info), std::move(index));
  return result;
}

FolderChange::FolderChange(int dirFd, bool windowsPath) : dirFd_(dirFd) {
  if (!windowsPath) return;
  Indexes& all = indexes();
  {
    std::lock_guard lock(all.mutex);
    // With no folder indexed, the change is not tracked and no fstat is made.
    if (all.folders.empty()) return;
  }
  if (::fstat(dirFd_, &before_) != 0) return;
  std::lock_guard lock(all.mutex);
  const auto found = all.folders.find(idOf(before_));
  if (found == all.folders.end()) return;
  tracked_ = true;
  // Current means settled and with the same times as the folder just before the change.
  inStep_ = found->second.settled && found->second.stamps == stampsOf(before_);
}

void FolderChange::added(std::string_view name) { apply(name, true); }

void FolderChange::removed(std::string_view name) { apply(name, false); }

void FolderChange::apply(std::string_view name, bool add) {
  if (!tracked_) return;
  // fstat may change errno, so the value the caller left is put back.
  const int saved = errno;
  struct stat after;
  const bool read = ::fstat(dirFd_, &after) == 0;
  errno = saved;
  Indexes& all = indexes();
  std::lock_guard lock(all.mutex);
  // Looked up by the identity taken before the change; adding or removing entries does not change
  // the folder's device and inode.
  const auto found = all.folders.find(idOf(before_));
  if (found == all.folders.end()) return;
  // A change made beside this one (the other side of a rename in one folder) may have
  // recorded the folder's times after both already.
  const Stamps now = stampsOf(after);
  // The index is dropped when it was not current before, when the folder cannot be stat'ed now, or
  // when its stored times match neither the times before this change nor those after it. That last
  // case means another change came in between.
  if (!inStep_ || !read || !(found->second.stamps == stampsOf(before_) || found->second.stamps == now)) {
    all.folders.erase(found);
    return;
  }
  Index& index = found->second;
  const std::string key = foldedKey(name);
  if (add) {
    index.byKey[key].emplace(name);
  } else if (const auto names = index.byKey.find(key); names != index.byKey.end()) {
    // Only this exact name is removed, so other names with the same key stay. An emptied set takes
    // its key with it.
    names->second.erase(std::string(name));
    if (names->second.empty()) index.byKey.erase(names);
  }
  // The index now carries the times after the change, so the next findFolded() with unchanged
  // times uses it without reading.
  index.stamps = now;
}

}  // namespace machine
