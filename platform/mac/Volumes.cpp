/*
 * Answers mount questions from the machine.conf volume table by comparing normalized text.
 * mountPointOf keeps the longest configured mount point that holds the path, starting from "/".
 * volumeName finds a mount point by exact normalized match.
 */
#include "platform/mac/Volumes.h"

#include "platform/image/MachineConfig.h"
#include "platform/path/LexicalPath.h"

namespace macplat {
namespace {

constexpr std::string_view kStartupVolumeName = "Macintosh HD";

// The path with doubled separators, "." and ".." resolved by text ("//private//etc//hosts"
// is "/private/etc/hosts"); ".." at the top stays at "/". Empty for a relative path.
[[nodiscard]] std::string normalized(std::string_view path) {
  return lexical::isAbsolutePath(path) ? lexical::normalizePath(path) : std::string();
}

}  // namespace

std::string mountPointOf(std::string_view machinePath) {
  const std::string path = normalized(machinePath);
  if (path.empty()) return {};
  std::string best = "/";
  for (const auto& [mountPoint, name] : machine::machineConfig().volumes) {
    const std::string candidate = normalized(mountPoint);
    // The longest candidate wins. With "/Volumes" and "/Volumes/Data" configured,
    // "/Volumes/Data/x" yields "/Volumes/Data". Relative entries normalize to empty and are
    // skipped.
    if (!candidate.empty() && lexical::isSameOrBelow(path, candidate) && candidate.size() > best.size()) {
      best = candidate;
    }
  }
  return best;
}

std::optional<std::string> volumeName(std::string_view mountPoint) {
  const std::string wanted = normalized(mountPoint);
  if (wanted.empty()) return std::nullopt;
  for (const auto& [configured, name] : machine::machineConfig().volumes) {
    if (normalized(configured) == wanted) return name;
  }
  // This check runs after the table, so a name configured for "/" takes precedence over the
  // default.
  if (wanted == "/") return std::string(kStartupVolumeName);
  return std::nullopt;
}

}  // namespace macplat
