// Removal of listed paths as root without letting a symbolic link redirect it.
//
// Each path to remove belongs to a root: the folder its token or the install folder resolved
// to. The root itself must be reached without any link. Below it, a link in an intermediate
// component is followed only when its target stays inside the root (bundles carry such
// links); a link that leads out of the root makes the path refused. A link as the last
// component is removed itself, never its target. Every removal call refuses a link on the
// way, so a link planted after the check makes it fail instead of following it.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "macapp/support/ProtectedPaths.h"

namespace krvt {

struct Removal {
  enum class Kind {
    Removed,         // `path` was there, and a look after the removal found nothing there
    Failed,          // `path` was there and not all of it could be removed; `detail` says why
    Missing,         // nothing there (or a component on the way is missing or not a folder)
    Relative,        // not an absolute path: never removed
    SystemFolder,    // one of the system's own folders: skipped silently
    Protected,       // a home, a token's folder or an ancestor of one
    OutsideRoot,     // the path itself lies outside its root (through ".."); `detail` names the root
    LinkLeavesRoot,  // `detail` names the link that leads out of the root
    Unreadable,      // `detail` says why the path could not be examined
  };
  Kind kind = Kind::Missing;
  // The normalised path, with every intermediate link replaced by its target once one was
  // followed; as given for a relative path.
  std::string path;
  std::string detail;
};

// Whether the removal left something that was to go: a failed removal, or a refusal for a
// link or a path outside its root, or a path that could not be examined (each logged as an
// ERROR by logNotRemoved or the caller). A missing path, a protected or system folder and a
// relative path are no failure: there was nothing the removal may take.
[[nodiscard]] bool isFailure(const Removal& removal);

// Removes the file, link or whole folder tree at `path` below `root` (both machine paths; an
// empty root stands for the path's own parent folder, so that no intermediate link is
// followed at all) unless `protectedPaths` or the link rules refuse it. A path without any
// link on the way is looked up once for both the check and the removal. Removal goes on past
// items that cannot be removed. Logs nothing.
[[nodiscard]] Removal removeConfined(std::string_view path, std::string_view root, const ProtectedPaths& protectedPaths);

// Logs why a path was not removed: "%@, no such file or directory." for a missing or relative
// path (`listedPath` as the list gave it), a line naming the protected folder, the root or the
// link that leads out of it, or the reason it could not be examined. System folders are
// skipped without a line. Nothing is logged for Removed and Failed, whose lines belong to the
// caller.
void logNotRemoved(const Removal& removal, std::string_view listedPath);

// After a failed removal of `path`: lists every item below it (never entering a link) and
// makes one removal attempt for each item that still exists, so that a folder with a locked
// file is emptied as far as it can be.
void removeWhatRemainsBelow(const std::string& path);

}  // namespace krvt
