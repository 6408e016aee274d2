// Folder lookups shared by both builds of VESKUtils::FileUtils::GetDirectoryPath.
#pragma once

#include <optional>
#include <string>

#include "logging/LogLevel.h"
#include "platform/mac/Folders.h"
#include "utils/StringUtils.h"
#include "utils/UtilsLog.h"

namespace VESKUtils {

// The folder of `kind` in `domain`, made when missing (owned by the effective user); nullopt
// when the lookup fails. The user domain follows the simulated effective user.
std::optional<std::string> wellKnownFolder(short domain, macplat::OSType kind);

// The running program: its executable when it stands alone, else its bundle (so a library
// loaded into an application gets the application's bundle). nullopt when neither is known.
std::optional<std::string> runningProgram();

// The folder that holds `path`, as dirname gives it.
std::string parentOf(const std::string& path);

// Runs `lookup` while `userSwitch` (a ConsoleUserSwitch or SwitchToLoginUser, constructed
// by the caller) has the effective user switched to the console user. A refused switch or a
// failed switch back gives nullopt and an ERROR: a lookup made as the wrong user finds the
// wrong folders, and root's folders handed out as the user's would be written as root.
template <typename UserSwitch, typename Lookup>
std::optional<std::string> lookUpAsConsoleUser(UserSwitch& userSwitch, Lookup&& lookup,
                                               void* logger) {
  if (userSwitch.refused()) {
    logGenericMessage(asLogger(logger), vesk::ERROR, "FileUtils", "",
                      "Failed to switch the effective user to the console user: %s",
                      StringUtils::GetLastErrorString(userSwitch.lastError()).c_str());
    return std::nullopt;
  }
  const int original = userSwitch.savedEffectiveUserId();
  std::optional<std::string> found = lookup();
  if (!userSwitch.restore()) {
    logGenericMessage(asLogger(logger), vesk::ERROR, "FileUtils", "",
                      "Failed to switch the effective user back to %d: %s", original,
                      StringUtils::GetLastErrorString(userSwitch.lastError()).c_str());
    return std::nullopt;
  }
  return found;
}

}  // namespace VESKUtils
