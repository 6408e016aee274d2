// The application build's well-known folders (numbering of
// utils/app/ApplicationPathTypes.h).
#include <optional>
#include <string>
#include <utility>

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

using macplat::fourCharCode;
using macplat::OSType;

constexpr OSType kApplications = fourCharCode("apps");
constexpr OSType kApplicationSupport = fourCharCode("asup");
constexpr OSType kHome = fourCharCode("cusr");
constexpr OSType kUsers = fourCharCode("cusr");
constexpr OSType kDocuments = fourCharCode("docs");
constexpr OSType kDesktop = fourCharCode("desk");
constexpr OSType kDownloads = fourCharCode("down");
constexpr OSType kLibrary = fourCharCode("dlib");

std::optional<std::string> local(OSType kind) { return wellKnownFolder(macplat::kLocalDomain, kind); }

std::optional<std::string> withSuffix(std::optional<std::string> base, const char* suffix) {
  if (!base) return std::nullopt;
  return *base + suffix;
}

template <typename Lookup>
std::optional<std::string> asConsoleUser(Lookup&& lookup, void* logger) {
  SwitchToLoginUser userSwitch;
  return lookUpAsConsoleUser(userSwitch, std::forward<Lookup>(lookup), logger);
}

std::optional<std::string> consoleUser(OSType kind, void* logger) {
  return asConsoleUser([kind] { return wellKnownFolder(macplat::kUserDomain, kind); }, logger);
}

// The console user's home as the users table names it; nullopt without a console user or
// a home of record.
std::optional<std::string> consoleUserHomeByName() {
  const std::optional<macplat::ConsoleUser> console = macplat::consoleUser();
  if (!console) return std::nullopt;
  const std::optional<macplat::UserInfo> user = macplat::userByName(console->name);
  if (!user || !user->home || user->home->empty()) return std::nullopt;
  return user->home;
}

// "~/Library/Logs", made while switched: the folders a missing one needs belong to the user
// whose folder it is (made by root they would lock that user out of their own logs).
std::optional<std::string> consoleUserLogs(void* logger) {
  return asConsoleUser(
      [] () -> std::optional<std::string> {
        const std::optional<std::string> home = wellKnownFolder(macplat::kUserDomain, kHome);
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
      return local(kApplications);
    case P::kCommonFilesFolder:
    case P::kCommonFilesX86Folder:
      return local(kApplicationSupport);
    case P::kHomeFolder:
      return consoleUser(kHome, logger);
    case P::kConsoleUserHomeFolder: {
      const std::optional<std::string> home = consoleUserHomeByName();
      return home ? home : consoleUser(kHome, logger);
    }
    case P::kConsoleUserDocumentsFolder:
      return consoleUser(kDocuments, logger);
    case P::kConsoleUserApplicationSupportFolder:
      return consoleUser(kApplicationSupport, logger);
    case P::kSharedUsersFolder:
      return withSuffix(local(kUsers), "/Shared");
    case P::kUtilitiesFolder:
      return withSuffix(local(kApplications), "/Utilities");
    case P::kLaunchAgentsFolder:
      return withSuffix(local(kApplicationSupport), "/../LaunchAgents/");
    case P::kTemporaryFolder:
      return std::string("/tmp");
    case P::kRunningProgram:
      return runningProgram();
    case P::kRunningProgramFolder: {
      const std::optional<std::string> program = runningProgram();
      if (!program) return std::nullopt;
      return parentOf(*program);
    }
    case P::kKorvoCommonFolder:
    case P::kKorvoCommonX86Folder:
      return withSuffix(local(kApplicationSupport), "/Korvo");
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
      return withSuffix(local(kLibrary), "/Preferences");
    case P::kConsoleUserPreferencesFolder:
      return withSuffix(consoleUser(kLibrary, logger), "/Preferences");
    case P::kConsoleUserLogsFolder:
      return consoleUserLogs(logger);
    case P::kLocalLibraryFolder:
      return local(kLibrary);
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
  const std::optional<std::string> folder = folderOf(type, logger);
  if (!folder) return false;
  out = *folder;
  return true;
}

}  // namespace VESKUtils
