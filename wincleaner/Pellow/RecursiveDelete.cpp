#include "wincleaner/Pellow/RecursiveDelete.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "wincleaner/Pellow/ConsoleLog.h"
#include "wincleaner/Pellow/PathSafety.h"
#include "wincleaner/Pellow/RunState.h"

namespace pellow {
namespace {

using winplat::FILE_ATTRIBUTE_DIRECTORY;
using winplat::FILE_ATTRIBUTE_READONLY;
using winplat::FILE_ATTRIBUTE_REPARSE_POINT;

// Runs one step of the walk; on failure clears the read-only attribute of `item` and runs it
// once more. Returns the final status.
int withRetry(RunState& state, const std::wstring& item, const std::function<int()>& step) {
  const int status = step();
  if (status == winplat::ERROR_SUCCESS) return status;
  state.log.write(" Warning: Failed to remove file,folder trying again", Kind::Warning);
  uint32_t attributes = 0;
  if (winplat::getAttributes(item, &attributes) == winplat::ERROR_SUCCESS && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    winplat::setAttributes(item, attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  const int again = step();
  if (again != winplat::ERROR_SUCCESS) {
    state.log.write(" Warning: Failed again to remove file,folder " + winplat::wideToUtf8(item) + ": " +
                        fileStatusText(again) + ": ",
                    Kind::Warning);
  }
  return again;
}

int removeLink(RunState& state, const std::wstring& link, uint32_t attributes) {
  return withRetry(state, link, [&] {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? winplat::removeDirectory(link) : winplat::deleteFile(link);
  });
}

// One depth-first walk below `top`. Keeps its own stack: a tree may be deeper than the call
// stack allows. The stack holds each pending folder's name only; the one path being walked is
// cut back to a folder's parent and grown by its name when the folder's turn comes. Returns
// false when `top` itself could not be listed.
bool deleteTree(RunState& state, const std::wstring& top) {
  struct Folder {
    std::wstring name;     // `top` itself for the first one
    size_t parentLength;   // length of the parent's path in `path`
    bool listed = false;
    bool readable = false;
  };
  std::vector<Folder> pending{{top, 0}};
  std::wstring path;
  bool topListed = true;
  while (!pending.empty()) {
    Folder& current = pending.back();
    path.resize(current.parentLength);
    if (pending.size() > 1) path += L'\\';
    path += current.name;
    if (current.listed) {
      const bool readable = current.readable;
      pending.pop_back();
      if (readable) withRetry(state, path, [&] { return winplat::removeDirectory(path); });
      continue;
    }
    current.listed = true;
    std::vector<winplat::FindEntry> entries;
    const int listed = withRetry(state, path, [&] { return winplat::listDirectory(path, L"*", &entries); });
    // An empty folder lists nothing at all at a drive's root; anywhere else "." and "..".
    if (listed != winplat::ERROR_SUCCESS && listed != winplat::ERROR_FILE_NOT_FOUND) {
      if (pending.size() == 1) topListed = false;
      continue;
    }
    current.readable = true;
    const size_t length = path.size();
    const size_t firstChild = pending.size();
    for (winplat::FindEntry& entry : entries) {
      if (entry.name == L"." || entry.name == L"..") continue;
      const std::wstring item = path + L"\\" + entry.name;
      if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        removeLink(state, item, entry.attributes);
      } else if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        pending.push_back(Folder{std::move(entry.name), length});
      } else {
        withRetry(state, item, [&] { return winplat::deleteFile(item); });
      }
    }
    // The first sub-folder listed is walked first.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(firstChild), pending.end());
  }
  return topListed;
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
