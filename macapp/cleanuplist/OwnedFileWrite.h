// Writing a file as root into a folder that a user owns (the cleanup list on a Desktop), and
// handing it to that user, without letting the user redirect either step: the folder is held
// open by a descriptor (a link in its place is refused), the new text goes into a fresh
// temporary file made there with O_EXCL, gets the folder's owner and group through its own
// descriptor, and is renamed over the old file only once complete. A link planted at the
// file's name is replaced, never written through; nothing is ever changed by path.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace krvt {

// Replaces the file at the machine path `path` with `bytes` (mode 0644, owner and group of its
// folder). Returns true when the new file is in place; on failure the old file is untouched,
// no temporary file is left and *error (when given) says why.
bool writeFileOwnedLikeFolder(std::string_view path, std::string_view bytes, std::string* error = nullptr);

}  // namespace krvt

// Gives the regular file at the machine path `path` the owner and group of its folder,
// through descriptors only: a link (at the file or as the folder), a file with other hard
// links or anything but a regular file is refused. False when that or a call fails.
bool chownToParentOwner(std::string_view path);
