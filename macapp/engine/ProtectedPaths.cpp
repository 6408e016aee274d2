/*
 * Decides whether a path may be removed: fixed system folders and platform-protected folders are
 * refused, and so are folders the caller registered together with their ancestors.
 */
#include "macapp/engine/ProtectedPaths.h"

#include <algorithm>

#include "macapp/engine/LexicalPath.h"
#include "platform/image/CaseFold.h"
#include "platform/mac/ProtectedFolders.h"

namespace krvt {
namespace {

// Compared with foldedEqual, so a differently cased spelling of one of these also matches.
constexpr std::string_view kSystemFolders[] = {
    "/Library", "/Developer", "/System", "/", "/Applications", "/Applications/Utilities", "/Users", "/Volumes",
};

bool isSystemFolder(std::string_view path) {
  return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                     [&](std::string_view folder) { return machine::foldedEqual(path, folder); });
}

}  // namespace

// Relative folders are ignored. For "/Applications/Korvo/App" the loop adds that folder,
// "/Applications/Korvo", "/Applications" and "/", skipping any already kept.
void ProtectedPaths::protectWithAncestors(std::string_view folder) {
  if (!isAbsolutePath(folder)) return;
  std::string current = normalizePath(folder);
  for (;;) {
    const bool known = std::any_of(folders_.begin(), folders_.end(), [&](const std::string& kept) {
      return machine::foldedEqual(kept, current);
    });
    if (!known) folders_.push_back(current);
    if (current == "/") return;
    current = parentPath(current);
  }
}

ProtectedPaths::Verdict ProtectedPaths::check(std::string_view path) const {
  // The raw path is checked first, so a relative path that spells a system folder still counts as
  // one.
  if (isSystemFolder(path)) return Verdict::SystemFolder;
  if (!isAbsolutePath(path)) return Verdict::Protected;
  const std::string normalized = normalizePath(path);
  // Checked again after normalizing, which catches a spelling that only reduces to a system
  // folder.
  if (isSystemFolder(normalized)) return Verdict::SystemFolder;
  if (macplat::isProtectedFolder(normalized)) return Verdict::Protected;
  const bool listed = std::any_of(folders_.begin(), folders_.end(), [&](const std::string& folder) {
    return machine::foldedEqual(folder, normalized);
  });
  return listed ? Verdict::Protected : Verdict::Removable;
}

}  // namespace krvt
