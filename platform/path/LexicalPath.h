// Lexical work on POSIX paths ("/" separators): no file system access. Paths that are
// compared or confined are brought to this form first, so that "//", "." and ".." or a
// trailing "/" never make one folder look like another. Windows path texts have their own
// helpers (platform/win/PathStrings.h).
//
// Thread safety: pure functions.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace lexical {

[[nodiscard]] bool isAbsolutePath(std::string_view path);

// Doubled separators collapsed, "." dropped, ".." applied, no trailing "/" ("/" stays "/").
// A ".." at the top of an absolute path stays at the top, as the file system keeps it there;
// a relative path keeps its leading ".." components. "" stays "".
[[nodiscard]] std::string normalizePath(std::string_view path);

// The components of a normalised path.
[[nodiscard]] std::vector<std::string> pathComponents(std::string_view normalizedPath);

// True when `path` is `folder` or lies below it; both normalised, compared byte for byte.
[[nodiscard]] bool isSameOrBelow(std::string_view path, std::string_view folder);

// The parent of a normalised absolute path ("/" for "/x" and for "/").
[[nodiscard]] std::string parentPath(std::string_view normalizedPath);

// The last component, with trailing separators ignored ("/a/b/" -> "b", "/" -> "/").
[[nodiscard]] std::string lastPathComponent(std::string_view path);

// `folder` and `component` joined with exactly one "/" between them; leading separators of
// `component` are dropped, and an empty `folder` gives what is left of `component` (relative).
[[nodiscard]] std::string appendPathComponent(std::string_view folder, std::string_view component);

// `folder` with each of `components` appended in turn (appendPathComponent).
[[nodiscard]] std::string appendPathComponents(std::string_view folder,
                                               std::initializer_list<std::string_view> components);

// True for a text that names exactly one entry of a folder: not empty, no "/", no NUL, and
// not "." or "..". Identifiers read from databases become path components only then.
[[nodiscard]] bool isSingleComponent(std::string_view name);

}  // namespace lexical
