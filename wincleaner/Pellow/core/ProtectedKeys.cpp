#include "wincleaner/Pellow/core/ProtectedKeys.h"

#include <vector>

#include "platform/image/CaseFold.h"

namespace pellow {
namespace {

using Components = std::vector<std::string_view>;

// A pattern's component that stands for any one key name ("*" is a key's own name: the class
// key of every file type).
constexpr std::string_view kAny = "<any>";

// Below HKLM. Each protects itself and every key above it.
constexpr std::string_view kMachineKeys[] = {
    "<any>",
    "SOFTWARE\\Classes\\Installer\\Products",
    "SOFTWARE\\Classes\\Installer\\Features",
    "SOFTWARE\\Classes\\Installer\\Components",
    "SOFTWARE\\Classes\\Installer\\UpgradeCodes",
    "SOFTWARE\\Classes\\Installer\\Patches",
    "SOFTWARE\\Classes\\CLSID",
    "SOFTWARE\\Classes\\Interface",
    "SOFTWARE\\Classes\\TypeLib",
    "SOFTWARE\\Classes\\AppID",
    "SOFTWARE\\Classes\\*",
    "SOFTWARE\\Classes\\AllFilesystemObjects",
    "SOFTWARE\\Classes\\Directory",
    "SOFTWARE\\Classes\\Drive",
    "SOFTWARE\\Classes\\Folder",
    "SOFTWARE\\Classes\\SystemFileAssociations",
    "SOFTWARE\\Classes\\MIME\\Database\\Content Type",
    "SOFTWARE\\Classes\\exefile",
    "SOFTWARE\\Classes\\lnkfile",
    "SOFTWARE\\Classes\\.exe",
    "SOFTWARE\\Classes\\.lnk",
    "SOFTWARE\\Classes\\.dll",
    "SOFTWARE\\Classes\\http",
    "SOFTWARE\\Classes\\https",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths",
    // Each user's installer data: the sub-keys of its Products and Components keys belong to
    // every product installed for that user.
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\<any>\\Products",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\<any>\\Components",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\<any>",
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options",
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
    "SOFTWARE\\Microsoft\\Cryptography",
    "SOFTWARE\\Policies",
    "SOFTWARE\\Korvo",
    "SYSTEM\\<any>\\Services",
    "SYSTEM\\<any>\\Control",
    "SYSTEM\\<any>\\Enum",
    "SYSTEM\\Setup",
    "SYSTEM\\MountedDevices",
};

// Below HKU; the first component is the user's hive.
constexpr std::string_view kUserKeys[] = {
    "<any>\\Software\\Classes",
    "<any>\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
    "<any>\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
    "<any>\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "<any>\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
    "<any>\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
    "<any>\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies",
    "<any>\\Software\\Policies",
    "<any>\\Software\\Korvo",
    "<any>\\Environment",
    "<any>\\Control Panel",
};

// The key names of `path`; an empty one (a doubled or trailing "\\") names no key of its own.
Components split(std::string_view path) {
  Components parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool sameName(std::string_view a, std::string_view b) { return machine::foldedEqual(a, b); }

// The pattern with "WOW6432Node" put in after its component `at`.
Components withNodeAfter(const Components& pattern, size_t at) {
  Components twin(pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  twin.push_back("WOW6432Node");
  twin.insert(twin.end(), pattern.begin() + static_cast<std::ptrdiff_t>(at) + 1, pattern.end());
  return twin;
}

// Each pattern, and for one below the Software key at `software` its places in the 32-bit
// view: after "Software", and after "Software\Classes".
std::vector<Components> withViewTwins(const std::string_view* begin, const std::string_view* end, size_t software) {
  std::vector<Components> patterns;
  for (const std::string_view* text = begin; text != end; ++text) {
    const Components pattern = split(*text);
    patterns.push_back(pattern);
    if (pattern.size() <= software + 1 || !sameName(pattern[software], "Software")) continue;
    patterns.push_back(withNodeAfter(pattern, software));
    if (sameName(pattern[software + 1], "Classes") && pattern.size() > software + 2) {
      patterns.push_back(withNodeAfter(pattern, software + 1));
    }
  }
  return patterns;
}

const std::vector<Components>& machinePatterns() {
  static const std::vector<Components> patterns =
      withViewTwins(std::begin(kMachineKeys), std::end(kMachineKeys), 0);
  return patterns;
}

const std::vector<Components>& userPatterns() {
  static const std::vector<Components> patterns = withViewTwins(std::begin(kUserKeys), std::end(kUserKeys), 1);
  return patterns;
}

// True when `key` is `pattern` or a key above it.
bool atOrAbove(const Components& key, const Components& pattern) {
  if (key.size() > pattern.size()) return false;
  for (size_t index = 0; index < key.size(); ++index) {
    if (pattern[index] != kAny && !sameName(key[index], pattern[index])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> protectedKeyReason(std::string_view keyPath) {
  const size_t rootEnd = keyPath.find('\\');
  const std::string_view rootName = keyPath.substr(0, rootEnd);
  const std::string_view below = rootEnd == std::string_view::npos ? std::string_view() : keyPath.substr(rootEnd + 1);
  Components key;
  const std::vector<Components>* patterns = nullptr;
  if (rootName == "HKLM" || rootName == "HKCR") {
    if (rootName == "HKCR") key = {"SOFTWARE", "Classes"};
    patterns = &machinePatterns();
  } else if (rootName == "HKU" || rootName == "HKCU") {
    // The current user's hive stands first, where every pattern takes any name.
    if (rootName == "HKCU") key = {"<current user>"};
    patterns = &userPatterns();
  } else {
    return "not below a registry root the cleaner knows";
  }
  const Components rest = split(below);
  key.insert(key.end(), rest.begin(), rest.end());
  if (key.empty()) return "a registry root";
  if (patterns == &userPatterns() && key.size() == 1) return "a user's registry hive";
  for (const Components& pattern : *patterns) {
    if (atOrAbove(key, pattern)) return "a hive or a key of the system, or a key above one";
  }
  return std::nullopt;
}

}  // namespace pellow
