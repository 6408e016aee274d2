// The library build's well-known folders (numbering of utils/PathTypes.h).
#include <optional>
#include <string>

#include "utils/ConsoleUserSwitch.h"
#include "utils/FileUtils.h"
#include "utils/FolderLookup.h"
#include "utils/WellKnownFolders.h"

namespace VESKUtils {
namespace {

// Without a lock: this build's callers make console-user lookups from one thread at a time.
std::optional<std::string> asConsoleUser(const ConsoleUserLookup& lookup, void* logger) {
  ConsoleUserSwitch userSwitch;
  return lookUpAsConsoleUser(userSwitch, lookup, logger);
}

}  // namespace

bool FileUtils::GetDirectoryPath(PathType type, std::string& out, void* logger) {
  return storeFolder(folderOf(Numbering::Library, type, asConsoleUser, logger), out);
}

}  // namespace VESKUtils
