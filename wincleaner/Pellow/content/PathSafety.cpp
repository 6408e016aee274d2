#include "wincleaner/Pellow/content/PathSafety.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sys/stat.h>

#include "platform/image/MachineFs.h"
#include "platform/win/Environment.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/content/ContentRemovalCache.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {
namespace {

std::wstring folded(std::wstring text) {
  for (wchar_t& c : text) c = winplat::foldCase(c);
  return text;
}

// The full path of `path` without a trailing "\" (but "C:\" for a root), or nullopt.
std::optional<std::wstring> fullForm(std::wstring_view path) {
  std::wstring full;
  if (winplat::fullPath(path, &full) != 0) return std::nullopt;
  while (winplat::removeBackslash(&full)) {
  }
  return full;
}

bool isDriveRoot(std::wstring_view full) { return full.size() <= 3; }

// "[Name]" with a name of letters, digits and "_": a folder token left unresolved.
bool holdsToken(std::string_view path) {
  for (size_t open = path.find('['); open != std::string_view::npos; open = path.find('[', open + 1)) {
    size_t at = open + 1;
    while (at < path.size() && (std::isalnum(static_cast<unsigned char>(path[at])) || path[at] == '_')) ++at;
    if (at > open + 1 && at < path.size() && path[at] == ']') return true;
  }
  return false;
}

void addProtected(std::vector<std::wstring>& folders, std::wstring_view path) {
  if (path.empty() || !winplat::hasDriveRoot(path)) return;
  if (holdsToken(winplat::wideToUtf8(path))) return;
  if (const std::optional<std::wstring> full = fullForm(path)) folders.push_back(folded(*full));
}

void addFromEnvironment(std::vector<std::wstring>& folders, std::wstring_view name) {
  const std::optional<std::wstring> value = winplat::environmentValue(name);
  if (!value) return;
  addProtected(folders, *value);
  // The 64-bit Program Files beside the 32-bit one the program's environment names.
  const std::wstring x86 = L" (x86)";
  if (const size_t at = value->find(x86); at != std::wstring::npos) {
    addProtected(folders, value->substr(0, at) + value->substr(at + x86.size()));
  }
}

// Folders that hold users' profiles: "<drive of Windows>\Users" and the folders holding the
// running user's profile and the public one.
void addUsersFolders(std::vector<std::wstring>& usersFolders, std::wstring_view windows) {
  std::vector<std::wstring> candidates;
  if (winplat::hasDriveRoot(windows)) candidates.push_back(std::wstring(windows.substr(0, 2)) + L"\\Users");
  for (const wchar_t* name : {L"USERPROFILE", L"PUBLIC"}) {
    const std::optional<std::wstring> value = winplat::environmentValue(name);
    if (!value || !winplat::hasDriveRoot(*value)) continue;
    std::optional<std::wstring> holder = fullForm(*value);
    if (holder && winplat::removeFileSpec(&*holder)) candidates.push_back(*holder);
  }
  for (const std::wstring& candidate : candidates) {
    const std::optional<std::wstring> full = fullForm(candidate);
    if (!full || isDriveRoot(*full)) continue;
    const std::wstring key = folded(*full);
    if (std::find(usersFolders.begin(), usersFolders.end(), key) == usersFolders.end()) usersFolders.push_back(key);
  }
}

const std::vector<std::wstring>& protectedFolders(RunState& state) {
  ContentRemovalCache& cache = contentRemovalCache(state);
  if (cache.protectedRead) return cache.protectedFolders;
  std::vector<std::wstring>& folders = cache.protectedFolders;
  for (const wchar_t* name :
       {L"WINDIR", L"SystemRoot", L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432", L"CommonProgramFiles",
        L"CommonProgramFiles(x86)", L"CommonProgramW6432", L"ProgramData", L"ALLUSERSPROFILE", L"PUBLIC",
        L"USERPROFILE", L"APPDATA", L"LOCALAPPDATA"}) {
    addFromEnvironment(folders, name);
  }
  const std::wstring windows = winplat::windowsDirectory();
  addProtected(folders, windows);
  addProtected(folders, windows + L"\\System32");
  addProtected(folders, windows + L"\\SysWOW64");
  // The name under which a 32-bit program on a 64-bit machine reaches the real System32.
  addProtected(folders, windows + L"\\Sysnative");
  addUsersFolders(cache.usersFolders, windows);
  folders.insert(folders.end(), cache.usersFolders.begin(), cache.usersFolders.end());
  const FolderValues& values = state.folders;
  for (const std::string* value : std::initializer_list<const std::string*>{&values.korvoProgramFiles, &values.korvoProgramFilesX64, &values.korvoCommon, &values.korvoCommonX64,
        &values.userRoamingAppData, &values.userLocalAppData, &values.startMenu, &values.system32Folder,
        &values.sharedApplicationData, &values.sharedDocuments, &state.gScriptdir}) {
    addProtected(folders, winplat::utf8ToWide(*value));
  }
  cache.protectedRead = true;
  return folders;
}

// True when `folder` is `path` or lies below it.
bool atOrBelow(std::wstring_view folder, std::wstring_view path) {
  if (folder.size() < path.size() || folder.compare(0, path.size(), path) != 0) return false;
  return folder.size() == path.size() || folder[path.size()] == L'\\';
}

bool protectedOrAbove(RunState& state, const std::wstring& key) {
  for (const std::wstring& folder : protectedFolders(state)) {
    if (atOrBelow(folder, key)) return true;
  }
  return false;
}

// The well-known folders of every profile, relative to it and case-folded, of profiles since
// Vista and before it. A delete may reach below them, never one of them or a folder above.
constexpr std::wstring_view kProfileFolders[] = {
    L"desktop", L"documents", L"downloads", L"music", L"pictures", L"videos", L"favorites", L"contacts", L"links",
    L"saved games", L"searches", L"3d objects", L"appdata\\roaming", L"appdata\\local", L"appdata\\locallow",
    L"appdata\\local\\temp", L"appdata\\roaming\\microsoft\\windows\\start menu\\programs",
    L"my documents", L"application data", L"local settings\\application data", L"local settings\\temp",
    L"start menu\\programs", L"templates", L"recent", L"sendto", L"cookies", L"nethood", L"printhood",
};

// True when `key` is a profile folder (any folder directly in a users folder), or one of a
// profile's well-known folders or a folder above one: every user's, not only the running one's.
bool profileFolderOrAbove(RunState& state, std::wstring_view key) {
  protectedFolders(state);
  for (const std::wstring& users : contentRemovalCache(state).usersFolders) {
    if (key.size() <= users.size() || !atOrBelow(key, users)) continue;
    const std::wstring_view inProfile = key.substr(users.size() + 1);
    const size_t profileEnd = inProfile.find(L'\\');
    if (profileEnd == std::wstring_view::npos) return true;
    const std::wstring_view within = inProfile.substr(profileEnd + 1);
    for (std::wstring_view folder : kProfileFolders) {
      if (atOrBelow(folder, within)) return true;
    }
  }
  return false;
}

}  // namespace

