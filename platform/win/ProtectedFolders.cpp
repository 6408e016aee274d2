#include "platform/win/ProtectedFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/image/MachineConfig.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Environment.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"

namespace winplat {
namespace {

constexpr const char* kSystemOrProgramFolder = "a system or program folder, or a folder above one";
constexpr const char* kProfileFolder = "a user's profile or one of its well-known folders, or a folder above one";
constexpr const char* kWindowsTree = "the Windows folder or a folder below it";
constexpr const char* kRootSystemFolder = "a system folder at the root of a drive";
constexpr const char* kAnotherUsersProfile = "another user's profile, a folder in one or a folder above one";
constexpr const char* kLinkOnTheWay = "a link or junction on its way, or outside the machine";

// The environment's program and shared-data folders. The running user's own folders follow.
constexpr const wchar_t* kSharedEnvironmentFolders[] = {
    L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432", L"CommonProgramFiles", L"CommonProgramFiles(x86)",
    L"CommonProgramW6432", L"ProgramData", L"ALLUSERSPROFILE"};
constexpr const wchar_t* kUserEnvironmentFolders[] = {L"PUBLIC", L"USERPROFILE", L"APPDATA", L"LOCALAPPDATA"};

// Folders the system keeps at the root of every drive it uses, case-folded.
constexpr std::wstring_view kRootSystemFolders[] = {
    L"windows",      L"program files", L"program files (x86)",       L"programdata", L"users",
    L"documents and settings",         L"system volume information", L"$recycle.bin", L"recycler",
    L"recovery",     L"boot",          L"perflogs",                  L"config.msi",
};

// Folders at the root of any drive whose every folder is a profile, case-folded: since Vista
// and before it.
constexpr std::wstring_view kRootUsersFolders[] = {L"users", L"documents and settings"};

// The profiles of a users folder that belong to no user, case-folded: the template of new
// profiles and the shared one, by their names since Vista and before it.
constexpr std::wstring_view kSharedProfileNames[] = {L"default", L"default user", L"public", L"all users"};

// The well-known folders of every profile, relative to it and case-folded, of profiles since
// Vista and before it.
constexpr std::wstring_view kProfileFolders[] = {
    L"desktop", L"documents", L"downloads", L"music", L"pictures", L"videos", L"favorites", L"contacts", L"links",
    L"saved games", L"searches", L"3d objects", L"appdata\\roaming", L"appdata\\local", L"appdata\\locallow",
    L"appdata\\local\\temp", L"appdata\\roaming\\microsoft\\windows\\start menu\\programs",
    L"my documents", L"application data", L"local settings\\application data", L"local settings\\temp",
    L"start menu\\programs", L"templates", L"recent", L"sendto", L"cookies", L"nethood", L"printhood",
};

[[nodiscard]] std::wstring folded(std::wstring text) {
  for (wchar_t& c : text) c = foldCase(c);
  return text;
}

// The key of `path` (full, case-folded), or nullopt for a path without a drive or one that
// fullPath() refuses.
[[nodiscard]] std::optional<std::wstring> keyOf(std::wstring_view path) {
  if (!hasDriveRoot(path)) return std::nullopt;
  const std::optional<std::wstring> full = fullForm(path);
  if (!full) return std::nullopt;
  return folded(*full);
}

// Adds the key of `path`, when it has one; a drive root is judged on its own and never listed.
void add(std::vector<std::wstring>& keys, std::wstring_view path) {
  const std::optional<std::wstring> key = keyOf(path);
  if (key && !isDriveRoot(*key) && std::find(keys.begin(), keys.end(), *key) == keys.end()) keys.push_back(*key);
}

// The value of `name`, and the 64-bit program folder beside the 32-bit one it names.
void addEnvironment(std::vector<std::wstring>& keys, const wchar_t* name) {
  const std::optional<std::wstring> value = environmentValue(name);
  if (!value) return;
  add(keys, *value);
  const std::wstring x86 = L" (x86)";
  if (const size_t at = value->find(x86); at != std::wstring::npos) {
    add(keys, value->substr(0, at) + value->substr(at + x86.size()));
  }
}

// True when `folder` is `path` or lies below it.
[[nodiscard]] bool atOrBelow(std::wstring_view folder, std::wstring_view path) {
  if (folder.size() < path.size() || folder.compare(0, path.size(), path) != 0) return false;
  return folder.size() == path.size() || folder[path.size()] == L'\\';
}

[[nodiscard]] bool strictlyBelow(std::wstring_view folder, std::wstring_view path) {
  return folder.size() > path.size() && atOrBelow(folder, path);
}

// True when one of `folders` is `key` or lies below it.
[[nodiscard]] bool anyFolderAtOrBelow(const std::vector<std::wstring>& folders, std::wstring_view key) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::wstring& folder) { return atOrBelow(folder, key); });
}

