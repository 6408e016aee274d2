/*
 * Wraps the confined removal as the shared file-manager functions: each call removes under a fresh
 * ProtectedPaths that holds no token folders, logs refusals, and maps the result to a bool or an
 * ItemRemoval.
 */
#include "macapp/support/RemovalFunctions.h"

#include <sys/stat.h>

#include <cerrno>

#include "macapp/support/AppLog.h"
#include "macapp/support/ConfinedRemoval.h"
#include "macapp/support/ProtectedPaths.h"
#include "platform/image/Clock.h"
#include "platform/image/MachineFs.h"

namespace {

// The removal with the engine's own refusals logged, which a caller cannot tell from a
// missing item otherwise; a missing item and a failure are left to the caller.
krvt::Removal removeLoggingRefusals(std::string_view path, std::string_view root) {
  krvt::Removal removal = krvt::removeConfined(path, root, krvt::ProtectedPaths());
  if (removal.kind != krvt::Removal::Kind::Missing) krvt::logNotRemoved(removal, path);
  return removal;
}

}  // namespace

bool removeItemAtPath(std::string_view path, std::string_view root) {
  return removeLoggingRefusals(path, root).kind == krvt::Removal::Kind::Removed;
}

ItemRemoval removeItemIfPresent(std::string_view path, std::string_view root) {
  const krvt::Removal removal = removeLoggingRefusals(path, root);
  if (removal.kind == krvt::Removal::Kind::Failed) {
    krvt::appLog("ERROR: Failed to remove : %@ (%@)", {path, removal.detail});
  }
  if (removal.kind == krvt::Removal::Kind::Removed) return ItemRemoval::Removed;
  // Kinds other than Removed and Failed become Missing only when isFailure says they are no
  // failure.
  return krvt::isFailure(removal) ? ItemRemoval::Failed : ItemRemoval::Missing;
}

bool confirmRemoved(std::string_view path) {
  struct stat info {};
  // Only a failed lstat with ENOENT or ENOTDIR proves absence; a success, or any other error such
  // as EACCES, counts as still there and is logged.
  if (machine::lstat(path, &info, machine::noFollow()) != 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
  krvt::appLog("ERROR: Failed to remove : %@ (it is still there)", {path});
  return false;
}

std::optional<std::vector<std::string>> directoryContents(std::string_view folder) {
  return machine::list(folder);
}

std::string currentTimestampString() { return machine::formatLocalNow("%Y%m%dT%H%M%S"); }
