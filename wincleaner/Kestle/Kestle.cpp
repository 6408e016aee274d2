#include "wincleaner/Kestle/Kestle.h"

#include <cstddef>
#include <utility>

#include "platform/win/Files.h"
#include "platform/win/WinErrors.h"

namespace kestle {
namespace {

using namespace winplat;

constexpr int kListingCannotStart = 1;

// A link's own attributes made normal, then the link removed; what it leads to stays.
int removeLink(const std::wstring& path, uint32_t attributes) {
  if (const int status = setAttributes(path, FILE_ATTRIBUTE_NORMAL); status != ERROR_SUCCESS) return status;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? removeDirectory(path) : deleteFile(path);
}

// The same for a link that the walk met in the folder it is in.
int removeLinkIn(FolderWalk& walk, const std::wstring& name, uint32_t attributes) {
  if (const int status = walk.setAttributes(name, FILE_ATTRIBUTE_NORMAL); status != ERROR_SUCCESS) return status;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? walk.removeDirectory(name) : walk.deleteFile(name);
}

}  // namespace

int deleteTree(const std::wstring& folder) {
  uint32_t attributes = 0;
  if (getAttributes(folder, &attributes) != ERROR_SUCCESS) return kListingCannotStart;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return removeLink(folder, attributes);
  // Any folder's depth is anyone's, and a user may swap a folder of the tree for a link at any
  // time: the walk holds the folder it is in and, per level, the entries still to delete,
  // instead of recursing or looking a path up again.
  struct Level {
    std::vector<FindEntry> entries;
    std::size_t next = 0;
    std::wstring name;  // of the level's own folder in its parent
  };
  FolderWalk walk;
  std::vector<Level> levels;
  const auto listed = [&](std::wstring name) {
    Level level;
    level.name = std::move(name);
    if (walk.list(L"*.*", &level.entries) != ERROR_SUCCESS) return false;
    levels.push_back(std::move(level));
    return true;
  };
  if (walk.start(folder) != ERROR_SUCCESS || !listed(walk.startName())) return kListingCannotStart;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      const std::wstring name = std::move(level.name);
      levels.pop_back();
      if (const int status = walk.leave(); status != ERROR_SUCCESS) return status;
      if (const int status = walk.setAttributes(name, FILE_ATTRIBUTE_NORMAL); status != ERROR_SUCCESS) return status;
      if (const int status = walk.removeDirectory(name); status != ERROR_SUCCESS) return status;
      continue;
    }
    const FindEntry& entry = level.entries[level.next++];
    const std::wstring name = entry.name;
    int status = ERROR_SUCCESS;
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      status = removeLinkIn(walk, name, entry.attributes);
    } else if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // A sub-folder is looked at afresh, as the folder given is.
      uint32_t own = 0;
      if (walk.getAttributes(name, &own) != ERROR_SUCCESS) return kListingCannotStart;
      if ((own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        status = removeLinkIn(walk, name, own);
      } else {
        if (walk.enter(name) != ERROR_SUCCESS || !listed(name)) return kListingCannotStart;
        continue;
      }
    } else {
      status = walk.setAttributes(name, FILE_ATTRIBUTE_NORMAL);
      if (status == ERROR_SUCCESS) status = walk.deleteFile(name);
    }
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

int kestleMain(const std::vector<std::wstring>& arguments) {
  // The result is not reported: nothing in the system reads it.
  if (!arguments.empty()) deleteTree(arguments.front());
  return 0;
}

}  // namespace kestle
