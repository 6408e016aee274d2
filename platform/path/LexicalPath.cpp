/*
 * Works on POSIX path text alone, without touching the file system. splitAtSeparators cuts a path
 * into its non-empty pieces. normalizePath filters those pieces and joins them again, while
 * pathComponents returns them unchanged. The other functions compare, trim and join texts at their
 * "/" separators.
 */
#include "platform/path/LexicalPath.h"

namespace lexical {
namespace {

[[nodiscard]] std::vector<std::string> splitAtSeparators(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Empty pieces between separators are skipped, so "//a/" gives just "a" and "" gives no parts at
  // all.
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

bool isAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalizePath(std::string_view path) {
  if (path.empty()) return {};
  const bool absolute = isAbsolutePath(path);
  std::vector<std::string> kept;
  for (std::string& part : splitAtSeparators(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." cancels the last kept name but never an earlier "..", so "../.." stays. With
      // nothing to cancel, it is dropped in an absolute path and kept in a relative one:
      // "/a/../../b" gives "/b", and "a/../.." gives "..".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(std::move(part));
      }
      continue;
    }
    kept.push_back(std::move(part));
  }
  std::string normalized = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) normalized.push_back('/');
    normalized += kept[i];
  }
  // Only a relative path can end with nothing kept, as "a/.." does, and it becomes "."; an
  // absolute one already holds "/".
  return normalized.empty() ? std::string(".") : normalized;
}

std::vector<std::string> pathComponents(std::string_view normalizedPath) {
  return splitAtSeparators(normalizedPath);
}

bool isSameOrBelow(std::string_view path, std::string_view folder) {
  if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  if (path.size() == folder.size()) return true;
  // The prefix must end at a component boundary: "/a/bc" fails against "/a/b" because the next
  // byte is 'c'. A folder that ends in "/", as the root does, needs no such check.
  return folder.back() == '/' || path[folder.size()] == '/';
}

std::string parentPath(std::string_view normalizedPath) {
  const std::size_t slash = normalizedPath.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(normalizedPath.substr(0, slash));
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The loop above always keeps one character, so "///" shrinks to "/" and is returned as the
  // root.
  if (path == "/") return "/";
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string appendPathComponent(std::string_view folder, std::string_view component) {
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  if (folder.empty()) return std::string(component);
  std::string joined(folder);
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  if (joined != "/") joined.push_back('/');
  joined += component;
  return joined;
}

std::string appendPathComponents(std::string_view folder, std::initializer_list<std::string_view> components) {
  std::string path(folder);
  for (const std::string_view component : components) path = appendPathComponent(path, component);
  return path;
}

bool isSingleComponent(std::string_view name) {
  // A NUL is refused because a string_view can carry one, and any C interface given the text would
  // cut the name there.
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace lexical
