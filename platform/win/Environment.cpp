/*
 * Looks up, sets and expands environment values. Values set by the program are kept in a
 * process-wide map, guarded by a mutex, that is checked before the machine configuration's list. A
 * lookup checks the set values first, where a removal (nullopt) hides the configured value, then
 * scans the configuration without regard to case. expandEnvironmentStrings and tempPath build on
 * that lookup. shellFolderPath reads paths only from the configuration's shell folders.
 */
#include "platform/win/Environment.h"

#include <map>
#include <mutex>

#include "platform/image/MachineConfig.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"

namespace winplat {
namespace {

// Keyed by the case-folded name, so setting "Path" replaces an earlier "PATH"; the spelling as set
// is kept, but lookups here use only the value.
struct Overrides {
  std::mutex mutex;
  // By folded name: the name as set and its value (nullopt: removed).
  std::map<std::wstring, std::pair<std::wstring, std::optional<std::wstring>>> values;
};

[[nodiscard]] Overrides& overrides() {
  static Overrides instance;
  return instance;
}

[[nodiscard]] std::wstring folded(std::wstring_view name) {
  std::wstring key;
  for (wchar_t c : name) key.push_back(foldCase(c));
  return key;
}

// A missing key and an empty value both give nullopt.
[[nodiscard]] std::optional<std::wstring> configured(const std::map<std::string, std::string>& section,
                                                     const std::string& key) {
  const auto found = section.find(key);
  if (found == section.end() || found->second.empty()) return std::nullopt;
  return utf8ToWide(found->second);
}

}  // namespace

std::optional<std::wstring> environmentValue(std::wstring_view name) {
  {
    Overrides& set = overrides();
    std::lock_guard lock(set.mutex);
    const auto found = set.values.find(folded(name));
    // Returns the override even when it is nullopt, so a removed name stays unset instead of
    // falling back to the configuration.
    if (found != set.values.end()) return found->second.second;
  }
  // The first configured name that matches without regard to case wins; each name is converted to
  // wide text on every call.
  for (const auto& [key, value] : machine::machineConfig().environment) {
    if (equalNoCase(utf8ToWide(key), name)) return utf8ToWide(value);
  }
  return std::nullopt;
}

void setEnvironmentValue(std::wstring_view name, std::optional<std::wstring> value) {
  Overrides& set = overrides();
  std::lock_guard lock(set.mutex);
  set.values[folded(name)] = {std::wstring(name), std::move(value)};
}

void resetEnvironmentValues() {
  Overrides& set = overrides();
  std::lock_guard lock(set.mutex);
  set.values.clear();
}

std::wstring expandEnvironmentStrings(std::wstring_view text) {
  std::wstring result;
  size_t at = 0;
  // Example: for "%X%Y%" with X unset and Y set, open=0 and close=2, so "%X" is copied and
  // scanning resumes at index 2, giving "%X" followed by Y's value.
  while (at < text.size()) {
    const size_t open = text.find(L'%', at);
    if (open == std::wstring_view::npos) break;
    const size_t close = text.find(L'%', open + 1);
    if (close == std::wstring_view::npos) break;
    result += text.substr(at, open - at);
    // An empty name ("%%") is never looked up, so the first "%" is kept.
    const std::optional<std::wstring> value = close > open + 1 ? environmentValue(text.substr(open + 1, close - open - 1))
                                                               : std::nullopt;
    if (value) {
      result += *value;
      at = close + 1;
    } else {
      // The closing "%" may open the next name.
      result += text.substr(open, close - open);
      at = close;
    }
  }
  // Copies what follows the last name replaced or skipped, such as an unmatched "%" and the text
  // after it.
  result += text.substr(std::min(at, text.size()));
  return result;
}

std::wstring tempPath() {
  std::wstring path;
  for (const wchar_t* name : {L"TMP", L"TEMP", L"USERPROFILE"}) {
    if (std::optional<std::wstring> value = environmentValue(name); value && !value->empty()) {
      path = std::move(*value);
      break;
    }
  }
  // Falls back to the Windows folder when none of the three names has a non-empty value.
  if (path.empty()) path = windowsDirectory();
  // Adds the backslash only when it is missing, so "C:\Temp" and "C:\Temp\" both give "C:\Temp\".
  if (path.back() != L'\\') path.push_back(L'\\');
  return path;
}

int shellFolderPath(int csidl, FolderChoice choice, std::wstring* out) {
  out->clear();
  // Flag bits are masked off to form the key: CSIDL_APPDATA | CSIDL_FLAG_CREATE (26 | 0x8000)
  // gives "csidl_26", or "csidl_26_default" for Default.
  const std::string key = "csidl_" + std::to_string(csidl & ~CSIDL_FLAG_MASK) +
                          (choice == FolderChoice::Default ? "_default" : "");
  std::optional<std::wstring> path = configured(machine::machineConfig().shellFolders, key);
  if (!path) return ERROR_FILE_NOT_FOUND;
  *out = std::move(*path);
  return ERROR_SUCCESS;
}

int shellFolderPath(int csidl, std::wstring* out) {
  // The default is tried only when the current path is missing or empty, and its result is
  // returned as it is.
  if (shellFolderPath(csidl, FolderChoice::Current, out) == ERROR_SUCCESS) return ERROR_SUCCESS;
  return shellFolderPath(csidl, FolderChoice::Default, out);
}

}  // namespace winplat
