// Folder lookups shared by both builds of VESKUtils::FileUtils::GetDirectoryPath
// (utils/WellKnownFolders.h).
#pragma once

#include <optional>
#include <string>

#include "logging/LogLevel.h"
#include "platform/mac/Folders.h"
#include "utils/StringUtils.h"
#include "utils/UtilsLog.h"

namespace VESKUtils {

// Folder kinds of the platform's folder lookup that the two numberings ask for.
namespace FolderKinds {
inline constexpr macplat::OSType kApplications = macplat::fourCharCode("apps");
inline constexpr macplat::OSType kApplicationSupport = macplat::fourCharCode("asup");
// The home in the user domain; the users' folder ("/Users") in the local domain.
inline constexpr macplat::OSType kCurrentUser = macplat::fourCharCode("cusr");
inline constexpr macplat::OSType kDocuments = macplat::fourCharCode("docs");
inline constexpr macplat::OSType kDesktop = macplat::fourCharCode("desk");
inline constexpr macplat::OSType kDownloads = macplat::fourCharCode("down");
inline constexpr macplat::OSType kLibrary = macplat::fourCharCode("dlib");
inline constexpr macplat::OSType kPreferences = macplat::fourCharCode("pref");
inline constexpr macplat::OSType kSharedUserData = macplat::fourCharCode("sdat");
inline constexpr macplat::OSType kUtilities = macplat::fourCharCode("uti\xC4");
}  // namespace FolderKinds

// The folder of `kind` in `domain`, made when missing (owned by the effective user); nullopt
// when the lookup fails. The user domain follows the simulated effective user.
std::optional<std::string> wellKnownFolder(short domain, macplat::OSType kind);

// The folder of `kind` in the local (machine-wide) domain, as wellKnownFolder.
std::optional<std::string> localFolder(macplat::OSType kind);

// `base` followed by `suffix` as written; nullopt when there is no base. A suffix only ever
// extends a folder that was found: "/Korvo" alone would send a root caller to the top of the
// machine.
std::optional<std::string> withSuffix(const std::optional<std::string>& base, const char* suffix);

// The running program: its executable when it stands alone, else its bundle (so a library
// loaded into an application gets the application's bundle). nullopt when neither is known.
std::optional<std::string> runningProgram();
// The folder that holds runningProgram().
std::optional<std::string> runningProgramFolder();

// GetDirectoryPath's result: stores a found folder in `out` and returns true; leaves `out`
// alone and returns false when there is none.
bool storeFolder(const std::optional<std::string>& folder, std::string& out);

// The folder that holds `path`, as dirname gives it.
std::string parentOf(const std::string& path);

// Runs `lookup` while `userSwitch` (a ConsoleUserSwitch or SwitchToLoginUser, constructed
// by the caller) has the effective user switched to the console user. A refused switch or a
// failed switch back gives nullopt: a lookup made as the wrong user finds the wrong folders,
// and root's folders handed out as the user's would be written as root. Folder lookups log
// nothing, and a refused switch changed nothing that the result does not say; a failed
// switch back leaves the whole process running as another user, so it alone gets an ERROR.
template <typename UserSwitch, typename Lookup>
std::optional<std::string> lookUpAsConsoleUser(UserSwitch& userSwitch, Lookup&& lookup,
                                               void* logger) {
  if (userSwitch.refused()) return std::nullopt;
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
