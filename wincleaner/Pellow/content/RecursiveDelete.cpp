#include "wincleaner/Pellow/content/RecursiveDelete.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "wincleaner/Pellow/content/PathSafety.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {
namespace {

using winplat::FILE_ATTRIBUTE_DIRECTORY;
using winplat::FILE_ATTRIBUTE_READONLY;
using winplat::FILE_ATTRIBUTE_REPARSE_POINT;

using winplat::FolderWalk;

// Runs one step of the walk; on failure clears the read-only attribute of the item (`clear`)
// and runs it once more. Returns the final status.
int withRetry(RunState& state, const std::wstring& item, const std::function<void()>& clear,
              const std::function<int()>& step) {
  const int status = step();
  if (status == winplat::ERROR_SUCCESS) return status;
  state.log.write(" Warning: Failed to remove file,folder trying again", Kind::Warning);
  clear();
  const int again = step();
  if (again != winplat::ERROR_SUCCESS) {
    state.log.write(" Warning: Failed again to remove file,folder " + winplat::wideToUtf8(item) + ": " +
                        fileStatusText(again) + ": ",
                    Kind::Warning);
  }
  return again;
}

// Clears the read-only attribute of entry `name` of the folder the walk is in (of that folder
// itself when `name` is empty), looked up there: never through a link.
std::function<void()> clearIn(FolderWalk& walk, const std::wstring& name) {
  return [&walk, name] {
    uint32_t attributes = 0;
    if (walk.getAttributes(name, &attributes) == winplat::ERROR_SUCCESS && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      walk.setAttributes(name, attributes & ~FILE_ATTRIBUTE_READONLY);
    }
  };
}

// The link at the top, given by its path.
int removeLink(RunState& state, const std::wstring& link, uint32_t attributes) {
  const auto clear = [&] {
    uint32_t own = 0;
    if (winplat::getAttributes(link, &own) == winplat::ERROR_SUCCESS && (own & FILE_ATTRIBUTE_READONLY) != 0) {
      winplat::setAttributes(link, own & ~FILE_ATTRIBUTE_READONLY);
    }
  };
  return withRetry(state, link, clear, [&] {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? winplat::removeDirectory(link) : winplat::deleteFile(link);
  });
}

// Opens a folder of the walk and clears it: enters sub-folder `name` of the folder the walk is
// in (starts at `path` when `name` is null), lists it, deletes its files and links (a link is
// removed itself, never entered) and returns its sub-folders in listing order. Entering and
// listing is one step, retried once. nullopt when it failed; the walk is then where it was.
std::optional<std::vector<std::wstring>> openFolder(RunState& state, FolderWalk& walk, const std::wstring& path,
                                                    const std::wstring* name) {
  const size_t outside = name == nullptr ? 0 : walk.depth();
  std::vector<winplat::FindEntry> entries;
  const auto clear = [&] {
    if (walk.depth() > outside) clearIn(walk, L"")();
    else if (name != nullptr) clearIn(walk, *name)();
  };
  const int listed = withRetry(state, path, clear, [&] {
    if (walk.depth() == outside) {
      const int opened = name == nullptr ? walk.start(path) : walk.enter(*name);
      if (opened != winplat::ERROR_SUCCESS) return opened;
    }
    return walk.list(L"*", &entries);
  });
  if (listed != winplat::ERROR_SUCCESS) {
    if (name != nullptr && walk.depth() > outside) walk.leave();
    return std::nullopt;
  }
  std::vector<std::wstring> folders;
  for (winplat::FindEntry& entry : entries) {
    const std::wstring item = path + L"\\" + entry.name;
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      const bool toFolder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      withRetry(state, item, clearIn(walk, entry.name),
                [&] { return toFolder ? walk.removeDirectory(entry.name) : walk.deleteFile(entry.name); });
    } else if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      folders.push_back(std::move(entry.name));
    } else {
      withRetry(state, item, clearIn(walk, entry.name), [&] { return walk.deleteFile(entry.name); });
    }
  }
  return folders;
}

// One depth-first walk below `top`, by open folders: a user may swap a folder of the tree for
// a link at any time, and a path looked up again would follow it. Keeps its own stack, per
// level the names of the sub-folders still to enter: a tree may be deeper than the call stack
// allows. `path` is the walked folder's path, for the log. Returns false when `top` itself
// could not be listed.
bool deleteTree(RunState& state, const std::wstring& top) {
  struct Level {
    std::vector<std::wstring> folders;
    size_t next = 0;
    size_t parentLength = 0;  // of `path` before the level's own name was joined
  };
  FolderWalk walk;
  std::wstring path = top;
  std::optional<std::vector<std::wstring>> first = openFolder(state, walk, path, nullptr);
  if (!first) return false;
  std::vector<Level> levels;
  levels.push_back(Level{std::move(*first), 0, 0});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next < level.folders.size()) {
      const std::wstring name = level.folders[level.next++];
      const size_t length = path.size();
      path += L'\\';
      path += name;
      if (std::optional<std::vector<std::wstring>> folders = openFolder(state, walk, path, &name)) {
        levels.push_back(Level{std::move(*folders), 0, length});
      } else {
        path.resize(length);
      }
      continue;
    }
    // Emptied: removed from its parent.
    const size_t length = level.parentLength;
    levels.pop_back();
    const std::wstring name = levels.empty() ? walk.startName() : path.substr(length + 1);
    const int left = walk.leave();
    withRetry(state, path, clearIn(walk, name),
              [&] { return left != winplat::ERROR_SUCCESS ? left : walk.removeDirectory(name); });
    path.resize(length);
  }
  return true;
}

}  // namespace

std::string fileStatusText(int status) {
  switch (status) {
    case winplat::ERROR_SUCCESS:
      return "The operation completed successfully.";
    case winplat::ERROR_FILE_NOT_FOUND:
      return "The system cannot find the file specified.";
    case winplat::ERROR_PATH_NOT_FOUND:
      return "The system cannot find the path specified.";
    case winplat::ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case winplat::ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case winplat::ERROR_DIR_NOT_EMPTY:
      return "The directory is not empty.";
    case winplat::ERROR_DIRECTORY:
      return "The directory name is invalid.";
    case winplat::ERROR_INVALID_NAME:
      return "The filename, directory name, or volume label syntax is incorrect.";
    default:
      return "Error " + std::to_string(status);
  }
}

void RecursiveDeleteFolder(RunState& state, const std::string& folder) {
  const std::wstring path = winplat::utf8ToWide(folder);
  uint32_t attributes = 0;
  if (winplat::getAttributes(path, &attributes) != winplat::ERROR_SUCCESS) return;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return;
  if (!isSafeToDelete(state, folder)) return;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    removeLink(state, path, attributes);
    return;
  }
  deleteTree(state, path);
  if (winplat::getAttributes(path, &attributes) != winplat::ERROR_SUCCESS) return;
  state.log.write("Retry deleting the folder since folder still exists " + folder, Kind::Info);
  if (!deleteTree(state, path)) state.log.write(" Warning: Failed again to remove folder ", Kind::Warning);
}

}  // namespace pellow
