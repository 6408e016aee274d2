// The file operations of the host-file library, one body per build (HostFileAccess_mac.cpp,
// HostFileAccess_win.cpp). Paths are the UTF-8 machine paths the library keeps; the Windows
// body converts them at the call.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct HostFileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using HostFileStream = std::unique_ptr<FILE, HostFileCloser>;

// A file or folder (a link itself included) is at the path; `isFolder` = it is a folder.
bool hostPathExists(const std::string& path);
bool hostPathExists(const std::string& path, bool& isFolder);
// `part` joined to `base` with one separator; false, base unchanged, when that fails.
bool appendHostPath(std::string& base, const std::string& part);
// Opens a regular file for reading, following a final link only when `followLink`; null when
// it cannot be opened or is no regular file.
HostFileStream openHostFileForReading(const std::string& path, bool followLink);
// Why the hosts file at `path` may be neither backed up nor rewritten, or null when it may.
const char* refusalToReplace(const std::string& path, const std::string& folder);
// Replaces the file with `content`, byte for byte, in one step (the old file stays whole
// until the new one is complete); `logger` gets the failure message.
bool replaceHostFile(const std::string& path, const std::string& content, void* logger);
// Copies `source` over `destination` (replaced when there).
bool copyHostFile(const std::string& source, const std::string& destination);
// Renames without replacing an existing destination.
bool renameHostFile(const std::string& source, const std::string& destination);
