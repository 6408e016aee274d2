// Small file and text helpers of the family-wide clean-ups, the plug-in player and the merge
// modules, over the file stand-in (Windows paths as UTF-8 text).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wincleaner/Pellow/core/PathChecks.h"

namespace pellow {

struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a folder, or a link that leads to one
  bool isLink = false;
};
// The entries of `folder` in listing order (without regard to case), "." and ".." left out;
// empty when the folder is missing; nullopt when it cannot be listed (something else at its
// path, a look-up that fails), which tells nothing of what it holds.
[[nodiscard]] std::optional<std::vector<FolderEntry>> folderEntries(const std::string& folder);

// `path` in double quotes when it holds a blank, as a command line needs it.
std::string quotedIfBlank(const std::string& path);

// The lines of a program's output (CR LF or LF), blank ones left out.
std::vector<std::string> outputLines(std::string_view output);

}  // namespace pellow
