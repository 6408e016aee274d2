// Copies of the installer databases that a run takes before it removes anything: the only way
// back when a removal went wrong.
//
// Every copy is checked: a copy of a database that exists must exist afterwards with the
// source's size. A copy that is missing or short is logged as an error, and the caller learns
// of it, so that a silent road removes nothing without its backup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {

// "backup" followed by the local time as "%Y%m%dT%H%M%S", in the maker's folder that holds the
// installer databases' folder (databaseFolder(): the machine's common program-files folder
// and "Korvo"). The backups make a new folder each: this name, or when it is taken "<name>-1",
// "<name>-2", ..., so that no run overwrites or deletes the copies of another.
std::string runBackupFolder();
// "backup" in the same folder, which holds the standing copy of vorn.db.
std::string standingBackupFolder();

// The size of the regular file at a Windows path; nullopt when there is none.
std::optional<uint64_t> fileSizeAt(const std::string& windowsPath);

// Makes a new backup folder and copies pdb.db, Media_db.db, vorn.db and ztnuv.db into it,
// each that exists, logging "Executed the command : <copy command>" after each good copy and
// the error "Failure to execute the command : <copy command>" for each copy that is missing or
// differs in size. Returns the folder ("" when none could be made, and then an existing
// database counts as not copied); *complete (when given) tells whether every existing database
// was copied.
std::string takeDbBackups(RunState& state, bool* complete = nullptr);

// The backup around the middle-generation product menu: pdb.db, Media_db.db and ztnuv.db
// copied into a folder of the menu's own before the menu; after it, the copies and the folder
// are deleted again when the menu deleted no product (gProductDeleted), kept otherwise.
// `folder` is "" when none could be made. A copy or folder that cannot be deleted stays, with
// the warning "Exception : cannot delete <path> (Windows error <status>)"; so in the oldest
// generation's backup below.
struct MiddleBackup {
  std::string folder;
  std::vector<std::string> copies;
};
MiddleBackup beginMiddleBackup(RunState& state);
void endMiddleBackup(RunState& state, const MiddleBackup& backup);

// The backup around the oldest-generation product menu: vorn.db copied into a folder of the
// menu's own before the menu can remove anything; after it, when a product was deleted, the
// standing copy "backup\vorn.db" is brought up to the database's new state (when the database
// is still there); when none was deleted, the menu's copy and folder are deleted again.
struct OldestBackup {
  std::string folder;
  std::vector<std::string> copies;
  bool complete = false;
};
OldestBackup beginOldestBackup(RunState& state);
void endOldestBackup(RunState& state, const OldestBackup& backup);

}  // namespace pellow
