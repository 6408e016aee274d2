// Fault injection for tests of code that uses the image layer. Tests run as root, where a file
// cannot be made undeletable with chmod; these hooks make chosen operations fail instead, the
// way a file in use or a full disk would. They apply to the whole process until cleared.
// A "[locked_files]" entry of machine.conf has the same effect as failRemovalUnder() on exactly
// that path, with EBUSY.
//
// Thread safety: safe; the hooks may be set while other threads use the image.
#pragma once

#include <cerrno>
#include <functional>
#include <string>

namespace machine {

// unlink, rmdir, removeTree and rename (either side) of `machinePathPrefix` or of anything
// below it fail with `error`. Prefixes compare lexically (without regard to case for Windows
// paths), so a link leading into the prefix does not trigger it. Both hooks throw
// std::invalid_argument for a prefix that is no machine path (empty, relative).
void failRemovalUnder(std::string machinePathPrefix, int error = EBUSY);

// Creating or writing files (open with write access or O_CREAT, fopen for writing, mkdir,
// symlink, copyFile's destination, writeFileAtomic) at or below `machinePathPrefix` fails with
// `error`.
void failWritesUnder(std::string machinePathPrefix, int error = ENOSPC);

// Runs `action` once, right after the folder `machinePath` (compared lexically) has been listed
// by list() or by a FolderWalk and before the lister acts on the names: the moment at which a
// user who can write in that folder would swap an entry to race a walk. The action runs on the
// listing thread, with no lock of this layer held, and may change the image.
void afterListing(std::string machinePath, std::function<void()> action);

// Removes every injected fault and pending action.
void clearFaults();

}  // namespace machine