bool isDriveRootOrNotFull(const std::string& path) {
  const std::wstring wide = winplat::utf8ToWide(path);
  if (!winplat::hasDriveRoot(wide)) return true;
  const std::optional<std::wstring> full = fullForm(wide);
  return !full || isDriveRoot(*full);
}

std::optional<std::string> unsafeToDeleteReason(RunState& state, const std::string& path) {
  const std::wstring wide = winplat::utf8ToWide(path);
  if (!winplat::hasDriveRoot(wide)) return "not a full path with a drive";
  if (holdsToken(path)) return "a folder token is left in it";
  const std::optional<std::wstring> full = fullForm(wide);
  if (!full) return "not a valid path";
  if (isDriveRoot(*full)) return "a drive root";
  // What the file layer acts on is the redirected path: for a 32-bit program on a 64-bit
  // machine "Sysnative" is System32 itself.
  for (const std::wstring& key : {folded(*full), folded(winplat::redirectedPath(*full))}) {
    if (protectedOrAbove(state, key)) return "a system or program folder, or a folder above one";
    if (profileFolderOrAbove(state, key)) return "a user's profile or one of its well-known folders, or a folder above one";
  }
  // No link in any folder on the way; the image layer refuses one in no-follow mode.
  std::string machinePath;
  if (winplat::toMachinePath(*full, &machinePath) != 0) return "not a valid path";
  struct stat info;
  if (machine::lstat(machinePath, &info, machine::noFollow()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    return "a link or junction on its way, or outside the machine";
  }
  return std::nullopt;
}

bool isSafeToDelete(RunState& state, const std::string& path) {
  const std::optional<std::string> reason = unsafeToDeleteReason(state, path);
  if (!reason) return true;
  state.log.write("  ERROR: Refused to delete " + path + ": " + *reason, Kind::Error);
  return false;
}

}  // namespace pellow