// True when `key` is one of `folders` or lies below one.
[[nodiscard]] bool atOrBelowAnyFolder(std::wstring_view key, const std::vector<std::wstring>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::wstring& folder) { return atOrBelow(key, folder); });
}

[[nodiscard]] bool isRootSystemFolder(std::wstring_view key) {
  if (isDriveRoot(key) || key.find(L'\\', 3) != std::wstring_view::npos) return false;
  const std::wstring_view name = key.substr(3);
  return std::find(std::begin(kRootSystemFolders), std::end(kRootSystemFolders), name) != std::end(kRootSystemFolders);
}

// True when `within`, a path relative to a profile, is one of its well-known folders or a
// folder above one (the profile itself when empty).
[[nodiscard]] bool wellKnownOrAbove(std::wstring_view within) {
  if (within.empty()) return true;
  return std::any_of(std::begin(kProfileFolders), std::end(kProfileFolders),
                     [&](std::wstring_view folder) { return atOrBelow(folder, within); });
}

// The length of the users folder at the root of a drive that `key` lies strictly below, or 0.
[[nodiscard]] size_t rootUsersFolderAbove(std::wstring_view key) {
  if (isDriveRoot(key) || key[1] != L':' || key[2] != L'\\') return 0;
  const size_t end = key.find(L'\\', 3);
  if (end == std::wstring_view::npos || end + 1 == key.size()) return 0;
  const std::wstring_view name = key.substr(3, end - 3);
  return std::find(std::begin(kRootUsersFolders), std::end(kRootUsersFolders), name) != std::end(kRootUsersFolders)
             ? end
             : 0;
}

// The last component of `key`.
[[nodiscard]] std::wstring_view lastName(std::wstring_view key) { return key.substr(key.rfind(L'\\') + 1); }

}  // namespace

std::optional<std::wstring> fullForm(std::wstring_view path) {
  std::wstring full;
  if (fullPath(path, &full) != 0) return std::nullopt;
  while (removeBackslash(&full)) {
  }
  return full;
}

bool isDriveRoot(std::wstring_view full) { return full.size() <= 3; }

