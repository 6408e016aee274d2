// Windows path texts, worked on as strings the way the target's path helpers work on buffers.
// No file system access and no length limit: a caller that needs the 260 limit checks it
// itself, counting UTF-16 units (Text.h).
//
// Separators are "\"; "/" is taken as one too where the target's helpers do (file names).
// "Absolute" means a drive root ("C:\...") or a UNC name ("\\server\share").
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace winplat {

[[nodiscard]] bool isSeparator(wchar_t c);
// "C:\..." or "C:/...".
[[nodiscard]] bool hasDriveRoot(std::wstring_view path);
// "\\server..." (two leading separators).
[[nodiscard]] bool isUncPath(std::wstring_view path);
// Neither a drive root, a UNC name, nor a root-relative "\..." path.
[[nodiscard]] bool isRelativePath(std::wstring_view path);

// Folds "." and ".." components lexically; ".." never climbs above the root (as the target's
// canonicalisation, "C:\..\a" is "C:\a"). Doubled separators become one.
[[nodiscard]] std::wstring canonicalizePath(std::wstring_view path);

// Appends `part` to `base` with exactly one "\" between them, then folds "." and "..".
// A leading "\" of `part` is skipped (unless `part` is UNC); an absolute `part` replaces
// `base`. Must never receive a data-derived `part` unchecked: an absolute or ".."-laden part
// leaves `base`.
[[nodiscard]] std::wstring appendPath(std::wstring_view base, std::wstring_view part);

// Removes the last component and its separator ("C:\a\b" -> "C:\a", "C:\a" -> "C:\",
// "a" -> ""). Returns false when nothing was removed (a root, an empty path).
[[nodiscard]] bool removeFileSpec(std::wstring* path);

// The last component (after the last "\", "/" or drive colon); the whole text when there is
// no separator.
[[nodiscard]] std::wstring_view findFileName(std::wstring_view path);

// The extension of the last component, starting with its last "."; empty when there is none.
// A blank after a "." ends that candidate, as the target's search does ("a.b c" has none).
[[nodiscard]] std::wstring_view findExtension(std::wstring_view path);

// Replaces the extension (or adds `extension` when there is none). `extension` starts with ".".
void renameExtension(std::wstring* path, std::wstring_view extension);
// Adds `extension` (".exe" when empty); returns false and changes nothing when the path has an
// extension already.
[[nodiscard]] bool addExtension(std::wstring* path, std::wstring_view extension);
void removeExtension(std::wstring* path);

// Removes one trailing "\" unless it ends a root ("C:\"). Returns true when one was removed.
bool removeBackslash(std::wstring* path);
// Adds a trailing "\" when missing (not to an empty path).
void addBackslash(std::wstring* path);
// Keeps only the last component.
void stripPath(std::wstring* path);
// True when `path` has no separator and no drive colon.
[[nodiscard]] bool isFileSpec(std::wstring_view path);

}  // namespace winplat
