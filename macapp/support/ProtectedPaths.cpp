#include "macapp/support/ProtectedPaths.h"

#include <algorithm>

#include "platform/mac/DiskNames.h"
#include "platform/mac/ProtectedFolders.h"
#include "platform/path/LexicalPath.h"

namespace krvt {
namespace {

constexpr std::string_view kSystemFolders[] = {
    "/Library", "/Developer", "/System", "/", "/Applications", "/Applications/Utilities", "/Users", "/Volumes",
};

bool isSystemFolder(std::string_view path) {
  return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                     [&](std::string_view folder) { return macplat::sameDiskName(path, folder); });
}

bool holds(const std::vector<std::string>& folders, std::string_view normalizedPath) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return macplat::sameDiskName(folder, normalizedPath); });
}

}  // namespace

void ProtectedPaths::protectWithAncestors(std::string_view folder) {
  if (!lexical::isAbsolutePath(folder)) return;
  std::string current = lexical::normalizePath(folder);
  for (;;) {
    if (!holds(folders_, current)) folders_.push_back(current);
    if (current == "/") return;
    current = lexical::parentPath(current);
  }
}

ProtectedPaths::Verdict ProtectedPaths::check(std::string_view path) const {
  if (isSystemFolder(path)) return Verdict::SystemFolder;
  if (!lexical::isAbsolutePath(path)) return Verdict::Protected;
  const std::string normalized = lexical::normalizePath(path);
  if (isSystemFolder(normalized)) return Verdict::SystemFolder;
  if (holds(folders_, normalized)) return Verdict::Protected;
  return macplat::isProtectedFolder(normalized) ? Verdict::Protected : Verdict::Removable;
}

}  // namespace krvt
