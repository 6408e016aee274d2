// The library build's well-known folders (numbering of utils/PathTypes.h).
#include <optional>
#include <string>

#include "platform/mac/Folders.h"
#include "utils/ConsoleUserSwitch.h"
#include "utils/FileUtils.h"
#include "utils/FolderLookup.h"
#include "utils/PathTypes.h"

namespace VESKUtils {
namespace {

using namespace FolderKinds;

// Without a lock: this build's callers make console-user lookups from one thread at a time.
std::optional<std::string> consoleUser(macplat::OSType kind, void* logger) {
  return consoleUserFolder<ConsoleUserSwitch>(kind, logger);
}

std::optional<std::string> folderOf(FileUtils::PathType type, void* logger) {
  namespace P = PathTypes;
  switch (type) {
    case P::kApplicationsFolder:
      return localFolder(kApplications);
    case P::kCommonFilesFolder:
    case P::kCommonFilesX86Folder:
      return localFolder(kApplicationSupport);
    case P::kHomeFolder:
      return wellKnownFolder(macplat::kUserDomain, kCurrentUser);
    case P::kConsoleUserDocumentsFolder:
      return consoleUser(kDocuments, logger);
    case P::kConsoleUserApplicationSupportFolder:
      return consoleUser(kApplicationSupport, logger);
    case P::kSharedDataFolder:
      return localFolder(kSharedUserData);
    case P::kTemporaryFolder:
      return std::string("/tmp");
    case P::kRunningProgram:
      return runningProgram();
    case P::kRunningProgramFolder:
      return runningProgramFolder();
    case P::kKorvoCommonFolder:
      return withSuffix(localFolder(kApplicationSupport), "/Korvo");
    case P::kKorvoUserFolder:
      return withSuffix(consoleUser(kApplicationSupport, logger), "/Korvo");
    case P::kKorvoSharedFolder:
      return withSuffix(localFolder(kSharedUserData), "/Korvo");
    case P::kVeskCommonFolder:
      return withSuffix(folderOf(P::kKorvoCommonFolder, logger), "/VESK");
    case P::kVeskUserFolder:
      return withSuffix(folderOf(P::kKorvoUserFolder, logger), "/VESK");
    case P::kVeskSharedFolder:
      return withSuffix(folderOf(P::kKorvoSharedFolder, logger), "/VESK");
    case P::kApplicationManagerFolder:
      return withSuffix(localFolder(kUtilities), "/Korvo Application Manager/");
    case P::kTollinCommonFolder:
      return withSuffix(folderOf(P::kKorvoCommonFolder, logger), "/VESK/Tollin");
    case P::kTollinUserFolder:
      return withSuffix(folderOf(P::kKorvoUserFolder, logger), "/VESK/Tollin");
    case P::kYavRefsFolder:
      return withSuffix(folderOf(P::kKorvoCommonFolder, logger), "/KorvoApplicationManager/YAVRefs");
    case P::kZulRefsFolder:
      return withSuffix(folderOf(P::kKorvoCommonFolder, logger), "/ZULRefs");
    case P::kDesktopCommonFolder:
      return withSuffix(folderOf(P::kKorvoCommonFolder, logger), "/Korvo Desktop Common");
    case P::kSkyvaultFolder:
      return withSuffix(localFolder(kUtilities), "/Korvo Skyvault/");
    case P::kPreferencesFolder:
      return localFolder(kPreferences);
    default:
      return std::nullopt;  // no such folder on this platform
  }
}

}  // namespace

bool FileUtils::GetDirectoryPath(PathType type, std::string& out, void* logger) {
  return storeFolder(folderOf(type, logger), out);
}

}  // namespace VESKUtils
