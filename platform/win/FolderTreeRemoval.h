// The one walk of the Windows programs that delete a folder tree: children before parents, a
// link removed itself and never entered, by open folders (FolderWalk), so a folder that a user
// swaps for a link during the walk is never entered nor reached through its name. The walk
// keeps its own stack, per level the entries still to visit, so a tree deeper than the call
// stack allows goes as well.
//
// The programs differ in how they try an entry again (read-only cleared, attributes made
// normal), what they log and what they do with a folder they cannot open: those are their
// steps. The walk around the steps, the order and the stop at a failure are the same, and so
// is the rule for a file with more than one name: it shares its attributes, security and times
// with its other names, which may be a system file's, so no step that might change them is
// run on it. The walk deletes it by its name alone, which the target refuses for a read-only
// file; when that fails, it stays as it is and the program reports it.
//
// Not thread-safe: one removal runs on one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/WinErrors.h"

namespace winplat {

// What a tree removal does at each entry it meets. Every step returns a Windows status and
// acts on an entry of the folder the walk is in. `path` is the entry's Windows path: the top
// folder as given, and "\" and the name for each entry below, for messages.
class FolderTreeRemovalSteps {
 public:
  virtual ~FolderTreeRemovalSteps() = default;

  // Opens and lists the folder to walk next: sub-folder `name` of the folder the walk is in,
  // or the top folder at `path` when `name` is null. When the walk stands in that folder
  // afterwards, stores its entries in *entries; otherwise leaves *entries empty and the walk
  // where it was (the folder could not be opened, or the step dealt with it where it stands).
  [[nodiscard]] virtual int open(FolderWalk& walk, const std::wstring* name, const std::wstring& path,
                                 std::optional<std::vector<FindEntry>>* entries) = 0;
  // Removes a file.
  [[nodiscard]] virtual int removeFile(FolderWalk& walk, const FindEntry& entry, const std::wstring& path) = 0;
  // Removes a link (a junction or a file link) itself.
  [[nodiscard]] virtual int removeLink(FolderWalk& walk, const FindEntry& entry, const std::wstring& path) = 0;
  // Reports a file or file link with more than one name that the walk could not delete by its
  // name (it is read-only or in use; `status` says why): it stays, unchanged.
  virtual void sharedFileStays(const FindEntry& entry, const std::wstring& path, int status) = 0;
  // Removes the emptied folder `name` after the walk went back up from it; `left` is the status
  // of going back up (when it failed, the walk is lost and every call fails).
  [[nodiscard]] virtual int removeFolder(FolderWalk& walk, const std::wstring& name, const std::wstring& path,
                                         int left) = 0;

 protected:
  FolderTreeRemovalSteps() = default;
  FolderTreeRemovalSteps(const FolderTreeRemovalSteps&) = default;
  FolderTreeRemovalSteps& operator=(const FolderTreeRemovalSteps&) = default;
};

// In which order the entries of a folder go.
enum class RemovalOrder {
  // As listed: a sub-folder is walked when the listing reaches it.
  Listing,
  // The files and links of a folder as listed, then its sub-folders as listed.
  FilesFirst,
};

struct FolderTreeRemovalRules {
  RemovalOrder order = RemovalOrder::FilesFirst;
  // Ends the walk at the first step that fails; otherwise it goes on past every failure.
  bool stopAtFirstFailure = false;
};

struct FolderTreeRemovalOutcome {
  // The top folder was opened and listed.
  bool opened = false;
  // The status of the last step taken: the first failure when the walk stops at it, else the
  // removal of the top folder (or the failure to open it).
  int status = ERROR_SUCCESS;
};

// Walks the folder tree at `top` with `steps`: opens it, removes its entries (a sub-folder
// opened and emptied the same way, then removed; a file with more than one name deleted by its
// name only), then removes the top folder itself from its parent.
[[nodiscard]] FolderTreeRemovalOutcome removeFolderTree(const std::wstring& top, FolderTreeRemovalSteps& steps,
                                                        FolderTreeRemovalRules rules);

// Removes the link `name` of the folder the walk is in, with the call its attributes ask for:
// removeDirectory for a link to a folder, deleteFile for any other. What it leads to stays.
[[nodiscard]] int removeLinkItself(FolderWalk& walk, const std::wstring& name, std::uint32_t attributes);
// The same for the link at the Windows path `path`, a link that is itself the top of a tree.
[[nodiscard]] int removeLinkItself(std::wstring_view path, std::uint32_t attributes);

}  // namespace winplat
