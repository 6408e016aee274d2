// Removal of listed paths as root without letting a symbolic link redirect it.
//
// Each path to remove belongs to a root: the folder its token or the install folder resolved
// to. The root itself must be reached without any link. Below it, a link in an intermediate
// component is followed only when its target stays inside the root (bundles carry such
// links); a link that leads out of the root makes the path refused. A link as the last
// component is removed itself, never its target. The final removal walks with descriptors and
// refuses every link below the image root, so a link planted after the check makes it fail
// instead of following it.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "macapp/engine/ProtectedPaths.h"

namespace krvt {

struct RemovalTarget {
  enum class Kind {
    Ready,           // `path` exists and may be removed
    Missing,         // nothing there (or a component on the way is missing or not a folder)
    Relative,        // not an absolute path: never removed
    SystemFolder,    // one of the system's own folders: skipped silently
    Protected,       // a home, a token's folder or an ancestor of one
    LinkLeavesRoot,  // `detail` names the link that leads out of the root
    Unreadable,      // `detail` says why the path could not be examined
  };
  Kind kind = Kind::Missing;
  std::string path;
  std::string detail;
};

// Examines `path` below `root` (both machine paths; an empty root stands for the path's own
// parent folder, so that no intermediate link is followed at all). On Ready, `path` of the
// result is the normalised path with every intermediate link replaced by its target.
RemovalTarget locateRemovalTarget(std::string_view path, std::string_view root,
                                  const ProtectedPaths& protectedPaths);

// Removes a located path (file, link or whole folder tree) without following any link.
// Returns true when nothing is left there; removal goes on past items that cannot be removed.
bool removeLocatedTarget(const std::string& path);

enum class RemovalResult { Removed, Missing, Refused, Failed };

// locateRemovalTarget, then removeLocatedTarget when the path is Ready. A refused path is
// logged (logTargetNotRemoved); a missing one and a failed removal are only returned.
RemovalResult removeConfined(std::string_view path, std::string_view root, const ProtectedPaths& protectedPaths);

// Logs why a located path is not removed: "%@, no such file or directory." for a missing or
// relative path (`listedPath` as the list gave it), a line naming the protected folder or the
// link that leads out of the root, or the reason it could not be examined. System folders
// are skipped without a line. Nothing is logged for Ready.
void logTargetNotRemoved(const RemovalTarget& target, std::string_view listedPath);

// After a failed removal of `path`: lists every item below it (never entering a link) and
// makes one removal attempt for each item that still exists, so that a folder with a locked
// file is emptied as far as it can be.
void removeWhatRemainsBelow(const std::string& path);

}  // namespace krvt
