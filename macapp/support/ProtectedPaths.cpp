/*
 * Judges a path by its disk-name key in three steps: first against the fixed system folders, then
 * against the folders that one removal protected, then against the platform's protected folders. A
 * path that passes all three is removable.
 */
#include "macapp/support/ProtectedPaths.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/mac/DiskNames.h"
#include "platform/mac/ProtectedFolders.h"
#include "platform/path/LexicalPath.h"

namespace krvt {
namespace {

constexpr std::string_view kSystemFolders[] = {
    "/Library", "/Developer", "/System", "/", "/Applications", "/Applications/Utilities", "/Users", "/Volumes",
};

// `key` is a path's diskNameKey; the list's keys are made once, as every leaf is judged
// against them.
bool isSystemFolder(const std::string& key) {
  // Built on first use and kept for the life of the process, so each system folder's key is
  // computed only once.
  static const std::vector<std::string> systemKeys = [] {
    std::vector<std::string> keys;
    for (std::string_view folder : kSystemFolders) keys.push_back(macplat::diskNameKey(folder));
    return keys;
  }();
  return std::find(systemKeys.begin(), systemKeys.end(), key) != systemKeys.end();
}

bool holds(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

void ProtectedPaths::protectWithAncestors(std::string_view folder) {
  if (!lexical::isAbsolutePath(folder)) return;
  std::string current = lexical::normalizePath(folder);
  for (;;) {
    std::string key = macplat::diskNameKey(current);
    // Each key is stored only once. For "/Users/a/Docs", keys are added for it, "/Users/a",
    // "/Users" and "/", and the loop returns after "/".
    if (!holds(folderKeys_, key)) folderKeys_.push_back(std::move(key));
    if (current == "/") return;
    current = lexical::parentPath(current);
  }
}

ProtectedPaths::Verdict ProtectedPaths::check(std::string_view path) const {
  // The raw path is tried before the relative-path check, and the normalised form is tried again
  // below, so "/Library/" or "/System/../Library" still count as system folders ahead of any
  // protection.
  if (isSystemFolder(macplat::diskNameKey(path))) return Verdict::SystemFolder;
  if (!lexical::isAbsolutePath(path)) return Verdict::Protected;
  const std::string normalized = lexical::normalizePath(path);
  const std::string key = macplat::diskNameKey(normalized);
  if (isSystemFolder(key)) return Verdict::SystemFolder;
  if (holds(folderKeys_, key)) return Verdict::Protected;
  return macplat::isProtectedFolder(normalized) ? Verdict::Protected : Verdict::Removable;
}

}  // namespace krvt
