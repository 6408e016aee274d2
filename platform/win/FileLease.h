// Whether a regular file is open anywhere, asked of the kernel through a write lease: Linux
// grants one only when no other open file description, in any process, has the file open for
// reading or writing (descriptors opened with O_PATH do not count). Internal to win_platform.
#pragma once

#include "platform/win/FileAttributes.h"

namespace winplat {

// True when the kernel grants a write lease on entry `name` of the open folder `folderFd`
// and that entry is still the file `identity` names (device and inode): nothing has the file
// open for reading or writing. False when it cannot tell: the lease refused (the file open
// somewhere, a lease held by another, no right to lease a file this process does not own,
// leases off or not supported there), the entry another file by now, or the open failing.
// The lease lasts only as long as the question; while it is held, another open of the file
// waits for it to go (an open that does not block fails with EWOULDBLOCK).
[[nodiscard]] bool openNowhere(int folderFd, const char* name, const FileIdentity& identity);

}  // namespace winplat
