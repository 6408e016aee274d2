/*
 * Turns Windows paths from programs into full Windows paths and then into UTF-8 machine paths,
 * applying System32 redirection for 32-bit processes on 64-bit images. fullPath completes relative
 * forms from currentDirectory, which reads MACHINE_WINDOWS_CWD, checks each component and
 * canonicalizes; redirectedPath rewrites System32 or Sysnative below the Windows folder;
 * toMachinePath chains the two. The redirection switch is a per-thread flag that RedirectionOff
 * saves, sets and restores, so nested scopes unwind in order. setCurrentDirectory writes the
 * variable only after the target is found to be a folder.
 */
#include "platform/win/WindowsPaths.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include "platform/image/MachineConfig.h"
#include "platform/image/MachineFs.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"

namespace winplat {
namespace {

// thread_local, so one thread switching redirection off leaves every other thread unaffected.
thread_local bool redirectionDisabled = false;

// Only the text before the first dot counts, folded and with trailing blanks removed: "Com3 .txt"
// gives "com3", a device name.
[[nodiscard]] bool isDeviceName(std::wstring_view name) {
  const size_t dot = name.find(L'.');
  std::wstring base;
  for (wchar_t c : name.substr(0, dot)) base.push_back(foldCase(c));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  if (base == L"con" || base == L"prn" || base == L"aux" || base == L"nul") return true;
  return base.size() == 4 && (base.starts_with(L"com") || base.starts_with(L"lpt")) && base[3] >= L'1' &&
         base[3] <= L'9';
}

[[nodiscard]] int checkComponent(std::wstring_view name) {
  // "." and ".." pass here and are folded away later by canonicalizePath.
  if (name == L"." || name == L"..") return ERROR_SUCCESS;
  for (wchar_t c : name) {
    if (c < 0x20 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos) return ERROR_INVALID_NAME;
  }
  // name is never empty here because componentsOf skips empty parts.
  if (name.back() == L'.' || name.back() == L' ') return ERROR_INVALID_NAME;
  if (isDeviceName(name)) return ERROR_INVALID_NAME;
  return ERROR_SUCCESS;
}

// Components of `text` from `start` on, split at "\".
[[nodiscard]] std::vector<std::wstring_view> componentsOf(std::wstring_view text, size_t start = 3) {
  std::vector<std::wstring_view> parts;
  size_t at = start;
  while (at < text.size()) {
    size_t end = text.find(L'\\', at);
    if (end == std::wstring_view::npos) end = text.size();
    // Empty parts from doubled backslashes are skipped; the default start of 3 skips "X:\".
    if (end > at) parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

[[nodiscard]] std::wstring environmentOr(const char* name, std::wstring fallback) {
  const char* value = std::getenv(name);
  // An empty variable is treated like an unset one.
  return value != nullptr && *value != '\0' ? utf8ToWide(value) : fallback;
}

[[nodiscard]] std::wstring windowsDirectoryOf(const machine::MachineConfig& config) {
  for (const auto& [name, value] : config.environment) {
    if (equalNoCase(utf8ToWide(name), L"WINDIR") && !value.empty()) return utf8ToWide(value);
  }
  return L"C:\\Windows";
}

[[nodiscard]] bool redirectionActiveIn(const machine::MachineConfig& config) {
  return config.is64Bit && config.processBits == 32 && !redirectionDisabled;
}

}  // namespace

std::wstring windowsDirectory() { return windowsDirectoryOf(machine::machineConfig()); }

std::wstring currentDirectory() {
  std::wstring current = environmentOr("MACHINE_WINDOWS_CWD", L"C:\\");
  // A value that is not rooted at a drive falls back to "C:\".
  if (!hasDriveRoot(current)) current = L"C:\\";
  current = canonicalizePath(current);
  // Only a drive root such as "C:\" (three characters) keeps its trailing backslash.
  if (current.size() > 3) removeBackslash(&current);
  return current;
}

int fullPath(std::wstring_view path, std::wstring* out) {
  out->clear();
  if (path.empty()) return ERROR_BAD_PATHNAME;
  std::wstring text(path);
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  // Only the drive-letter form of the "\\?\" prefix is stripped.
  if (text.starts_with(L"\\\\?\\") && hasDriveRoot(std::wstring_view(text).substr(4))) text.erase(0, 4);
  if (isUncPath(text)) return ERROR_BAD_PATHNAME;
  std::wstring full;
  if (hasDriveRoot(text)) {
    full = text;
  } else if (text.size() >= 2 && text[1] == L':') {
    // "X:name" is relative to the current folder of drive X; only one drive has a current
    // folder here, so another drive starts at its root.
    const std::wstring current = currentDirectory();
    const bool sameDrive = foldCase(current[0]) == foldCase(text[0]);
    // With current folder "C:\Work", "C:a" gives "C:\Work\a" and "D:a" gives "D:\a".
    full = sameDrive ? appendPath(current, text.substr(2)) : text.substr(0, 2) + L"\\" + text.substr(2);
  } else if (text[0] == L'\\') {
    // Root-relative: "\x" takes the current drive, giving "C:\x".
    full = currentDirectory().substr(0, 2) + text;
  } else {
    full = currentDirectory() + L"\\" + text;
  }
  // Components are checked as written, before canonicalization, so a bad name cannot pass by being
  // followed by "..".
  for (std::wstring_view part : componentsOf(full)) {
    if (const int status = checkComponent(part); status != ERROR_SUCCESS) return status;
  }
  full = canonicalizePath(full);
  if (full[0] >= L'a' && full[0] <= L'z') full[0] = static_cast<wchar_t>(full[0] - 32);
  *out = std::move(full);
  return ERROR_SUCCESS;
}

std::wstring redirectedPath(std::wstring_view full) {
  // One look at the configuration for the whole path.
  const machine::MachineConfig& config = machine::machineConfig();
  if (!redirectionActiveIn(config)) return std::wstring(full);
  const std::wstring windows = canonicalizePath(windowsDirectoryOf(config));
  // The Windows folder must be followed by a backslash, so "C:\WindowsOld\..." is not treated as
  // inside it.
  if (full.size() <= windows.size() || full[windows.size()] != L'\\' ||
      !equalNoCase(full.substr(0, windows.size()), windows)) {
    return std::wstring(full);
  }
  const std::vector<std::wstring_view> parts = componentsOf(full, windows.size() + 1);
  // The first part must start right after the separator; after a doubled backslash it does not,
  // and the path is left alone.
  if (parts.empty() || parts[0].data() != full.data() + windows.size() + 1) return std::wstring(full);
  std::wstring_view rest = full.substr(windows.size() + 1 + parts[0].size());
  // "C:\Windows\Sysnative\x.dll" becomes "C:\Windows\System32\x.dll"; rest keeps its leading
  // backslash.
  if (equalNoCase(parts[0], L"Sysnative")) return windows + L"\\System32" + std::wstring(rest);
  if (!equalNoCase(parts[0], L"System32")) return std::wstring(full);
  // An empty second name shares the whole folder; "drivers" is shared only for its "etc"
  // subfolder.
  static const std::array<std::array<std::wstring_view, 2>, 6> exempt{{
      {L"catroot", L""}, {L"catroot2", L""}, {L"driverstore", L""}, {L"drivers", L"etc"}, {L"logfiles", L""}, {L"spool", L""}}};
  for (const auto& [first, second] : exempt) {
    if (parts.size() < 2 || !equalNoCase(parts[1], first)) continue;
    if (second.empty() || (parts.size() >= 3 && equalNoCase(parts[2], second))) return std::wstring(full);
  }
  // "C:\Windows\System32\x.dll" becomes "C:\Windows\SysWOW64\x.dll".
  return windows + L"\\SysWOW64" + std::wstring(rest);
}

int toMachinePath(std::wstring_view path, std::string* out) {
  out->clear();
  std::wstring full;
  if (const int status = fullPath(path, &full); status != ERROR_SUCCESS) return status;
  *out = wideToUtf8(redirectedPath(full));
  return ERROR_SUCCESS;
}

// Saving the previous value lets nested scopes restore the state in reverse order.
RedirectionOff::RedirectionOff() : previous_(redirectionDisabled) { redirectionDisabled = true; }
RedirectionOff::~RedirectionOff() { redirectionDisabled = previous_; }

int setCurrentDirectory(std::wstring_view path) {
  std::wstring full;
  if (const int status = fullPath(path, &full); status != ERROR_SUCCESS) return status;
  struct stat info;
  // Existence is checked on the redirected path, but the unredirected full path is what gets
  // stored.
  if (machine::stat(wideToUtf8(redirectedPath(full)), &info) != 0) {
    // A missing entry gives ERROR_FILE_NOT_FOUND; any other stat failure gives
    // ERROR_PATH_NOT_FOUND.
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  }
  if (!S_ISDIR(info.st_mode)) return ERROR_DIRECTORY;
  ::setenv("MACHINE_WINDOWS_CWD", wideToUtf8(full).c_str(), 1);
  return ERROR_SUCCESS;
}

int moduleFileName(std::wstring* out) {
  *out = environmentOr("MACHINE_EXE", L"");
  return out->empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

}  // namespace winplat
