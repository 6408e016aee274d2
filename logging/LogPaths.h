// The user's log folder and the small path operations of the log targets.
//
// Paths are machine paths (platform/image). Every function returns true on success; on
// failure it returns false and leaves its output unchanged.
//
// The user-folder lookups switch the process's effective user (simulated, see
// platform/mac/EffectiveUser.h) to the console user for the lookup and back; call them only
// from the thread that logs and sets up targets.
#pragma once

#include <string>

namespace vesk {

// The user's log folder "<home>/Library/Logs", home being the console user's (getUserFolder).
// "<home>/Library" and then "<home>/Library/Logs" are created with mode 0700 when missing,
// owned by that user (root must not lock a user out of their own folders); an existing
// folder is fine, anything else there (a file, a link) is a failure. False when the home
// folder is not available or a creation fails.
bool getTempPath(std::string& path);

// getTempPath() that also hands out the folder up to which links on the way to the log folder
// are the system's and may be followed (machine::noFollow's trusted root): root's own home
// (macplat::isRootsOwnHome), which the Mac keeps below its link "/var"; empty, no link anywhere,
// for any other home, which a user may swap for a link after the run judged it.
bool getUserLogFolder(std::string& logFolder, std::string& trustedFolder);

// The home folder of the user at the console. When the console user is not the effective
// user, the effective user is switched to the console user for the lookup and switched back
// right after; false when either switch is refused. With no console user, or when it is the
// effective user already, the lookup runs without a switch. The console user is the one of the
// run's verdict (macplat::consoleUserVerdict); false, with nothing switched, when that verdict
// does not let a cleaner running as root work in the user's folders (a users table that does
// not tell its users apart, no home, or a home that is missing, someone else's, reached through
// a link, or a system or other user's folder).
bool getUserFolder(std::string& path);

// The home folder of the effective user, as the folder lookup of the user domain gives it.
bool getUserFolderPath(std::string& path);

// The system version's three numbers; false when the version is not known.
bool utilGetCurrentOSVersion(int& major, int& minor, int& bugFix);

// Replaces the extension of the path's last component by `extension` (adds it when there is
// none). A leading point is part of the name, not an extension marker (".log" has none).
// False for an empty path or one that ends with "/".
bool changeFileExtension(std::string& path, const std::string& extension);

// Appends `part` as a further component with exactly one "/" between. False when either is
// empty: an empty path must never turn a name into a relative path.
bool appendPath(std::string& path, const std::string& part);

// Drops the last component ("/a/b" gives "/a", "/a" gives "/"); false when there is none.
bool removeLastPathComponent(std::string& path);

// True for an existing entry that is not a folder (a final link is followed).
bool fileExistsAtPath(const std::string& path);

// True for an existing folder (a final link is followed).
bool folderExitsAtPath(const std::string& path);

// Creates the folder and its missing parents (mode 0700); true when it is a folder afterwards.
bool createDirectoryPath(const std::string& path);

// True when `name` equals its own last path component: a bare, non-empty file name.
bool isFileName(const std::string& name);

// The text after the last "/" of `path` (all of it when there is none); false when empty.
bool getFilePathBaseName(const std::string& path, std::string& name);

}  // namespace vesk
