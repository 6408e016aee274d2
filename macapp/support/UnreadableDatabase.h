// Installer databases that exist but that SQLite cannot read (not a database, damaged, cut
// short). Such a database is an error of the run: it is logged with SQLite's own text, kept as
// it is, and nothing is concluded from it.
//
// Main thread only, like the engines that use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace krvt {

// The machine path of an installer database of the maker's folder: "[KorvoCommon]" joined with
// "vorn" and `fileName` ("vorn.db", "pdb.db", "Media_db.db", "ztnuv.db"); "" when the maker's
// folder cannot be found.
std::string installerDatabasePath(std::string_view fileName);

// When the database file at the machine path `path` exists but SQLite cannot read it, logs
// "ERROR: The database <path> cannot be read: <SQLite's text>" and returns true. A missing
// file, one that reads, or one that cannot be opened for another reason (a link, a lock) logs
// nothing here and gives false. Reads the file only; never changes or creates it.
bool reportUnreadableDatabase(std::string_view path);

// The same for the installer database `fileName` of the maker's folder.
bool reportUnreadableInstallerDatabase(std::string_view fileName);

// When `path` names one of the four installer databases and that database cannot be read:
// reports it as above and gives its path; otherwise nullopt.
std::optional<std::string> unreadableInstallerDatabaseAt(std::string_view path);

// False, after reporting each that cannot be read, when pdb.db or Media_db.db exists but
// cannot be read: whether a product of the middle generations is left is then unknown, so their
// installers' files stay.
bool middleGenerationDatabasesReadable();

}  // namespace krvt
