#include "macapp/support/FolderTokens.h"

#include <optional>

#include "macapp/support/AppLog.h"
#include "utils/app/SwitchToLoginUser.h"

namespace {

using macplat::fourCharCode;
using macplat::kLocalDomain;
using macplat::kUserDomain;

constexpr FolderToken kFolderTokens[] = {
    {"[KorvoCommon]", kLocalDomain, fourCharCode("asup"), "/Korvo"},
    {"[KorvoProgramFiles]", kLocalDomain, fourCharCode("apps"), ""},
    {"[Common]", kLocalDomain, fourCharCode("asup"), ""},
    {"[ProgramFiles]", kLocalDomain, fourCharCode("apps"), ""},
    {"[SharedApplicationData]", kLocalDomain, fourCharCode("asup"), ""},
    {"[SharedDocuments]", kLocalDomain, fourCharCode("sdat"), ""},
    {"[Utilities]", kLocalDomain, fourCharCode("uti\xC4"), ""},
    {"[FontsFolder]", kLocalDomain, fourCharCode("font"), ""},
    {"[Library]", kLocalDomain, fourCharCode("dlib"), ""},
    {"[ScriptingAdditions]", kLocalDomain, fourCharCode("\xC4scr"), ""},
    {"[InternetPlugins]", kLocalDomain, fourCharCode("\xC4net"), ""},
    {"[ColorSyncProfiles]", kLocalDomain, fourCharCode("prof"), ""},
    {"[UserInternetPlugins]", kUserDomain, fourCharCode("\xC4net"), ""},
    {"[UserPreferences]", kUserDomain, fourCharCode("pref"), ""},
    {"[UserAppFolder]", kUserDomain, fourCharCode("apps"), ""},
    {"[UserCommon]", kUserDomain, fourCharCode("asup"), ""},
    {"[UserLibrary]", kUserDomain, fourCharCode("dlib"), ""},
};

// The lookup's answers that ask for a larger path buffer (path too long, buffer too small).
constexpr macplat::OSErr kPathTooLong = macplat::kBufferTooSmall;
constexpr macplat::OSErr kPathBufferTooSmall = -210;
constexpr std::size_t kFirstPathBuffer = 1024;
constexpr std::size_t kLargestPathBuffer = 1024 * 1024;

const FolderToken* findToken(std::string_view token) {
  for (const FolderToken& entry : kFolderTokens) {
    if (entry.token == token) return &entry;
  }
  return nullptr;
}

// The user domain answers for the effective user, so the lookup runs as the console user,
// under the lock that keeps every other thread from seeing the switch; the switch is undone
// before returning, whatever the lookup gave.
std::optional<std::string> findConsoleUserFolder(const FolderToken& entry, bool create) {
  VESKUtils::SwitchToLoginUser consoleUser;
  if (consoleUser.refused()) {
    krvt::appLog("ERROR: Failed to switch to the console user to look up %@", {entry.token});
    return std::nullopt;
  }
  std::string path;
  const bool found = findFolderPath(entry.domain, entry.folderType, create, &path);
  if (!consoleUser.restore()) {
    krvt::appLog("ERROR: Failed to switch back from the console user after looking up %@", {entry.token});
    return std::nullopt;
  }
  if (!found) return std::nullopt;
  return path;
}

std::string tokenFolder(const char* token, bool create) {
  if (token == nullptr) return {};
  const FolderToken* entry = findToken(token);
  if (entry == nullptr) return {};
  std::optional<std::string> folder;
  if (entry->domain == kUserDomain) {
    folder = findConsoleUserFolder(*entry, create);
  } else {
    std::string path;
    if (findFolderPath(entry->domain, entry->folderType, create, &path)) folder = std::move(path);
  }
  if (!folder) return {};
  return *folder + std::string(entry->suffix);
}

}  // namespace

std::span<const FolderToken> folderTokens() { return kFolderTokens; }

bool findFolderPath(short domain, macplat::OSType folderType, bool create, std::string* path) {
  std::string found;
  // The path is handed out through a buffer of 1,024 bytes that doubles for as long as the
  // lookup says it was too small; a lookup that keeps saying so past any path the system can
  // hold has failed.
  for (std::size_t buffer = kFirstPathBuffer;; buffer *= 2) {
    const macplat::OSErr status = macplat::findFolder(domain, folderType, create, &found);
    if (status == macplat::kNoErr) break;
    if ((status != kPathTooLong && status != kPathBufferTooSmall) || buffer >= kLargestPathBuffer) return false;
  }
  *path = std::move(found);
  return true;
}

// Resolving a token makes its well-known folder when it is missing, as the folder lookup with
// the create flag does on the Mac.
std::string resolveFolderToken(const char* token) { return tokenFolder(token, true); }

std::string resolveExistingFolderToken(const char* token) { return tokenFolder(token, false); }
