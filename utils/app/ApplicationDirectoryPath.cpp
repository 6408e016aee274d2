// The application build's well-known folders (numbering of
// utils/app/ApplicationPathTypes.h).
#include <optional>
#include <string>

#include "utils/FileUtils.h"
#include "utils/FolderLookup.h"
#include "utils/WellKnownFolders.h"
#include "utils/app/SwitchToLoginUser.h"

namespace VESKUtils {
namespace {

// Under the process-wide lock of SwitchToLoginUser, held while the user is switched.
std::optional<std::string> asConsoleUser(const ConsoleUserLookup& lookup, void* logger) {
  SwitchToLoginUser userSwitch;
  return lookUpAsConsoleUser(userSwitch, lookup, logger);
}

}  // namespace

bool FileUtils::GetDirectoryPath(PathType type, std::string& out, void* logger) {
  return storeFolder(folderOf(Numbering::Application, type, asConsoleUser, logger), out);
}

}  // namespace VESKUtils
