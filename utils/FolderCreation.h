// Making a folder and its missing parents, as root, in folders that users may write.
// Shared by both builds of CreateDirectoryAtPath and the application's log-folder lookup.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace VESKUtils {

struct FolderOwner {
  uid_t uid = 0;
  gid_t gid = 0;
};

struct FolderAttributes {
  // Mode of a new folder, reduced by the process's file-creation mask unless `exact`.
  mode_t mode = 0777;
  // Set the mode exactly and give the folder its owner, both through the new folder's own
  // descriptor (a link swapped in after it was made is refused, never changed).
  bool exact = false;
  // The owner of a new folder, given its parent's path; nullopt leaves the process's owner.
  // Asked only when `exact`.
  std::function<std::optional<FolderOwner>(const std::string& parent)> ownerFor;
};

// True when a folder is at `path` afterwards: an existing folder is left as it is, an
// existing file (or a link below the path's first component) gives false. Missing parents
// are made first, each with `attributes`; a new folder that cannot be given its exact mode
// or owner is removed again and the call fails. errno tells the last failure.
bool makeFolderWithParents(const std::string& path, const FolderAttributes& attributes);

// The owner and group of `path` itself; nullopt when it cannot be examined or is a link.
std::optional<FolderOwner> ownerOfEntry(const std::string& path);

}  // namespace VESKUtils
