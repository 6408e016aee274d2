/*
 * Decides whether a path may be deleted and gives the reason when it may not. A path is refused
 * when it has no drive root, still holds an unresolved "[Name]" token, cannot be made full, is a
 * drive root, equals or lies above a protected folder, or cannot be reached in the image layer's
 * no-follow mode. The protected folders come from environment variables, the Windows directory and
 * the run's folder values. They are built once per run, case-folded, and kept in the run's content
 * removal cache. isSafeToDelete wraps the check and logs each refusal as an error.
 */
#include "wincleaner/Pellow/PathSafety.h"

#include <cctype>
#include <cerrno>
#include <sys/stat.h>

#include "platform/image/MachineFs.h"
#include "platform/win/Environment.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/ConsoleLog.h"
#include "wincleaner/Pellow/ContentRemovalCache.h"
#include "wincleaner/Pellow/RunState.h"

namespace pellow {
namespace {

// Both the protected folders and the candidate key pass through this, so the comparisons in
// atOrBelow ignore case.
std::wstring folded(std::wstring text) {
  for (wchar_t& c : text) c = winplat::foldCase(c);
  return text;
}

// The full path of `path` without a trailing "\" (but "C:\" for a root), or nullopt.
std::optional<std::wstring> fullForm(std::wstring_view path) {
  std::wstring full;
  if (winplat::fullPath(path, &full) != 0) return std::nullopt;
  // Repeats until removeBackslash reports that nothing more was removed, so doubled trailing
  // separators go too.
  while (winplat::removeBackslash(&full)) {
  }
  return full;
}

// Only valid on fullForm output: a root such as "C:\" is three characters, while "C:\a" is already
// four.
bool isDriveRoot(std::wstring_view full) { return full.size() <= 3; }

// "[Name]" with a name of letters, digits and "_": a folder token left unresolved.
bool holdsToken(std::string_view path) {
  // Every "[" is tried in turn: "C:\[INSTALLDIR]\x" matches, but "C:\[]" (empty name) and "C:\[a
  // b]" (space before "]") do not.
  for (size_t open = path.find('['); open != std::string_view::npos; open = path.find('[', open + 1)) {
    size_t at = open + 1;
    while (at < path.size() && (std::isalnum(static_cast<unsigned char>(path[at])) || path[at] == '_')) ++at;
    if (at > open + 1 && at < path.size() && path[at] == ']') return true;
  }
  return false;
}

void addProtected(std::vector<std::wstring>& folders, std::wstring_view path) {
  if (path.empty() || !winplat::hasDriveRoot(path)) return;
  // A value that still carries a token is dropped rather than protecting a literal "[Name]"
  // folder.
  if (holdsToken(winplat::wideToUtf8(path))) return;
  if (const std::optional<std::wstring> full = fullForm(path)) folders.push_back(folded(*full));
}

void addFromEnvironment(std::vector<std::wstring>& folders, std::wstring_view name) {
  const std::optional<std::wstring> value = winplat::environmentValue(name);
  if (!value) return;
  addProtected(folders, *value);
  // The 64-bit Program Files beside the 32-bit one the program's environment names.
  const std::wstring x86 = L" (x86)";
  // For example, "C:\Program Files (x86)" also protects "C:\Program Files".
  if (const size_t at = value->find(x86); at != std::wstring::npos) {
    addProtected(folders, value->substr(0, at) + value->substr(at + x86.size()));
  }
}

const std::vector<std::wstring>& protectedFolders(RunState& state) {
  ContentRemovalCache& cache = contentRemovalCache(state);
  // The protectedRead flag, not an empty list, marks the list as built, so a list that stays empty
  // is not rebuilt on each call.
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
  // The first two characters are the drive, so "C:\Windows" adds "C:\Users".
  if (winplat::hasDriveRoot(windows)) addProtected(folders, windows.substr(0, 2) + L"\\Users");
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
bool atOrBelow(const std::wstring& folder, const std::wstring& path) {
  if (folder.size() < path.size() || folder.compare(0, path.size(), path) != 0) return false;
  // The check requires a separator after the prefix: "c:\program files" is not below "c:\program",
  // but "c:\windows\system32" is below "c:\windows".
  return folder.size() == path.size() || folder[path.size()] == L'\\';
}

}  // namespace

std::optional<std::string> unsafeToDeleteReason(RunState& state, const std::string& path) {
  const std::wstring wide = winplat::utf8ToWide(path);
  if (!winplat::hasDriveRoot(wide)) return "not a full path with a drive";
  if (holdsToken(path)) return "a folder token is left in it";
  const std::optional<std::wstring> full = fullForm(wide);
  if (!full) return "not a valid path";
  if (isDriveRoot(*full)) return "a drive root";
  const std::wstring key = folded(*full);
  for (const std::wstring& folder : protectedFolders(state)) {
    // Refuses deleting a protected folder itself or any ancestor whose tree would take it along.
    if (atOrBelow(folder, key)) return "a system or program folder, or a folder above one";
  }
  // No link in any folder on the way; the image layer refuses one in no-follow mode.
  std::string machinePath;
  if (winplat::toMachinePath(*full, &machinePath) != 0) return "not a valid path";
  struct stat info;
  // A missing target or parent (ENOENT, ENOTDIR) passes, since there is nothing to delete. Any
  // other failure, including a link met in no-follow mode, refuses the path.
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
