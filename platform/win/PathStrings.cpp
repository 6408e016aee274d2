/*
 * Treats Windows paths purely as text. rootLength measures the root prefix (drive, UNC server and
 * share, or a lone separator) that canonicalizePath, removeFileSpec and removeBackslash leave
 * untouched. canonicalizePath folds the components after that root, and appendPath joins two texts
 * before folding. The extension helpers all go through findFileName, so they only ever see the
 * last component.
 */
#include "platform/win/PathStrings.h"

#include <vector>

namespace winplat {
namespace {

// Length of the root part: "C:\" (3), "C:" (2), "\\server\share\" for UNC, "\" (1); 0 for a
// relative path.
[[nodiscard]] size_t rootLength(std::wstring_view path) {
  // For "\\srv\share\a" the scan skips "srv" and "share" together with the separator after each,
  // giving 12, so the root is "\\srv\share\".
  if (isUncPath(path)) {
    size_t at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
      while (at < path.size() && !isSeparator(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  // OR-ing 0x20 folds ASCII capitals to lower case, so "C:" and "c:" both count as drives.
  if (path.size() >= 2 && path[1] == L':' && ((path[0] | 0x20) >= L'a' && (path[0] | 0x20) <= L'z')) {
    return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
  }
  if (!path.empty() && isSeparator(path[0])) return 1;
  return 0;
}

}  // namespace

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool hasDriveRoot(std::wstring_view path) {
  // The non-separator first character rules out a short UNC text such as "\\x", whose root length
  // is also 3.
  return path.size() >= 3 && rootLength(path) == 3 && !isSeparator(path[0]);
}

bool isUncPath(std::wstring_view path) {
  return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

bool isRelativePath(std::wstring_view path) { return rootLength(path) == 0; }

std::wstring canonicalizePath(std::wstring_view path) {
  const size_t root = rootLength(path);
  std::wstring result(path.substr(0, root));
  std::vector<std::wstring> parts;
  size_t at = root;
  while (at < path.size()) {
    size_t end = at;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::wstring_view part = path.substr(at, end - at);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (part != L"." && !part.empty()) {
      parts.emplace_back(part);
    }
    at = end + 1;
  }
  // Example: "C:\a\.\b\..\c\" keeps the parts "a" and "c" and ends in a separator, giving
  // "C:\a\c\". The root is copied as written, so a "/" inside it stays.
  const bool trailing = path.size() > root && isSeparator(path.back());
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result.push_back(L'\\');
    result += parts[i];
  }
  // The trailing separator returns only after a component, so "C:\a\..\" becomes "C:\" rather than
  // a doubled root.
  if (trailing && !parts.empty()) result.push_back(L'\\');
  return result;
}

std::wstring appendPath(std::wstring_view base, std::wstring_view part) {
  if (hasDriveRoot(part) || isUncPath(part)) return canonicalizePath(part);
  while (!part.empty() && isSeparator(part.front())) part.remove_prefix(1);
  std::wstring joined(base);
  if (!joined.empty() && !part.empty() && !isSeparator(joined.back())) joined.push_back(L'\\');
  joined += part;
  return canonicalizePath(joined);
}

bool removeFileSpec(std::wstring* path) {
  const size_t root = rootLength(*path);
  if (path->size() <= root) return false;
  size_t at = path->size();
  while (at > root && !isSeparator((*path)[at - 1])) --at;
  size_t cut = at;
  while (cut > root && isSeparator((*path)[cut - 1])) --cut;
  if (cut == path->size()) return false;
  path->resize(cut);
  return true;
}

std::wstring_view findFileName(std::wstring_view path) {
  size_t at = path.size();
  while (at > 0 && !isSeparator(path[at - 1]) && !(at == 2 && path[1] == L':')) --at;
  return path.substr(at);
}

std::wstring_view findExtension(std::wstring_view path) {
  const std::wstring_view name = findFileName(path);
  size_t dot = std::wstring_view::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == L'.') dot = i;
    // A blank clears the candidate, so only a dot after the last blank counts. A name starting
    // with a dot, such as ".cfg", is all extension.
    if (name[i] == L' ') dot = std::wstring_view::npos;
  }
  if (dot == std::wstring_view::npos) return name.substr(name.size());
  return name.substr(dot);
}

void renameExtension(std::wstring* path, std::wstring_view extension) {
  removeExtension(path);
  *path += extension;
}

bool addExtension(std::wstring* path, std::wstring_view extension) {
  if (!findExtension(*path).empty()) return false;
  *path += extension.empty() ? std::wstring_view(L".exe") : extension;
  return true;
}

void removeExtension(std::wstring* path) {
  const std::wstring_view extension = findExtension(*path);
  path->resize(path->size() - extension.size());
}

bool removeBackslash(std::wstring* path) {
  if (path->empty() || path->back() != L'\\') return false;
  // Keeps the backslash when the path is no longer than a nonempty root, as for "C:\" or "\".
  if (path->size() <= rootLength(*path) && rootLength(*path) != 0) return false;
  path->pop_back();
  return true;
}

void addBackslash(std::wstring* path) {
  if (!path->empty() && path->back() != L'\\') path->push_back(L'\\');
}

void stripPath(std::wstring* path) { *path = std::wstring(findFileName(*path)); }

bool isFileSpec(std::wstring_view path) {
  for (wchar_t c : path) {
    if (isSeparator(c) || c == L':') return false;
  }
  return true;
}

}  // namespace winplat
