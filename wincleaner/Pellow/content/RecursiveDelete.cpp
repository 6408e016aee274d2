#include "wincleaner/Pellow/content/RecursiveDelete.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/FolderTreeRemoval.h"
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

// Runs one step of the walk; on failure clears the read-only attribute of the item (`clear`,
// which returns the status of that change) and runs it once more. Returns the final status.
int withRetry(RunState& state, const std::wstring& item, const std::function<int()>& clear,
              const std::function<int()>& step) {
  const int status = step();
  if (status == winplat::ERROR_SUCCESS) return status;
  state.log.write(" Warning: Failed to remove file,folder trying again", Kind::Warning);
  if (const int cleared = clear(); cleared != winplat::ERROR_SUCCESS) {
    state.log.write(" Warning: Failed to clear the read-only attribute of " + winplat::wideToUtf8(item) + ": " +
                        fileStatusText(cleared),
                    Kind::Warning);
  }
  const int again = step();
  if (again != winplat::ERROR_SUCCESS) {
    state.log.write(" Warning: Failed again to remove file,folder " + winplat::wideToUtf8(item) + ": " +
                        fileStatusText(again) + ": ",
                    Kind::Warning);
  }
  return again;
}

// Clears the read-only attribute of entry `name` of the folder the walk is in (of that folder
// itself when `name` is empty), looked up there: never through a link. Returns the status of
// the change; ERROR_SUCCESS when there was nothing to clear or the attributes could not be
// read (the retry that follows then fails with its own status, which is logged).
std::function<int()> clearIn(FolderWalk& walk, const std::wstring& name) {
  return [&walk, name] {
    uint32_t attributes = 0;
    if (walk.getAttributes(name, &attributes) == winplat::ERROR_SUCCESS && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return walk.setAttributes(name, attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    return winplat::ERROR_SUCCESS;
  };
}

// The link at the top, given by its path.
int removeLink(RunState& state, const std::wstring& link, uint32_t attributes) {
  const auto clear = [&] {
    uint32_t own = 0;
    if (winplat::getAttributes(link, &own) == winplat::ERROR_SUCCESS && (own & FILE_ATTRIBUTE_READONLY) != 0) {
      return winplat::setAttributes(link, own & ~FILE_ATTRIBUTE_READONLY);
    }
    return winplat::ERROR_SUCCESS;
  };
  return withRetry(state, link, clear, [&] { return winplat::removeLinkItself(link, attributes); });
}

// Every step that fails is retried once with the read-only attribute cleared, where the walk
// stands and never through a link, and the walk goes on.
class CleanerSteps : public winplat::FolderTreeRemovalSteps {
 public:
  explicit CleanerSteps(RunState& state) : state_(state) {}

  // Entering (or starting) and listing is one step, retried once.
  int open(FolderWalk& walk, const std::wstring* name, const std::wstring& path,
           std::optional<std::vector<winplat::FindEntry>>* entries) override {
    const size_t outside = name == nullptr ? 0 : walk.depth();
    std::vector<winplat::FindEntry> listed;
    const auto clear = [&] {
      if (walk.depth() > outside) return clearIn(walk, L"")();
      if (name != nullptr) return clearIn(walk, *name)();
      return winplat::ERROR_SUCCESS;
    };
    const int status = withRetry(state_, path, clear, [&] {
      if (walk.depth() == outside) {
        const int opened = name == nullptr ? walk.start(path) : walk.enter(*name);
        if (opened != winplat::ERROR_SUCCESS) return opened;
      }
      return walk.list(L"*", &listed);
    });
    if (status != winplat::ERROR_SUCCESS) {
      // The listing's failure is the one returned. A walk that cannot go back up is lost and
      // refuses every later step, so nothing is done in the wrong folder; each of those steps
      // logs its own failure, and this says why they fail.
      if (name != nullptr && walk.depth() > outside) {
        if (const int left = walk.leave(); left != winplat::ERROR_SUCCESS) {
          state_.log.write(" Warning: Failed to go back up from folder " + winplat::wideToUtf8(path) + ": " +
                               fileStatusText(left),
                           Kind::Warning);
        }
      }
      return status;
    }
    *entries = std::move(listed);
    return status;
  }
  int removeFile(FolderWalk& walk, const winplat::FindEntry& entry, const std::wstring& path) override {
    return withRetry(state_, path, clearIn(walk, entry.name), [&] { return walk.deleteFile(entry.name); });
  }
  int removeLink(FolderWalk& walk, const winplat::FindEntry& entry, const std::wstring& path) override {
    return withRetry(state_, path, clearIn(walk, entry.name),
                     [&] { return winplat::removeLinkItself(walk, entry.name, entry.attributes); });
  }
  int removeFolder(FolderWalk& walk, const std::wstring& name, const std::wstring& path, int left) override {
    return withRetry(state_, path, clearIn(walk, name),
                     [&] { return left != winplat::ERROR_SUCCESS ? left : walk.removeDirectory(name); });
  }
  // Not tried again: clearing its read-only attribute would clear it for the other names too.
  void sharedFileStays(const winplat::FindEntry&, const std::wstring& path, int status) override {
    state_.log.write("  ERROR: File with more than one name (a hard link) could not be deleted by this name and "
                     "stays, its attributes unchanged: " +
                         winplat::wideToUtf8(path) + ": " + fileStatusText(status),
                     Kind::Error);
  }

 private:
  RunState& state_;
};

// One walk below `top`; false when `top` itself could not be listed.
bool deleteTree(RunState& state, const std::wstring& top) {
  CleanerSteps steps(state);
  return winplat::removeFolderTree(top, steps, {winplat::RemovalOrder::FilesFirst, false}).opened;
}

// A status that says nothing is at a path (a name that cannot name anything included).
bool isNotFound(int status) {
  return status == winplat::ERROR_FILE_NOT_FOUND || status == winplat::ERROR_PATH_NOT_FOUND ||
         status == winplat::ERROR_INVALID_NAME;
}

// Nothing at `path` any more; an item whose attributes cannot be read for another reason
// counts as still there.
bool isGone(const std::wstring& path) {
  uint32_t attributes = 0;
  return isNotFound(winplat::getAttributes(path, &attributes));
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

bool RecursiveDeleteFolder(RunState& state, const std::string& folder) {
  const std::wstring path = winplat::utf8ToWide(folder);
  uint32_t attributes = 0;
  if (const int status = winplat::getAttributes(path, &attributes); status != winplat::ERROR_SUCCESS) {
    return isNotFound(status);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  if (!isSafeToDelete(state, folder, winplat::DeleteScope::Tree)) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    removeLink(state, path, attributes);
  } else {
    deleteTree(state, path);
    if (isGone(path)) return true;
    state.log.write("Retry deleting the folder since folder still exists " + folder, Kind::Info);
    if (!deleteTree(state, path)) state.log.write(" Warning: Failed again to remove folder ", Kind::Warning);
  }
  // A walk that went on past what it could not delete says nothing of the whole: only a look
  // at the path does.
  if (isGone(path)) return true;
  state.log.write("  ERROR: Folder still exists. Ensure files/folder are not locked; then manually remove: " + folder,
                  Kind::Error);
  return false;
}

}  // namespace pellow
