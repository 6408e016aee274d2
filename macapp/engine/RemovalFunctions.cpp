/*
 * Free helpers over the engine: confined removal, folder listing, and a local timestamp.
 */
#include "macapp/engine/RemovalFunctions.h"

#include "macapp/engine/ConfinedRemoval.h"
#include "macapp/engine/ProtectedPaths.h"
#include "platform/image/Clock.h"
#include "platform/image/MachineFs.h"

bool removeItemAtPath(std::string_view path, std::string_view root) {
  // A fresh ProtectedPaths has no registered folders, so only system and platform-protected
  // folders guard the removal; any other result than Removed is false.
  return krvt::removeConfined(path, root, krvt::ProtectedPaths()) == krvt::RemovalResult::Removed;
}

std::optional<std::vector<std::string>> directoryContents(std::string_view folder) {
  return machine::list(folder);
}

std::string currentTimestampString() { return machine::formatLocalNow("%Y%m%dT%H%M%S"); }