ProtectedFolders::ProtectedFolders(const std::vector<std::wstring>& ownFolders) {
  const std::wstring windows = windowsDirectory();
  add(windowsFolders_, windows);
  if (const std::optional<std::wstring> systemRoot = environmentValue(L"SystemRoot")) add(windowsFolders_, *systemRoot);

  for (const wchar_t* name : kSharedEnvironmentFolders) addEnvironment(sharedFolders_, name);

  // Folders that hold users' profiles.
  if (hasDriveRoot(windows)) add(usersFolders_, std::wstring(windows.substr(0, 2)) + L"\\Users");
  for (const wchar_t* name : {L"USERPROFILE", L"PUBLIC"}) {
    const std::optional<std::wstring> value = environmentValue(name);
    if (!value || !hasDriveRoot(*value)) continue;
    std::optional<std::wstring> holder = fullForm(*value);
    if (holder && removeFileSpec(&*holder)) add(usersFolders_, *holder);
  }

  // The user who runs, and the homes of every other user of machine.conf.
  if (const std::optional<std::wstring> name = environmentValue(L"USERNAME")) runUserName_ = *name;
  for (const machine::UserEntry& user : machine::machineConfig().users) {
    const bool runs = !runUserName_.empty() && equalNoCase(utf8ToWide(user.name), runUserName_);
    runUserEntries_ += runs ? 1 : 0;
    if (!user.home) continue;
    const std::wstring home = utf8ToWide(*user.home);
    add(profiles_, home);
    if (!runs) {
      add(otherUsersHomes_, home);
    } else {
      // A home that is no full Windows path matches no profile.
      runUserHome_ = keyOf(home).value_or(std::wstring());
    }
  }
  if (const std::optional<std::wstring> profile = environmentValue(L"USERPROFILE")) {
    add(profiles_, *profile);
    ownProfile_ = keyOf(*profile);
  }
  if (const std::optional<std::wstring> shared = environmentValue(L"PUBLIC")) publicProfile_ = keyOf(*shared);
  std::wstring shellProfile;
  if (shellFolderPath(CSIDL_PROFILE, &shellProfile) == 0) add(profiles_, shellProfile);

  protected_ = windowsFolders_;
  for (const wchar_t* below : {L"\\System32", L"\\SysWOW64", L"\\Sysnative"}) add(protected_, windows + below);
  for (const std::wstring& folder : sharedFolders_) add(protected_, folder);
  for (const wchar_t* name : kUserEnvironmentFolders) addEnvironment(protected_, name);
  for (const auto& [name, path] : machine::machineConfig().shellFolders) add(protected_, utf8ToWide(path));
  for (const std::wstring& folder : usersFolders_) add(protected_, folder);
  for (const std::wstring& folder : ownFolders) add(protected_, folder);
}

std::optional<std::wstring> ProtectedFolders::profileHolding(std::wstring_view key) const {
  size_t users = rootUsersFolderAbove(key);
  for (const std::wstring& folder : usersFolders_) {
    if (users == 0 && strictlyBelow(key, folder)) users = folder.size();
  }
  if (users == 0) return std::nullopt;
  return std::wstring(key.substr(0, key.find(L'\\', users + 1)));
}

bool ProtectedFolders::profileOrAbove(const std::wstring& key) const {
  if (const std::optional<std::wstring> profile = profileHolding(key)) {
    if (wellKnownOrAbove(key.size() > profile->size() ? std::wstring_view(key).substr(profile->size() + 1) : L"")) {
      return true;
    }
  }
  for (const std::wstring& profile : profiles_) {
    if (atOrBelow(profile, key)) return true;
    if (strictlyBelow(key, profile) && wellKnownOrAbove(std::wstring_view(key).substr(profile.size() + 1))) return true;
  }
  return false;
}

std::optional<std::string> ProtectedFolders::reason(std::wstring_view path, DeleteScope scope) const {
  const std::optional<std::wstring> full = fullForm(path);
  if (!full) return "not a valid path";
  if (isDriveRoot(*full)) return "a drive root";
  for (const std::wstring& key : {folded(*full), folded(redirectedPath(*full))}) {
    if (anyFolderAtOrBelow(protected_, key)) return kSystemOrProgramFolder;
    if (profileOrAbove(key)) return kProfileFolder;
    if (isRootSystemFolder(key)) return kRootSystemFolder;
    if (scope == DeleteScope::Tree && atOrBelowAnyFolder(key, windowsFolders_)) return kWindowsTree;
  }
  // No link in any folder on the way: the image layer refuses one in no-follow mode.
  std::string machinePath;
  if (toMachinePath(*full, &machinePath) != 0) return "not a valid path";
  struct stat info;
  if (machine::lstat(machinePath, &info, machine::noFollow()) != 0) {
    const int error = errno;
    if (error == ELOOP || error == machine::kOutsideImage) return kLinkOnTheWay;
    // A path that names nothing is the callers' to report.
    if (error != ENOENT && error != ENOTDIR) return "its place cannot be looked at: " + machine::describeError(error);
  }
  return std::nullopt;
}

