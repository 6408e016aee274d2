#include "utils/WellKnownFolders.h"

#include <algorithm>

#include "platform/mac/ConsoleUserVerdict.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Folders.h"
#include "platform/mac/MacUsers.h"
#include "utils/FolderCreation.h"
#include "utils/FolderLookup.h"
#include "utils/PathTypes.h"
#include "utils/app/ApplicationPathTypes.h"

namespace VESKUtils {
namespace {

using namespace FolderKinds;
using PathType = FileUtils::PathType;

// Where a folder of the table is found, before its suffix.
enum class Base {
  Local,                  // the local domain's folder of the kind
  ConsoleUser,            // the console user's folder of the kind, looked up as that user
  ProcessUser,            // the folder of the kind of the user the process runs as
  ConsoleUserHomeByName,  // the console user's home of record, else as ConsoleUser 'cusr'
  ConsoleUserLogs,        // "~/Library/Logs" of the console user, made as theirs
  Temporary,              // "/tmp"
  RunningProgram,         // the executable, or its bundle
  RunningProgramFolder,   // the folder of RunningProgram
};

// The values a folder has in one numbering: none, one, or two (a few folders have a second
// value, their "X86" twin, which names the same folder on this system).
struct Values {
  int count = 0;
  PathType first{};
  PathType second{};

