/*
 * Removes a folder tree through one FolderWalk, keeping its own stack of Level records, one per
 * folder the walk stands in, instead of recursing. Each loop turn takes the next entry of the
 * deepest level and hands it to the matching step, or, when the level is done, goes back up and
 * has the emptied folder removed from its parent. `path` grows by "\name" per entry and is cut
 * back to the saved length afterwards, so it always names the current entry for the steps'
 * messages.
 */
#include "platform/win/FolderTreeRemoval.h"

#include <cstddef>
#include <utility>

namespace winplat {
namespace {

struct Level {
  std::vector<FindEntry> entries;
  std::wstring name;  // of the level's own folder in its parent
  // Kept so that popping the level cuts `path` back to the parent folder's path; 0 for the top
  // level.
  std::size_t parentLength = 0;  // of the path before the level's own name was joined
  // Index of the next entry of `entries` to look at, reset to 0 when the FilesFirst folder pass
  // starts.
  std::size_t next = 0;
  bool foldersPass = false;  // FilesFirst: the files and links went, the sub-folders go
};

[[nodiscard]] bool isSubFolder(const FindEntry& entry) {
  return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The next entry of the level in `order`; null when the level is done.
[[nodiscard]] const FindEntry* nextEntry(Level& level, RemovalOrder order) {
  // FilesFirst example: entries [dir a, file b] yield b on the first pass (a is skipped), then a
  // on the second (b is skipped), then null.
  while (true) {
    while (level.next < level.entries.size()) {
      const FindEntry& entry = level.entries[level.next++];
      if (order == RemovalOrder::Listing || isSubFolder(entry) == level.foldersPass) return &entry;
    }
    if (order == RemovalOrder::Listing || level.foldersPass) return nullptr;
    level.foldersPass = true;
    level.next = 0;
  }
}

// Deletes the file or file link `entry` by its name alone; on failure it stays and `steps`
// report it.
[[nodiscard]] int removeSharedFile(FolderWalk& walk, const FindEntry& entry, const std::wstring& path,
                                   FolderTreeRemovalSteps& steps) {
  const int status = (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                         ? removeLinkItself(walk, entry.name, entry.attributes)
                         : walk.deleteFile(entry.name);
  if (status != ERROR_SUCCESS) steps.sharedFileStays(entry, path, status);
  return status;
}

}  // namespace

FolderTreeRemovalOutcome removeFolderTree(const std::wstring& top, FolderTreeRemovalSteps& steps,
                                          FolderTreeRemovalRules rules) {
  FolderWalk walk;
  std::wstring path = top;
  std::optional<std::vector<FindEntry>> listed;
  const int opened = steps.open(walk, nullptr, path, &listed);
  if (!listed) return {false, opened};
  std::vector<Level> levels;
  // The top level's name is the one found on disk, the only entry the walk may act on after
  // leaving the start folder.
  levels.push_back(Level{std::move(*listed), walk.startName()});
  int status = ERROR_SUCCESS;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (const FindEntry* entry = nextEntry(level, rules.order)) {
      const std::size_t length = path.size();
      path += L'\\';
      path += entry->name;
      // Checked before the link case, so a file link with other names is also deleted by name
      // alone and never given to a step that might change it.
      if (!isSubFolder(*entry) && walk.hasOtherNames(entry->name)) {
        status = removeSharedFile(walk, *entry, path, steps);
      } else if ((entry->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        status = steps.removeLink(walk, *entry, path);
      } else if (isSubFolder(*entry)) {
        std::optional<std::vector<FindEntry>> entries;
        std::wstring name = entry->name;
        status = steps.open(walk, &name, path, &entries);
        // When no entries come back, the open step's status stands and the folder is not walked.
        if (entries) {
          levels.push_back(Level{std::move(*entries), std::move(name), length});
          continue;
        }
      } else {
        status = steps.removeFile(walk, *entry, path);
      }
      path.resize(length);
    } else {
      // Emptied: removed from its parent.
      const std::wstring name = std::move(level.name);
      const std::size_t length = level.parentLength;
      levels.pop_back();
      // The walk must first stand in the parent, since the folder is removed from there; a failed
      // leave is passed on to the step.
      const int left = walk.leave();
      status = steps.removeFolder(walk, name, path, left);
      path.resize(length);
    }
    // Without the stop, each step's status replaces the last one, so the outcome carries the final
    // step's status.
    if (status != ERROR_SUCCESS && rules.stopAtFirstFailure) break;
  }
  return {true, status};
}

int removeLinkItself(FolderWalk& walk, const std::wstring& name, std::uint32_t attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? walk.removeDirectory(name) : walk.deleteFile(name);
}

int removeLinkItself(std::wstring_view path, std::uint32_t attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? removeDirectory(path) : deleteFile(path);
}

}  // namespace winplat
