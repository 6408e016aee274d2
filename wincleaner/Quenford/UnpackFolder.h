// The folder the launcher unpacks an archive into, made as its own, and the look at what was
// unpacked just before the program is started from it.
//
// The folder's parent is one a user may be able to write (the shipped one is below the
// common program files). So the folder is made with an access list that lets only
// Administrators and SYSTEM write and that takes nothing from the folder above; every file is
// written through the folder that was made, held open, never through its path again; and
// what lies at the program's path at the start must be the very folder made and file written,
// with no link on the way. The files the started program loads or starts from its own folder
// take the folder's list, so nobody but an administrator can change them meanwhile.
//
// Thread safety: the functions may be called from any thread; one walk is used by one thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/Security.h"

namespace quenford {

// A folder this run made and unpacked an archive into.
struct UnpackedFolder {
  std::wstring path;     // full, without a trailing "\"
  winplat::FileId id;    // the folder made
  std::map<std::wstring, winplat::FileId> files;  // written, by their path below the folder
};

// Owner Administrators; Administrators and SYSTEM may do everything, Users read and run; every
// entry passes on to sub-folders and files; nothing is taken from the folder above.
winplat::SecurityDescriptor unpackFolderSecurity();

// Makes folder `folder` (a full path without a trailing "\", whose parent exists) with
// unpackFolderSecurity(), in its parent reached with no link on the way, and starts *walk in
// the very folder made. On success stores its identity in *id and returns 0; otherwise returns
// the status (ERROR_ALREADY_EXISTS when anything stands there, ERROR_ACCESS_DENIED for a link
// on the way or when the folder entered is not the one made).
int makeUnpackFolder(const std::wstring& folder, winplat::FolderWalk* walk, winplat::FileId* id);

// True when `program` names a file written into one of `folders` and, reached by its path now
// with no link on the way, that folder and that file are the very ones made and written.
bool isAsUnpacked(const std::wstring& program, const std::vector<UnpackedFolder>& folders);

}  // namespace quenford
