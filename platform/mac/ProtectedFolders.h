// Folders of the target Mac that a cleaner running as root must never remove: the root, the
// system's top-level folders (also those of its Unix layer: "/usr", "/var", "/private", ...),
// the top folder of every mounted disk ("/Volumes/<name>"), every user's home folder, and the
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
// separators and "." components are dropped, without regard to case, as the Mac's file
// system compares names; "/private/etc", "/private/tmp" and "/private/var" are the same
// folders as "/etc", "/tmp" and "/var". Homes are those of machine.conf's users and every
// folder directly below "/Users".
bool isProtectedFolder(std::string_view machinePath);

// Why a folder cannot be a user's home for a cleaner running as root, which makes that user's
// well-known folders in the home, gives them to the user, and removes below it what the
// removal list names only below a home.
enum class HomeRefusal {
  None,
  NotPlain,           // relative, or holding a ".." component
  ProtectedOrAbove,   // the root, a disk's top, a system or shared folder, or a folder above one
  RootsHome,          // root's home (as machine.conf names it), for another user
  BelowSystemFolder,  // below a system folder ("/System", "/usr", "/private/etc", ...)
};

// Judges `machinePath` as the home of the user `user`, its spelling compared as
// isProtectedFolder compares. A home of another user, or one that holds another user's, is no
// reason: every home is a protected folder, this one too. Root's own home is fine for root.
HomeRefusal homeRefusal(std::string_view machinePath, uid_t user);

// True for a folder that a cleaner running as root may take as a product's install folder and
// remove things below: a plain absolute path (not relative, no ".." component) that is not the
// root, not a home folder (as isProtectedFolder knows them), and not reached through a symbolic
// link in any component, as a link's name says nothing about the folder the removals would
// reach. Shared folders such as "/Applications" or the maker's folder qualify: products are
// installed into them, and each path below is still judged on its own. A folder that does not
// exist qualifies: nothing below it is found.
bool mayRemoveBelowFolder(std::string_view machinePath);

}  // namespace macplat
