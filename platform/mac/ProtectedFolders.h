// Folders of the target Mac that a cleaner running as root must never remove: the root, the
// system's top-level folders (also those of its Unix layer: "/usr", "/var", "/private", ...),
// the folders it mounts disks and shares in and the top folder of every one mounted there
// ("/Volumes/<name>", "/Network/<name>"), every user's home folder, and the
// shared folders that the cleaner's folder tokens stand for ("[KorvoCommon]", "[Library]",
// "[UserLibrary]", ...), in the local domain and in every home. Only the folders themselves
// are protected, not what lies below them. Which folders may stand for a product's install
// folder is a rule of its own (mayRemoveBelowFolder).
//
// Thread safety: may be called from any thread.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace macplat {

// True for a path that is not a plain absolute path (relative, or holding a ".." component)
// and for one that names a protected folder. Paths are compared after doubled and trailing
// separators and "." components are dropped, each name as the Mac's disk compares names
// (DiskNames.h: without regard to case by Unicode case folding, ignorable code points left
// out); "/private/etc", "/private/tmp" and "/private/var" are the same folders as "/etc",
// "/tmp" and "/var". Homes are those of machine.conf's users and every folder directly below
// "/Users". The mount folders ("/Volumes", "/Network", "/home", "/net") and the folders
// directly in them (the tops of mounted disks and shares) are protected.
[[nodiscard]] bool isProtectedFolder(std::string_view machinePath);

// Why a folder cannot be a user's home for a cleaner running as root, which makes that user's
// well-known folders in the home, gives them to the user, and removes below it what the
// removal list names only below a home.
enum class HomeRefusal {
  None,
  NotPlain,           // relative, or holding a ".." component
  ProtectedOrAbove,   // the root, a disk's top, a system, shared or mount folder, or a folder above one
  AnotherUsersHome,   // is, holds or lies in the home of another user of the users table
  BelowSystemFolder,  // below a system folder ("/System", "/usr", "/private/etc", ...)
  LinkOnTheWay,       // a symbolic link in a component, the home's own included
  NotAFolder,         // nothing there, or no folder
  NotTheUsers,        // a folder that belongs to someone else
};

// Judges `machinePath` as the home of the user `user`: first its spelling, compared as
// isProtectedFolder compares, then the folder where it really is, resolved in the image
// without following any link. Another user is an entry of the users table with another uid
// (root's own home, isRootsOwnHome, is fine for root); their homes are compared both by path and by the folders
// the paths reach. A home of record that is missing is refused, as the cleaner never makes a
// home or a folder above one.
[[nodiscard]] HomeRefusal homeRefusal(std::string_view machinePath, uid_t user);

// True for the system's own home of root, "/var/root" in any spelling the disk takes for it
// ("/private/var/root" included): the one home that the system keeps below a system folder and
// reaches through its own link "/var".
[[nodiscard]] bool isRootsOwnHome(std::string_view machinePath);

// True for a folder that a cleaner running as root may take as a product's install folder and
// remove things below: a plain absolute path (not relative, no ".." component) that is not the
// root, not a home folder (as isProtectedFolder knows them), and not reached through a symbolic
// link in any component, as a link's name says nothing about the folder the removals would
// reach. Shared folders such as "/Applications" or the maker's folder qualify: products are
// installed into them, and each path below is still judged on its own. A folder that does not
// exist qualifies: nothing below it is found.
[[nodiscard]] bool mayRemoveBelowFolder(std::string_view machinePath);

}  // namespace macplat
