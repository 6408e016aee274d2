// Path and file functions of the installer data store. Paths are machine paths; every
// access goes through the machine image (platform/image) with the rules of
// vorniResolveRules(), so a symbolic link below the maker's folder is never followed: this
// code runs as root and writes in a folder that members of the admin group can write.
//
// Bodies: macOS in VorniFiles_mac.cpp, Windows in VorniFiles_win.cpp (library vorni_win),
// the snapshot copy in VorniDatabaseCopy_mac.cpp and the database folder and existence tests
// in VorniExistence.cpp for both. Thread safety:
// every function may be called from any thread.
#pragma once

#include <string>

#include "installdb/vorni/VorniFlavour.h"
#include "platform/image/MachineFs.h"

// The maker's root folder: the local domain's Application Support folder (looked up, never
// created) followed by "/Korvo". False when the lookup fails.
[[nodiscard]] bool vorniDbPath(std::string& out);

// The folder of the installer databases: vorniDbPath followed by "vorn". The one definition
// of that folder, which the store's sessions and backup, the uninstall-order tool and the
// console cleaner all take: a second way of naming it could make one read another folder than
// the other. False when the root folder cannot be found.
[[nodiscard]] bool vorniDatabaseFolder(std::string& out);

// out = a; when b is empty, done; else b's leading "/" characters are skipped, one "/" is
// added when out does not end in one (an empty a gives "/" + b), then the rest of b.
// False, with out untouched, when len(a) + len(b) > 1024.
[[nodiscard]] bool vorniPathAppend(const std::string& a, const std::string& b, std::string& out);

// The parent as dirname(3) gives it ("." for a bare name, "/" for "/"). Always true.
bool vorniPathParent(const std::string& path, std::string& out);

// lstat succeeds / gives a regular file (a link is not one) / gives a folder.
[[nodiscard]] bool vorniPathExists(const std::string& path);
[[nodiscard]] bool vorniFileExists(const std::string& path);
[[nodiscard]] bool vorniDirectoryExists(const std::string& path);

// Creates one folder with mode 0775. Needs the (simulated) effective user 0. Returns 0 (an
// existing folder counts as success); 11 when not root or on EACCES; 10 on ENAMETOOLONG;
// 4 when the path exists but is no folder, or on any other error.
[[nodiscard]] int vorniCreateDirectory(const std::string& path);

// Creates the path and its missing parents, parent first. 0 when it already is a folder; 4
// when it exists as something else or has no parent; otherwise the first failing
// vorniCreateDirectory status.
[[nodiscard]] int vorniCreatePath(const std::string& path);

// Owner and modes of the database folder `dir` and of dir + `file`, each when present:
// as root, owner 0 and group 80 (admin); folder 0755 (01777 when worldWritable), file 0644
// (0666). A link is not followed and a file that is not a regular file is left alone. Every
// change is tried; returns 0 when all were made (or nothing was there), else the first
// failure: 11 when refused (not permitted, a link), 4 otherwise. Access is best effort: the
// open functions keep the session and leave this status in the store
// (VorniDataStore::accessStatus()).
[[nodiscard]] int vorniSetDbAccess(const std::string& dir, const std::string& file, bool worldWritable);

// Copies the SQLite database `src` to `dst` as one consistent snapshot (taken under SQLite's
// read lock, so a writer cannot commit halfway through). The snapshot is taken into memory and
// written through a descriptor of our own to a new temporary file beside `dst`, which is
// renamed over it only when complete: a failed copy keeps the old `dst`, a link at `dst` is
// replaced, never written through, and SQLite never opens anything in the backup folder. The
// copy gets mode 0644. A file that SQLite cannot read as a database (not a database, damaged,
// cut short) is copied byte for byte in the same way (macOS build).
[[nodiscard]] bool vorniCopyDatabaseFile(const std::string& src, const std::string& dst);

// Nothing on macOS (the Windows build flushes the file after a commit).
void vorniFlushFileBuffers(const std::string& path);

// The flavour of the store these bodies belong to: its sessions take the schema versions of
// that target.
[[nodiscard]] VorniFlavour vorniStoreFlavour();

// How the store resolves its paths: no link is followed below the local domain's
// Application Support folder (nor anywhere when that folder cannot be looked up).
[[nodiscard]] machine::Resolve vorniResolveRules();
