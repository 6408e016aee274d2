#include "platform/mac/Volumes.h"

#include <vector>

#include "platform/image/MachineConfig.h"

namespace macplat {
namespace {

constexpr std::string_view kStartupVolumeName = "Macintosh HD";

// The path with doubled separators, "." and ".." resolved by text ("//private//etc//hosts"
// is "/private/etc/hosts"); ".." at the top stays at "/". Empty for a relative path.
std::string normalized(std::string_view path) {
  if (path.empty() || path.front() != '/') return {};
  std::vector<std::string_view> components;
  while (!path.empty()) {
    const std::size_t start = path.find_first_not_of('/');
    if (start == std::string_view::npos) break;
    path.remove_prefix(start);
    const std::size_t end = path.find('/');
    const std::string_view component = path.substr(0, end);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (component != ".") {
      components.push_back(component);
    }
  }
  std::string result;
  for (std::string_view component : components) {
    result += '/';
    result += component;
  }
  return result.empty() ? std::string("/") : result;
}

bool isWithin(std::string_view path, std::string_view mountPoint) {
  if (mountPoint == "/") return true;
  return path.substr(0, mountPoint.size()) == mountPoint &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

std::string mountPointOf(std::string_view machinePath) {
  const std::string path = normalized(machinePath);
  if (path.empty()) return {};
  std::string best = "/";
  for (const auto& [mountPoint, name] : machine::machineConfig().volumes) {
    const std::string candidate = normalized(mountPoint);
    if (!candidate.empty() && isWithin(path, candidate) && candidate.size() > best.size()) {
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
  if (wanted == "/") return std::string(kStartupVolumeName);
  return std::nullopt;
}

}  // namespace macplat
