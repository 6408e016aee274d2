// The file-manager functions the cleanup engines share: removing an item, listing a folder and
// the time stamp of backup folders.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Removes a file, a link (the link itself) or a whole folder tree at a machine path. `root`
// is the folder the path was built from (a token's folder, an install folder): links in the
// components between it and the item are followed only while they stay inside it. An empty
// root stands for the item's own folder, so no link on the way is followed. A protected
// folder (see krvt::ProtectedPaths: system folders, homes, shared token folders) or a path that
// a link leads out of the root is refused with a log line. Returns true when the item was
// there and nothing is left of it; false when it was missing, refused, or not all of it could
// be removed (what could be removed is gone).
[[nodiscard]] bool removeItemAtPath(std::string_view path, std::string_view root = {});

// What removeItemIfPresent found.
enum class ItemRemoval {
  Removed,  // the item was there and is gone
  Missing,  // nothing was there
  Failed,   // refused, or not all of it could be removed (logged)
};

// removeItemAtPath for an item that may well be missing: nothing there is no error, and a
// removal that fails is logged as well ("ERROR: Failed to remove : <path> (<why>)").
[[nodiscard]] ItemRemoval removeItemIfPresent(std::string_view path, std::string_view root = {});

// The check after a removal that the log reports as done: true when nothing is at `path` (a
// link counts as something, and no link on the way is followed); otherwise logs "ERROR: Failed
// to remove : <path> (it is still there)" and returns false.
[[nodiscard]] bool confirmRemoved(std::string_view path);

// The names in a folder (without "." and ".."), sorted; nullopt when it cannot be listed.
[[nodiscard]] std::optional<std::vector<std::string>> directoryContents(std::string_view folder);

// The local time formatted "%Y%m%dT%H%M%S" (20240131T154500), as appended to the name of a
// backup folder.
[[nodiscard]] std::string currentTimestampString();