  constexpr Values() = default;
  constexpr Values(PathType only) : count(1), first(only), second(only) {}
  constexpr Values(PathType one, PathType other) : count(2), first(one), second(other) {}
  constexpr bool hold(PathType type) const { return count > 0 && (type == first || type == second); }
};

struct WellKnownFolder {
  Base base;
  macplat::OSType kind;  // of Local, ConsoleUser and ProcessUser
  const char* suffix;    // appended as written
  Values library;
  Values application;
};

namespace L = PathTypes;
namespace A = ApplicationPathTypes;

constexpr macplat::OSType kNoKind = 0;

constexpr WellKnownFolder kWellKnownFolders[] = {
    {Base::Local, kApplications, "", {L::kApplicationsFolder}, {A::kApplicationsFolder}},
    {Base::Local, kApplicationSupport, "", {L::kCommonFilesFolder, L::kCommonFilesX86Folder},
     {A::kCommonFilesFolder, A::kCommonFilesX86Folder}},
    {Base::ProcessUser, kCurrentUser, "", {L::kHomeFolder}, {}},
    {Base::ConsoleUser, kCurrentUser, "", {}, {A::kHomeFolder}},
    {Base::ConsoleUserHomeByName, kNoKind, "", {}, {A::kConsoleUserHomeFolder}},
    {Base::ConsoleUser, kDocuments, "", {L::kConsoleUserDocumentsFolder}, {A::kConsoleUserDocumentsFolder}},
    {Base::ConsoleUser, kApplicationSupport, "", {L::kConsoleUserApplicationSupportFolder},
     {A::kConsoleUserApplicationSupportFolder}},
    {Base::Local, kSharedUserData, "", {L::kSharedDataFolder}, {}},
    {Base::Local, kCurrentUser, "/Shared", {}, {A::kSharedUsersFolder}},
    {Base::Local, kApplications, "/Utilities", {}, {A::kUtilitiesFolder}},
    {Base::Local, kApplicationSupport, "/../LaunchAgents/", {}, {A::kLaunchAgentsFolder}},
    {Base::Temporary, kNoKind, "", {L::kTemporaryFolder}, {A::kTemporaryFolder}},
    {Base::RunningProgram, kNoKind, "", {L::kRunningProgram}, {A::kRunningProgram}},
    {Base::RunningProgramFolder, kNoKind, "", {L::kRunningProgramFolder}, {A::kRunningProgramFolder}},
    {Base::Local, kApplicationSupport, "/Korvo", {L::kKorvoCommonFolder},
     {A::kKorvoCommonFolder, A::kKorvoCommonX86Folder}},
    {Base::ConsoleUser, kApplicationSupport, "/Korvo", {L::kKorvoUserFolder}, {A::kKorvoUserFolder}},
    {Base::Local, kSharedUserData, "/Korvo", {L::kKorvoSharedFolder}, {}},
    {Base::Local, kCurrentUser, "/Shared/Korvo", {}, {A::kKorvoSharedFolder}},
    {Base::Local, kApplicationSupport, "/Korvo/VESK", {L::kVeskCommonFolder}, {A::kVeskCommonFolder}},
    {Base::ConsoleUser, kApplicationSupport, "/Korvo/VESK", {L::kVeskUserFolder}, {A::kVeskUserFolder}},
    {Base::Local, kSharedUserData, "/Korvo/VESK", {L::kVeskSharedFolder}, {}},
    {Base::Local, kCurrentUser, "/Shared/Korvo/VESK", {}, {A::kVeskSharedFolder}},
    {Base::Local, kUtilities, "/Korvo Application Manager/", {L::kApplicationManagerFolder}, {}},
    {Base::Local, kApplications, "/Utilities/Korvo Application Manager/", {}, {A::kApplicationManagerFolder}},
    {Base::Local, kApplicationSupport, "/Korvo/VESK/Tollin", {L::kTollinCommonFolder}, {A::kTollinCommonFolder}},
    {Base::ConsoleUser, kApplicationSupport, "/Korvo/VESK/Tollin", {L::kTollinUserFolder}, {A::kTollinUserFolder}},
    {Base::Local, kApplicationSupport, "/Korvo/KorvoApplicationManager/YAVRefs", {L::kYavRefsFolder},
     {A::kYavRefsFolder}},
    {Base::Local, kApplicationSupport, "/Korvo/ZULRefs", {L::kZulRefsFolder},
     {A::kZulRefsFolder, A::kZulRefsX86Folder}},
    {Base::Local, kApplicationSupport, "/Korvo/Korvo Desktop Common", {L::kDesktopCommonFolder},
     {A::kDesktopCommonFolder, A::kDesktopCommonX86Folder}},
    {Base::Local, kUtilities, "/Korvo Skyvault/", {L::kSkyvaultFolder}, {}},
    {Base::Local, kApplications, "/Utilities/Korvo Skyvault/", {}, {A::kSkyvaultFolder, A::kSkyvaultX86Folder}},
    {Base::Local, kPreferences, "", {L::kPreferencesFolder}, {}},
    {Base::Local, kLibrary, "/Preferences", {}, {A::kLocalPreferencesFolder}},
    {Base::ConsoleUser, kLibrary, "/Preferences", {}, {A::kConsoleUserPreferencesFolder}},
    {Base::ConsoleUserLogs, kNoKind, "", {}, {A::kConsoleUserLogsFolder}},
    {Base::Local, kLibrary, "", {}, {A::kLocalLibraryFolder}},
    {Base::ConsoleUser, kLibrary, "", {}, {A::kConsoleUserLibraryFolder}},
    {Base::ConsoleUser, kDesktop, "", {}, {A::kConsoleUserDesktopFolder}},
    {Base::ConsoleUser, kDownloads, "", {}, {A::kConsoleUserDownloadsFolder}},
};

const WellKnownFolder* entryFor(Numbering numbering, PathType type) {
  const auto found = std::find_if(std::begin(kWellKnownFolders), std::end(kWellKnownFolders),
                                  [numbering, type](const WellKnownFolder& folder) {
                                    return (numbering == Numbering::Library ? folder.library : folder.application)
                                        .hold(type);
                                  });
  return found == std::end(kWellKnownFolders) ? nullptr : found;
}

std::optional<std::string> consoleUserFolder(macplat::OSType kind, AsConsoleUser asConsoleUser, void* logger) {
  return asConsoleUser([kind] { return wellKnownFolder(macplat::kUserDomain, kind); }, logger);
}

// The console user's home as the users table names it, when the run's verdict lets it work in
// that user's folders; else the look-up as the console user (which then fails as well, and
// without a console user gives the home of the user the process runs as).
std::optional<std::string> consoleUserHomeByName(AsConsoleUser asConsoleUser, void* logger) {
  if (const macplat::ConsoleUserVerdict& verdict = macplat::consoleUserVerdict(); verdict.mayWorkInFolders()) {
    return verdict.user->home;
  }
  return consoleUserFolder(kCurrentUser, asConsoleUser, logger);
}

// "~/Library/Logs", made while switched: the folders a missing one needs belong to the user
// whose folder it is (made by root they would lock that user out of their own logs).
std::optional<std::string> consoleUserLogs(AsConsoleUser asConsoleUser, void* logger) {
  return asConsoleUser(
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

std::optional<std::string> baseFolder(const WellKnownFolder& folder, AsConsoleUser asConsoleUser, void* logger) {
  switch (folder.base) {
    case Base::Local: return localFolder(folder.kind);
    case Base::ConsoleUser: return consoleUserFolder(folder.kind, asConsoleUser, logger);
    case Base::ProcessUser: return wellKnownFolder(macplat::kUserDomain, folder.kind);
    case Base::ConsoleUserHomeByName: return consoleUserHomeByName(asConsoleUser, logger);
    case Base::ConsoleUserLogs: return consoleUserLogs(asConsoleUser, logger);
    case Base::Temporary: return std::string("/tmp");
    case Base::RunningProgram: return runningProgram();
    case Base::RunningProgramFolder: return runningProgramFolder();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> folderOf(Numbering numbering, FileUtils::PathType type, AsConsoleUser asConsoleUser,
                                    void* logger) {
  const WellKnownFolder* folder = entryFor(numbering, type);
  if (folder == nullptr) return std::nullopt;  // no folder has that number in this numbering
  return withSuffix(baseFolder(*folder, asConsoleUser, logger), folder->suffix);
}

}  // namespace VESKUtils
