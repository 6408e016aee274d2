#include "wincleaner/Kestle/Kestle.h"

#include <cstddef>
#include <utility>

#include "platform/win/Files.h"
#include "platform/win/PathStrings.h"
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

}  // namespace

int deleteTree(const std::wstring& folder) {
  uint32_t attributes = 0;
  if (getAttributes(folder, &attributes) != ERROR_SUCCESS) return kListingCannotStart;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return removeLink(folder, attributes);
  // Any folder's depth is anyone's: the walk keeps one path and, per level, the entries still
  // to delete, instead of recursing. Canonical, so that joining a listed name only appends to
  // `path` and cutting it back to a parent's length gives the parent.
  struct Level {
    std::vector<FindEntry> entries;
    std::size_t next = 0;
    std::size_t parentLength = 0;  // the length of `path` before this level's name was joined
  };
  std::wstring path = canonicalizePath(folder);
  std::vector<Level> levels;
  const auto enter = [&](std::size_t parentLength) {
    Level level;
    level.parentLength = parentLength;
    const int listed = listDirectory(path, L"*.*", &level.entries);
    // Nothing matching is an empty listing, the target's ERROR_NO_MORE_FILES at once.
    if (listed != ERROR_SUCCESS && listed != ERROR_FILE_NOT_FOUND) return false;
    levels.push_back(std::move(level));
    return true;
  };
  if (!enter(path.size())) return kListingCannotStart;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      if (const int status = setAttributes(path, FILE_ATTRIBUTE_NORMAL); status != ERROR_SUCCESS) return status;
      if (const int status = removeDirectory(path); status != ERROR_SUCCESS) return status;
      path.resize(level.parentLength);
      levels.pop_back();
      continue;
    }
    const FindEntry& entry = level.entries[level.next++];
    if (entry.name == L"." || entry.name == L"..") continue;
    const std::size_t parentLength = path.size();
    path = appendPath(path, entry.name);
    int status = ERROR_SUCCESS;
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      status = removeLink(path, entry.attributes);
    } else if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // A sub-folder is looked at afresh, as the folder given is.
      uint32_t own = 0;
      if (getAttributes(path, &own) != ERROR_SUCCESS) return kListingCannotStart;
      if ((own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        status = removeLink(path, own);
      } else {
        if (!enter(parentLength)) return kListingCannotStart;
        continue;
      }
    } else {
      status = setAttributes(path, FILE_ATTRIBUTE_NORMAL);
      if (status == ERROR_SUCCESS) status = deleteFile(path);
    }
    if (status != ERROR_SUCCESS) return status;
    path.resize(parentLength);
  }
  return ERROR_SUCCESS;
}

int kestleMain(const std::vector<std::wstring>& arguments) {
  // The result is not reported: nothing in the system reads it.
  if (!arguments.empty()) deleteTree(arguments.front());
  return 0;
}

}  // namespace kestle
