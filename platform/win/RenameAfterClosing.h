// A test's stand-in for another user who moves entries the moment a program closes a file it
// wrote: the only way a test can make such a race happen at a chosen point of a built program
// that it starts. Internal to win_platform: FileHandle calls it as it closes a file opened for
// writing.
//
// The environment variable MACHINE_RENAME_AFTER_CLOSING holds "<file>|<from>|<to>", with
// further "|<from>|<to>" pairs, all Windows paths of the image. When a handle opened for
// writing on <file> (compared without regard to case) is closed, each <from> is renamed to
// <to>, in order, once per value of the variable in a process. A rename acts on the entry
// itself, also on a link, and refuses a link on the way to it. A value that is malformed, or
// a rename that fails, is reported on standard error and the renames after it are not made.
// Nothing happens when the variable is not set.
//
// Thread safety: may be called from any thread.
#pragma once

#include <string_view>

namespace winplat {

// Makes the renames of MACHINE_RENAME_AFTER_CLOSING when the file just closed, at
// `machinePath`, is the one it names.
void renameAfterClosing(std::string_view machinePath);

}  // namespace winplat
