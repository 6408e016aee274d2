// What is at a Windows path (UTF-8 text), asked of the file stand-in once per question.
#pragma once

#include <optional>
#include <string>

#include "platform/win/Files.h"

namespace pellow {

// True when an entry (file, folder or link) is at `path`. A look-up that fails reads as no
// entry: use it only where "not there" removes nothing.
[[nodiscard]] bool pathExists(const std::string& path);

// What a look-up at `path` found: nothing there (nor a folder on the way), an entry, or a
// look-up that failed, which tells nothing of what is there.
enum class PathLookup { Missing, Present, Failed };
[[nodiscard]] PathLookup lookUpPath(const std::string& path);
// The identity of the entry at `path` itself, a link neither at it nor on the way followed;
// nullopt when nothing is there or it cannot be looked at. Two paths with one identity name one
// file or folder, however they are spelt.
[[nodiscard]] std::optional<winplat::FileId> entryIdentity(const std::string& path);
// True for a file (not a folder, not a link to a folder).
[[nodiscard]] bool isFile(const std::string& path);
// True for a folder (or a link to one).
[[nodiscard]] bool isFolder(const std::string& path);

}  // namespace pellow
