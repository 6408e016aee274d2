/*
 * Turns machine path text into a MachinePath and compares such paths as text alone, with no file
 * system access. parseMachinePath picks the Windows or macOS form and splits it with
 * splitComponents. lexicalComponents applies "." and "..", so that lexicallyUnder can test a path
 * against a prefix component by component.
 */
#include "platform/image/MachinePath.h"

#include "platform/image/CaseFold.h"
#include "platform/image/MachineImage.h"

namespace machine {

std::vector<std::string> splitComponents(std::string_view text, bool windows) {
  std::vector<std::string> components;
  size_t start = 0;
  // The loop runs one step past the end so that the last component is flushed; doubled or trailing
  // separators give nothing, so "a//b/" splits into "a" and "b".
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool separator = i == text.size() || text[i] == '/' || (windows && text[i] == '\\');
    if (!separator) continue;
    if (i > start) components.emplace_back(text.substr(start, i - start));
    start = i + 1;
  }
  return components;
}

std::optional<MachinePath> parseMachinePath(std::string_view path, std::string* reason) {
  if (path.empty()) {
    *reason = "empty machine path";
    return std::nullopt;
  }
  if (path.find('\0') != std::string_view::npos) {
    *reason = "machine path contains a NUL byte";
    return std::nullopt;
  }
  MachinePath parsed;
  if (isWindowsPath(path)) {
    parsed.windows = true;
    const char letter = path[0];
    // Only ASCII capitals are shifted down ('C' becomes 'c'), so "C:\" and "c:\" name the same
    // drive.
    parsed.drive = static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter + 0x20 : letter);
    // Skips the letter, the colon and the separator that isWindowsPath checked, so "C:\x\y" gives
    // "x" and "y".
    parsed.components = splitComponents(path.substr(3), true);
    return parsed;
  }
  if (path[0] != '/') {
    *reason = "relative machine path (a machine path starts with \"/\" or a drive such as \"C:\\\")";
    return std::nullopt;
  }
  parsed.components = splitComponents(path, false);
  return parsed;
}

bool endsInDotOrDotDot(const MachinePath& path) {
  return !path.components.empty() && (path.components.back() == "." || path.components.back() == "..");
}

std::vector<std::string> lexicalComponents(const MachinePath& path) {
  std::vector<std::string> result;
  for (const std::string& component : path.components) {
    if (component == ".") continue;
    // A ".." drops the component before it only when there is a real one; at the top, or after a
    // kept "..", it stays, so "a/../.." gives "..".
    if (component == ".." && !result.empty() && result.back() != "..") {
      result.pop_back();
      continue;
    }
    result.push_back(component);
  }
  return result;
}

bool lexicallyUnder(const MachinePath& path, const MachinePath& prefix) {
  if (path.windows != prefix.windows || path.drive != prefix.drive) return false;
  const std::vector<std::string> full = lexicalComponents(path);
  const std::vector<std::string> head = lexicalComponents(prefix);
  if (head.size() > full.size()) return false;
  for (size_t i = 0; i < head.size(); ++i) {
    const bool same = path.windows ? foldedEqual(full[i], head[i]) : full[i] == head[i];
    if (!same) return false;
  }
  return true;
}

}  // namespace machine
