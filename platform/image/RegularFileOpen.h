// The one way this system opens a file whose name someone else may control: a user can leave
// a named pipe, a device or a second name of another file where a log, a list, a backup or a
// hosts file is expected, and the programs run as root.
//
// Thread safety: may be called from any thread.
#pragma once

#include <sys/types.h>

#include "platform/image/UniqueFd.h"

namespace machine {

// Detail of the refusal of anything but a regular file.
inline constexpr const char* kNotRegularFile = "not a regular file";

// Opens `name` in the open folder `folderFd` as openat() would with `flags` and `mode`, never
// through a link at the name (O_NOFOLLOW) and never as a controlling terminal (O_NOCTTY):
//   1. without waiting (O_NONBLOCK), so that a pipe cannot hold the caller until a peer comes;
//   2. then checks that what opened is a regular file and, when `flags` write (write access,
//      O_CREAT or O_TRUNC), that it has no other name, which may lie where the caller must not
//      write;
//   3. only then truncates it (O_TRUNC) and clears O_NONBLOCK, unless `flags` hold O_NONBLOCK.
// On success returns the descriptor, owned by the caller. On failure returns an invalid one
// with errno set: EISDIR for a folder, EINVAL for anything else that is no regular file (a
// pipe that nobody reads, which fails a write open, included), EMLINK for a file with other
// names, else the system's error; `*refusal` (when not null) then gets a text that says why
// for these three, and nullptr for a system error.
[[nodiscard]] UniqueFd openRegularFileAt(int folderFd, const char* name, int flags, mode_t mode = 0,
                                         const char** refusal = nullptr);

}  // namespace machine
