/*
 * Fills in the standard Windows shell folders that an image leaves unnamed. The Windows folder and
 * the user profile come from a case-insensitive environment lookup. The 64-bit flag and the
 * program width choose the two program-folder roots. Every folder number then gets both a current
 * and a default key, each through emplace, so any entry the image already holds is left as it is.
 */
#include "platform/image/MachineConfig.h"

#include <optional>
#include <string>
#include <string_view>

namespace machine {
namespace {

[[nodiscard]] bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The first key that matches without regard to ASCII case and holds a non-empty value wins. An
// empty value counts as unset, so "WINDIR =" still yields C:\Windows.
[[nodiscard]] std::optional<std::string> environmentOf(const MachineConfig& config, std::string_view name) {
  for (const auto& [key, value] : config.environment) {
    if (sameNoCase(key, name) && !value.empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

void addShellFolderDefaults(MachineConfig& config) {
  const std::string windows = environmentOf(config, "WINDIR").value_or("C:\\Windows");
  // A 32-bit program on a 64-bit machine is given the 32-bit program folders.
  const bool wow = config.is64Bit && config.processBits == 32;
  // On a 64-bit machine with processBits 32, wow is true and both roots are "C:\Program Files
  // (x86)". With processBits 64 they split into "C:\Program Files" for folder 38 and "C:\Program
  // Files (x86)" for folder 42.
  const std::string programFiles = wow ? "C:\\Program Files (x86)" : "C:\\Program Files";
  const std::string programFilesX86 = config.is64Bit ? "C:\\Program Files (x86)" : "C:\\Program Files";
  std::optional<std::string> profile = environmentOf(config, "USERPROFILE");
  if (!profile && config.consoleUser) profile = "C:\\Users\\" + *config.consoleUser;

  // Each call writes two keys; for example, add(20, ...) fills "csidl_20" and "csidl_20_default"
  // with the same path unless either already exists.
  const auto add = [&](int csidl, const std::string& path) {
    for (const char* suffix : {"", "_default"}) {
      // emplace keeps what the image sets, an empty value (no such folder) included.
      config.shellFolders.emplace("csidl_" + std::to_string(csidl) + suffix, path);
    }
  };
  add(20, windows + "\\Fonts");
  add(23, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  add(35, "C:\\ProgramData");
  add(37, windows + "\\System32");
  add(38, programFiles);
  add(41, windows + (config.is64Bit ? "\\SysWOW64" : "\\System32"));
  add(42, programFilesX86);
  add(43, programFiles + "\\Common Files");
  add(44, programFilesX86 + "\\Common Files");
  add(46, "C:\\Users\\Public\\Documents");
  if (!profile) return;
  add(40, *profile);
  add(5, *profile + "\\Documents");
  add(6, *profile + "\\Favorites");
  add(21, *profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Templates");
  add(26, *profile + "\\AppData\\Roaming");
  add(28, *profile + "\\AppData\\Local");
  add(39, *profile + "\\Pictures");
}

}  // namespace machine
