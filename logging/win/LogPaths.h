// The path operations of the Windows log target, on wide Windows paths. Paths are handled in
// buffers of 260 UTF-16 units on the target: an operation whose result would reach that
// length fails. On failure the output is unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace vesk {
inline namespace win {

inline constexpr size_t kMaxPathUnits = 260;

// The calling process's temporary folder, with its trailing "\".
bool getTempPath(std::wstring& path);
// `part` appended with one "\" between (the system's append rules: an absolute part replaces
// the path, ".." is folded). False when either is empty.
bool appendPath(std::wstring& path, const std::wstring& part);
// Replaces the extension of the last component by `extension` (with its point).
bool changeFileExtension(std::wstring& path, const std::wstring& extension);
bool removeLastPathComponent(std::wstring& path);
void removeFileExtension(std::wstring& path);
// The extension of the last component, point included; false when it has none.
bool getFileExtension(const std::wstring& path, std::wstring& extension);
// The last component; false for an empty path.
bool getFilePathBaseName(const std::wstring& path, std::wstring& name);
// A file or a folder is there.
bool pathExists(const std::wstring& path);
// A bare, non-empty file name.
bool isFileName(const std::wstring& name);
// The size of the file, opened for reading while sharing reading and writing.
bool getFileSize(const std::wstring& path, std::uint64_t& size);
// The stamp of a copy's name, "M-d-yyyy HH-mm-ss" of the local time now.
bool getDatetime(std::wstring& text);
// `<path without extension> <stamp><extension>`, the extension taken from the last component
// only; with `counter` above 1, " (<counter>)" follows the stamp.
bool copyName(const std::wstring& path, const std::wstring& stamp, int counter,
              std::wstring& out);

}  // namespace win
}  // namespace vesk
