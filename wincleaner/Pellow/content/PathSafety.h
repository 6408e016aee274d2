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

namespace pellow {

struct RunState;

// Why `path` must not be deleted, or nullopt when it may be. Refused:
//   - a relative path, or one rooted without a drive ("\x", "\\server\share");
//   - a path that still holds a bracketed token ("[UserHome]");
//   - a drive root, also one reached through "..";
//   - a well-known folder or a folder above one: the Windows folder, System32, SysWOW64 and
//     Sysnative, both Program Files and both Common Files, ProgramData, Public, the users
//     folders ("<drive>\Users" and the folders holding the running user's and the public
//     profile), the user's profile, roaming and local application data, the ten folder values
//     (the maker's roots among them) and the program's own folder;
//   - any user's profile (every folder directly in a users folder) and its well-known folders
//     (Desktop, Documents, AppData\Roaming, AppData\Local, ... and their names before Vista),
//     or a folder above one;
//   - the same for the path the file layer acts on, after System32 redirection: for a 32-bit
//     program on a 64-bit machine "<Windows>\Sysnative" is System32;
//   - a path with a link (a junction) in a folder on its way: below a well-known root the
//     walk follows no link, so a link a user planted cannot lead a delete elsewhere. A link as
//     the last component is allowed: deleting it removes only the link.
// The well-known folders are read from the environment once per run.
std::optional<std::string> unsafeToDeleteReason(RunState& state, const std::string& path);

// True when `path` is no full path with a drive, or names a drive root (also through "..").
bool isDriveRootOrNotFull(const std::string& path);

// unsafeToDeleteReason(), logging a refusal as the error
// "  ERROR: Refused to delete <path>: <reason>". True when the path may be deleted.
bool isSafeToDelete(RunState& state, const std::string& path);

}  // namespace pellow
