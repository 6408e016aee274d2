// Where SQLite opens ztnuv.db: the machine path resolved through the confined image layer,
// refusing a symbolic link at the path or in any folder above it. The database is opened as
// root in a folder that users may be able to write, so a planted link must never redirect
// the open (or the creation of a missing file) elsewhere.
#pragma once

#include <optional>
#include <string>

#include "platform/image/MachineFs.h"

struct NUVDatabaseFile {
  // Holds the checked folder open while the database is in use.
  machine::ResolvedPath folder;
  // The host path to hand to SQLite, free of links so that SQLite's no-follow open accepts it.
  std::string sqlitePath;
  // Something existed at the path when it was located.
  bool existed = false;
};

// nullopt for a link at the path or above it, a path that leaves the image, no image, or an
// entry that cannot be examined.
std::optional<NUVDatabaseFile> locateNUVDatabaseFile(const std::string& machinePath);
