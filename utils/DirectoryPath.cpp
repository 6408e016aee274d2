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

using macplat::fourCharCode;
using macplat::OSType;

constexpr OSType kApplications = fourCharCode("apps");
constexpr OSType kApplicationSupport = fourCharCode("asup");
constexpr OSType kHome = fourCharCode("cusr");
constexpr OSType kDocuments = fourCharCode("docs");
constexpr OSType kSharedUserData = fourCharCode("sdat");
constexpr OSType kUtilities = fourCharCode("uti\xC4");
constexpr OSType kPreferences = fourCharCode("pref");

std::optional<std::string> local(OSType kind) { return wellKnownFolder(macplat::kLocalDomain, kind); }

// Without a lock: this build's callers make console-user lookups from one thread at a time.
std::optional<std::string> consoleUser(OSType kind, void* logger) {
  ConsoleUserSwitch userSwitch;
  return lookUpAsConsoleUser(
      userSwitch, [kind] { return wellKnownFolder(macplat::kUserDomain, kind); }, logger);
}

// A suffix only ever extends a folder that was found: "/Korvo" alone would send a root
// caller to the top of the machine.
std::optional<std::string> withSuffix(std::optional<std::string> base, const char* suffix) {
  if (!base) return std::nullopt;
  return *base + suffix;
}

std::optional<std::string> folderOf(FileUtils::PathType type, void* logger) {
  namespace P = PathTypes;
  switch (type) {
    case P::kApplicationsFolder:
      return local(kApplications);
    case P::kCommonFilesFolder:
    case P::kCommonFilesX86Folder:
      return local(kApplicationSupport);
    case P::kHomeFolder:
      return wellKnownFolder(macplat::kUserDomain, kHome);
    case P::kConsoleUserDocumentsFolder:
      return consoleUser(kDocuments, logger);
    case P::kConsoleUserApplicationSupportFolder:
      return consoleUser(kApplicationSupport, logger);
    case P::kSharedDataFolder:
      return local(kSharedUserData);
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
      return withSuffix(local(kApplicationSupport), "/Korvo");
    case P::kKorvoUserFolder:
      return withSuffix(consoleUser(kApplicationSupport, logger), "/Korvo");
    case P::kKorvoSharedFolder:
      return withSuffix(local(kSharedUserData), "/Korvo");
    case P::kVeskCommonFolder:
      return withSuffix(folderOf(P::kKorvoCommonFolder, logger), "/VESK");
    case P::kVeskUserFolder:
      return withSuffix(folderOf(P::kKorvoUserFolder, logger), "/VESK");
    case P::kVeskSharedFolder:
      return withSuffix(folderOf(P::kKorvoSharedFolder, logger), "/VESK");
    case P::kApplicationManagerFolder:
      return withSuffix(local(kUtilities), "/Korvo Application Manager/");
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
      return withSuffix(local(kUtilities), "/Korvo Skyvault/");
    case P::kPreferencesFolder:
      return local(kPreferences);
    default:
      return std::nullopt;  // no such folder on this platform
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
