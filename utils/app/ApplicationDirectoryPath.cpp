// The application build's well-known folders (numbering of
// utils/app/ApplicationPathTypes.h).
#include <optional>
#include <string>

#include "platform/mac/ConsoleUserVerdict.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Folders.h"
#include "platform/mac/MacUsers.h"
#include "utils/FileUtils.h"
#include "utils/FolderCreation.h"
#include "utils/FolderLookup.h"
#include "utils/app/ApplicationPathTypes.h"
#include "utils/app/SwitchToLoginUser.h"

namespace VESKUtils {
namespace {

using namespace FolderKinds;

std::optional<std::string> consoleUser(macplat::OSType kind, void* logger) {
  return consoleUserFolder<SwitchToLoginUser>(kind, logger);
}

// The console user's home as the users table names it; nullopt without a console user, and
// when the run's verdict does not let it work in that user's folders (a user without a home
// included; the look-up as the user then fails as well).
std::optional<std::string> consoleUserHomeByName() {
  const macplat::ConsoleUserVerdict& verdict = macplat::consoleUserVerdict();
  if (!verdict.mayWorkInFolders()) return std::nullopt;
  return verdict.user->home;
}

// "~/Library/Logs", made while switched: the folders a missing one needs belong to the user
// whose folder it is (made by root they would lock that user out of their own logs).
std::optional<std::string> consoleUserLogs(void* logger) {
  SwitchToLoginUser userSwitch;
  return lookUpAsConsoleUser(
      userSwitch,
      [] () -> std::optional<std::string> {
        const std::optional<std::string> home = wellKnownFolder(macplat::kUserDomain, kCurrentUser);
        if (!home) return std::nullopt;
        const std::string logs = *home + "/Library/Logs";
        const std::optional<macplat::UserInfo> user = macplat::userById(macplat::geteuid());
        if (!user) return std::nullopt;
        FolderAttributes attributes;
        attributes.mode = 0700;
        attributes.exact = true;
        attributes.ownerFor = [owner = FolderOwner{user->uid, user->gid}](const std::string&) {
          return std::optional<FolderOwner>(owner);
        };
        if (!makeFolderWithParents(logs, attributes)) return std::nullopt;
        return logs;
      },
      logger);
}

std::optional<std::string> folderOf(FileUtils::PathType type, void* logger) {
  namespace P = ApplicationPathTypes;
  switch (type) {
    case P::kApplicationsFolder:
      return localFolder(kApplications);
    case P::kCommonFilesFolder:
    case P::kCommonFilesX86Folder:
      return localFolder(kApplicationSupport);
    case P::kHomeFolder:
      return consoleUser(kCurrentUser, logger);
    case P::kConsoleUserHomeFolder: {
      const std::optional<std::string> home = consoleUserHomeByName();
      return home ? home : consoleUser(kCurrentUser, logger);
    }
    case P::kConsoleUserDocumentsFolder:
      return consoleUser(kDocuments, logger);
    case P::kConsoleUserApplicationSupportFolder:
      return consoleUser(kApplicationSupport, logger);
    case P::kSharedUsersFolder:
      return withSuffix(localFolder(kCurrentUser), "/Shared");
    case P::kUtilitiesFolder:
      return withSuffix(localFolder(kApplications), "/Utilities");
    case P::kLaunchAgentsFolder:
      return withSuffix(localFolder(kApplicationSupport), "/../LaunchAgents/");
    case P::kTemporaryFolder:
      return std::string("/tmp");
    case P::kRunningProgram:
      return runningProgram();
    case P::kRunningProgramFolder:
      return runningProgramFolder();
    case P::kKorvoCommonFolder:
    case P::kKorvoCommonX86Folder:
      return withSuffix(localFolder(kApplicationSupport), "/Korvo");
    case P::kKorvoUserFolder:
      return withSuffix(consoleUser(kApplicationSupport, logger), "/Korvo");
    case P::kKorvoSharedFolder:
      return withSuffix(folderOf(P::kSharedUsersFolder, logger), "/Korvo");
    case P::kVeskCommonFolder:
      return withSuffix(folderOf(P::kKorvoCommonFolder, logger), "/VESK");
    case P::kVeskUserFolder:
      return withSuffix(folderOf(P::kKorvoUserFolder, logger), "/VESK");
    case P::kVeskSharedFolder:
      return withSuffix(folderOf(P::kKorvoSharedFolder, logger), "/VESK");
    case P::kApplicationManagerFolder:
      return withSuffix(folderOf(P::kUtilitiesFolder, logger), "/Korvo Application Manager/");
    case P::kTollinCommonFolder:
      return withSuffix(folderOf(P::kKorvoCommonFolder, logger), "/VESK/Tollin");
    case P::kTollinUserFolder:
      return withSuffix(folderOf(P::kKorvoUserFolder, logger), "/VESK/Tollin");
    case P::kYavRefsFolder:
      return withSuffix(folderOf(P::kKorvoCommonFolder, logger), "/KorvoApplicationManager/YAVRefs");
    case P::kZulRefsFolder:
    case P::kZulRefsX86Folder:
      return withSuffix(folderOf(P::kKorvoCommonFolder, logger), "/ZULRefs");
    case P::kDesktopCommonFolder:
    case P::kDesktopCommonX86Folder:
      return withSuffix(folderOf(P::kKorvoCommonFolder, logger), "/Korvo Desktop Common");
    case P::kSkyvaultFolder:
    case P::kSkyvaultX86Folder:
      return withSuffix(folderOf(P::kUtilitiesFolder, logger), "/Korvo Skyvault/");
    case P::kLocalPreferencesFolder:
      return withSuffix(localFolder(kLibrary), "/Preferences");
    case P::kConsoleUserPreferencesFolder:
      return withSuffix(consoleUser(kLibrary, logger), "/Preferences");
    case P::kConsoleUserLogsFolder:
      return consoleUserLogs(logger);
    case P::kLocalLibraryFolder:
      return localFolder(kLibrary);
    case P::kConsoleUserLibraryFolder:
      return consoleUser(kLibrary, logger);
    case P::kConsoleUserDesktopFolder:
      return consoleUser(kDesktop, logger);
    case P::kConsoleUserDownloadsFolder:
      return consoleUser(kDownloads, logger);
    default:
      return std::nullopt;  // no folder of this build has that number
  }
}

}  // namespace

bool FileUtils::GetDirectoryPath(PathType type, std::string& out, void* logger) {
  return storeFolder(folderOf(type, logger), out);
}

}  // namespace VESKUtils