std::optional<std::string> ProtectedFolders::systemFolderReason(std::wstring_view folder, std::wstring* key) const {
  if (!hasDriveRoot(folder)) return "not a full path with a drive";
  const std::optional<std::wstring> full = fullForm(folder);
  if (!full) return "not a valid path";
  if (isDriveRoot(*full)) return "a drive root";
  *key = folded(*full);
  if (isRootSystemFolder(*key)) return kRootSystemFolder;
  if (atOrBelowAnyFolder(*key, windowsFolders_)) return kWindowsTree;
  if (atOrBelowAnyFolder(*key, sharedFolders_)) return "a program or shared-data folder, or a folder below one";
  for (const std::vector<std::wstring>* folders : {&windowsFolders_, &sharedFolders_, &usersFolders_}) {
    if (anyFolderAtOrBelow(*folders, *key)) return kSystemOrProgramFolder;
  }
  return std::nullopt;
}

std::optional<std::string> ProtectedFolders::profileReason(const std::wstring& key) const {
  const std::optional<std::wstring> holder = profileHolding(key);
  const bool sharedName = holder && std::find(std::begin(kSharedProfileNames), std::end(kSharedProfileNames),
                                              lastName(*holder)) != std::end(kSharedProfileNames);
  if (sharedName || (publicProfile_ && (atOrBelow(key, *publicProfile_) || atOrBelow(*publicProfile_, key)))) {
    return "the Default, Public or All Users profile, a folder in one or a folder above one";
  }
  const std::string name = wideToUtf8(runUserName_);
  if (runUserEntries_ > 1) return "machine.conf lists the user who runs (" + name + ") more than once";
  if (runUserHome_ && key != *runUserHome_) {
    return "not the profile that machine.conf gives the user who runs (" + name + ")";
  }
  // A folder in a profile of a users folder lies in another user's profile.
  if ((holder && *holder != key) || anyFolderAtOrBelow(otherUsersHomes_, key) ||
      atOrBelowAnyFolder(key, otherUsersHomes_)) {
    return kAnotherUsersProfile;
  }
  return std::nullopt;
}

std::optional<std::string> ProtectedFolders::userFolderReason(UserFolder which, std::wstring_view folder) const {
  std::wstring key;
  if (std::optional<std::string> refused = systemFolderReason(folder, &key)) return refused;
  if (which == UserFolder::Profile) return profileReason(key);
  if (!ownProfile_) return "no profile of the user who runs is known (USERPROFILE is not set or not a full path)";
  if (!strictlyBelow(key, *ownProfile_)) return "not a folder in the profile of the user who runs (USERPROFILE)";
  if (const std::optional<std::string> refused = userFolderReason(UserFolder::Profile, *ownProfile_)) {
    return "a folder in a profile that cannot be used (" + *refused + ")";
  }
  return std::nullopt;
}

std::optional<std::string> ProtectedFolders::shellFolderDisagreement(UserFolder which,
                                                                     std::wstring_view folder) const {
  const int csidl = which == UserFolder::Profile          ? CSIDL_PROFILE
                    : which == UserFolder::RoamingAppData ? CSIDL_APPDATA
                                                          : CSIDL_LOCAL_APPDATA;
  std::wstring shellFolder;
  if (shellFolderPath(csidl, &shellFolder) != 0) return std::nullopt;
  const std::optional<std::wstring> key = keyOf(folder);
  if (key && key == keyOf(shellFolder)) return std::nullopt;
  return "the machine's shell folder for it is " + wideToUtf8(shellFolder);
}

}  // namespace winplat
