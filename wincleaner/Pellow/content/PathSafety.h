// The one check every delete of the console cleaner makes before it touches a file or folder.
//
// The cleaner runs as administrator and deletes paths made from the product removal list,
// folder tokens and database rows. A row holding "C:\" as install folder, a list entry that is
// "[INSTALLDIR]" alone, or a junction that a user planted in a folder every user can write
// (ProgramData, Public, the application-data folders) would otherwise turn one product's
// removal into the removal of a system tree.
//
// Call it for a path that exists, right before deleting it: a path that names nothing is
// reported by the callers as not existing, as the product removal list holds paths with
// tokens this edition does not know.
//
// Not thread-safe: the program's one thread.
#pragma once

#include <optional>
#include <string>

#include "platform/win/ProtectedFolders.h"

namespace pellow {

struct RunState;

// Why `path` must not be deleted in `scope` (a file or link, or a folder with everything below
// it), or nullopt when it may be. Refused:
//   - a relative path, or one rooted without a drive ("\x", "\\server\share");
//   - a path that still holds a bracketed token ("[UserHome]");
//   - what winplat::ProtectedFolders refuses in `scope` (ProtectedFolders.h): drive roots,
//     system folders at the root of a drive, the machine's system, program and shell folders,
//     every profile and its well-known folders, and folders above any of them, in every
//     spelling and view; a tree at or below the Windows folder; a path with a link (a
//     junction) in a folder on its way, or whose place cannot be looked at;
//   - the same for the run's own folders: the ten folder values (the maker's roots among them)
//     and the program's own folder.
// The machine's folders are read once per run.
std::optional<std::string> unsafeToDeleteReason(RunState& state, const std::string& path,
                                                winplat::DeleteScope scope = winplat::DeleteScope::Item);

// True when `path` is no full path with a drive, or names a drive root (also through "..").
bool isDriveRootOrNotFull(const std::string& path);

// unsafeToDeleteReason(), logging a refusal as the error
// "  ERROR: Refused to delete <path>: <reason>". True when the path may be deleted.
bool isSafeToDelete(RunState& state, const std::string& path, winplat::DeleteScope scope = winplat::DeleteScope::Item);

}  // namespace pellow
