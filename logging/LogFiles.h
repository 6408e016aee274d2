// File operations of the log targets on machine paths (platform/image).
//
// The targets run as root on files in a folder that a user controls, so the operations that
// open, copy or rename take the resolution rules to use (machine::noFollow(trusted folder)
// refuses every link below that folder); the default rules refuse a link anywhere in the
// path. Functions returning bool leave their outputs unchanged on failure.
#pragma once

#include <string>

#include "platform/image/MachineFs.h"

namespace vesk {

// The file's size from its attributes; false when they cannot be read (a link at the path
// counts as unreadable).
bool getFileSize(const std::string& path, long long& size,
                 const machine::Resolve& how = machine::noFollow());

// The text after the last "." of the path's last component ("log" for
// "/Users/john.doe/Library/Logs/x.log"); false when that component has none. A leading point
// names a hidden file and marks no extension.
bool getFileExtension(const std::string& path, std::string& extension);

// Drops the last component's extension and its point; false when there is none.
bool removeFileExtension(std::string& path);

// Appends "." and the extension; false when either is empty.
bool addFileExtension(std::string& path, const std::string& extension);

// path := the path without its extension, a blank, getDatetime(), "." and the extension
// ("/x/hostFileClean 2026-12-13 16-49-45.log"). A path without an extension gets the blank
// and the time only.
bool appendTimeStampToFile(std::string& path);

// Copies the bytes of `from` into `to` in chunks of 4,096 bytes; `to` is created (mode 0666
// before the umask) or emptied when it exists. Neither end is opened through a link, and an
// existing `to` must be a regular file with no other name (a hard link a user planted would
// make root overwrite its other name). False when either cannot be opened or a read or write
// fails (`to` may then hold part of the bytes).
bool copyContentOfFileToFile(const std::string& from, const std::string& to,
                             const machine::Resolve& how = machine::noFollow());

// Renames `from` to `to`, replacing an entry at `to`; false when the rename fails.
bool renamePathToPath(const std::string& from, const std::string& to,
                      const machine::Resolve& how = machine::noFollow());

// Opens a log file or a copy for writing with O_NOFOLLOW under `how`, as machine::open()
// opens (a pipe at the name fails at once): `extraFlags` adds O_APPEND, O_CREAT and the like.
// Anything but a regular file with a single name is refused. Returns the descriptor, or -1
// with errno set.
int openRegularFileForWriting(const std::string& path, int extraFlags, mode_t mode,
                              const machine::Resolve& how);

}  // namespace vesk
