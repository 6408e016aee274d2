// Where SQLite opens ztnuv.db. The database is opened as root in a folder that users
// may be able to write, so a planted symbolic link must never redirect the open, the creation
// of a missing file, or the journal that SQLite creates beside the file at every write.
//
// The machine path is resolved through the confined image layer, which refuses a link at the
// path or in any folder above it and holds the checked folder open. SQLite is given the
// folder's descriptor path ("/proc/self/fd/<n>/ztnuv.db") by machine::openSqliteDatabase,
// which the image layer's SQLite file system keeps as it is (MachineFs.h), so the database and
// its journal stay in the checked folder even when a folder on the way is swapped for a link
// later. SQLite opens the last component with O_NOFOLLOW, so a link planted at the database
// path after the check is refused too.
//
// Thread safety: may be called from any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/image/MachineFs.h"

struct NUVDatabaseFile {
  // The checked folder and the file name, to be handed to machine::openSqliteDatabase.
  machine::ResolvedPath location;
  // Something existed at the path when it was located.
  bool existed = false;
};

// nullopt for a link at the path or above it, a path that leaves the image, no image, or an
// entry that cannot be examined.
[[nodiscard]] std::optional<NUVDatabaseFile> locateNUVDatabaseFile(const std::string& machinePath);
