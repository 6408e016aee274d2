// What is at a Windows path (UTF-8 text), asked of the file stand-in once per question.
#pragma once

#include <string>

namespace pellow {

// True when an entry (file, folder or link) is at `path`.
bool pathExists(const std::string& path);
// True for a file (not a folder, not a link to a folder).
bool isFile(const std::string& path);
// True for a folder (or a link to one).
bool isFolder(const std::string& path);

}  // namespace pellow
