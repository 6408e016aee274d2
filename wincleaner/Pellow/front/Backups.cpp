#include "wincleaner/Pellow/front/Backups.h"

#include <cstdio>
#include <initializer_list>
#include <memory>

#include "platform/win/Files.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/PathChecks.h"
#include "wincleaner/Pellow/core/Processes.h"
#include "wincleaner/Pellow/core/Strings.h"

namespace pellow {
namespace {

// The maker's folder that holds the database folder: the backups lie beside the databases they
// copy, where the installers' data store keeps its standing copy of vorn.db.
std::string korvoFolder() { return parentFolder(databaseFolder()); }

// Makes `folder` when it is not one yet; false (after a warning) when it is none afterwards.
bool ensureFolder(RunState& state, const std::string& folder) {
  const int status = winplat::createDirectoryTree(winplat::utf8ToWide(folder));
  if (status == winplat::ERROR_SUCCESS || (status == winplat::ERROR_ALREADY_EXISTS && isFolder(folder))) return true;
  state.log.write("Exception : cannot create the folder " + folder + " (Windows error " + std::to_string(status) + ")",
                  Kind::Warning);
  return false;
}

// Makes a folder of this call's own: `base`, else "<base>-1", "<base>-2", ... A folder that
// exists holds an earlier run's copies, which this run must neither overwrite nor delete.
// Returns "" (after a warning) when none could be made.
std::string makeOwnFolder(RunState& state, const std::string& base) {
  constexpr int kMaxSuffix = 999;
  if (!ensureFolder(state, korvoFolder())) return {};
  for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
    const std::string folder = suffix == 0 ? base : base + "-" + std::to_string(suffix);
    const int status = winplat::createDirectory(winplat::utf8ToWide(folder));
    if (status == winplat::ERROR_SUCCESS) return folder;
    if (status != winplat::ERROR_ALREADY_EXISTS) {
      state.log.write(
          "Exception : cannot create the folder " + folder + " (Windows error " + std::to_string(status) + ")",
          Kind::Warning);
      return {};
    }
  }
  state.log.write("Exception : every backup folder name from " + base + " on is taken", Kind::Warning);
  return {};
}

// Copies each of `names` that exists in the database folder into `folder` ("" when the run
// has no folder of its own: nothing is copied). Returns false when a copy of an existing
// database is missing or differs from it in size.
bool copyDatabases(RunState& state, const std::string& folder, std::initializer_list<const char*> names,
                   std::vector<std::string>* copies) {
  bool complete = true;
  for (const char* name : names) {
    const std::string source = databaseFolder() + "\\" + name;
    const std::optional<uint64_t> sourceSize = fileSizeAt(source);
    if (!sourceSize) continue;
    if (folder.empty()) {
      state.log.write("Failure to execute the command : " + copyCommandText(source, runBackupFolder() + "\\" + name),
                      Kind::Error);
      complete = false;
      continue;
    }
    const std::string target = folder + "\\" + name;
    std::string command;
    const int status = copyFileAsCommand(state, source, target, &command);
    const std::optional<uint64_t> copySize = fileSizeAt(target);
    if (copySize) copies->push_back(target);
    if (status == winplat::ERROR_SUCCESS && copySize == sourceSize) {
      state.log.write("Executed the command : " + command);
    } else {
      state.log.write("Failure to execute the command : " + command, Kind::Error);
      complete = false;
    }
  }
  return complete;
}

// The folder and the copies are this run's own (makeOwnFolder). What cannot be deleted stays,
// with a warning that names it.
void deleteCopies(RunState& state, const std::string& folder, const std::vector<std::string>& copies) {
  const auto warnUnlessDeleted = [&](const std::string& path, int status) {
    if (status == winplat::ERROR_SUCCESS) return;
    state.log.write("Exception : cannot delete " + path + " (Windows error " + std::to_string(status) + ")",
                    Kind::Warning);
  };
  for (const std::string& copy : copies) warnUnlessDeleted(copy, winplat::deleteFile(winplat::utf8ToWide(copy)));
  warnUnlessDeleted(folder, winplat::removeDirectory(winplat::utf8ToWide(folder)));
}

}  // namespace

std::string runBackupFolder() {
  const winplat::SystemTime now = winplat::localTime();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02d", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  return korvoFolder() + "\\backup" + stamp;
}

std::string standingBackupFolder() { return korvoFolder() + "\\backup"; }

std::optional<uint64_t> fileSizeAt(const std::string& windowsPath) {
  std::unique_ptr<winplat::FileHandle> file;
  if (winplat::FileHandle::open(winplat::utf8ToWide(windowsPath), winplat::GENERIC_READ,
                                winplat::FILE_SHARE_READ | winplat::FILE_SHARE_WRITE | winplat::FILE_SHARE_DELETE,
                                winplat::Disposition::OpenExisting, 0, &file) != 0) {
    return std::nullopt;
  }
  uint64_t size = 0;
  if (file->size(&size) != 0) return std::nullopt;
  return size;
}

std::string takeDbBackups(RunState& state, bool* complete) {
  const std::string folder = makeOwnFolder(state, runBackupFolder());
  std::vector<std::string> copies;
  const bool allCopied = copyDatabases(state, folder, {"pdb.db", "Media_db.db", "vorn.db", "ztnuv.db"}, &copies);
  if (complete != nullptr) *complete = allCopied;
  return folder;
}

MiddleBackup beginMiddleBackup(RunState& state) {
  MiddleBackup backup;
  backup.folder = makeOwnFolder(state, runBackupFolder());
  if (!copyDatabases(state, backup.folder, {"pdb.db", "Media_db.db", "ztnuv.db"}, &backup.copies)) {
    message(state, lookup(state, Msg::INFO_BACKUP_FAILED), true);
  }
  return backup;
}

void endMiddleBackup(RunState& state, const MiddleBackup& backup) {
  if (backup.folder.empty()) return;
  if (!state.gProductDeleted) {
    deleteCopies(state, backup.folder, backup.copies);
    state.log.write("Action : Deleting the " + backup.folder + " folder as there is no product deleted.");
  } else {
    state.log.write("Action : Created the " + backup.folder + " folder as backup of PDB and MediaDB for this session.");
  }
}

OldestBackup beginOldestBackup(RunState& state) {
  OldestBackup backup;
  backup.folder = makeOwnFolder(state, runBackupFolder());
  backup.complete = copyDatabases(state, backup.folder, {"vorn.db"}, &backup.copies);
  if (!backup.complete) message(state, lookup(state, Msg::INFO_BACKUP_FAILED), true);
  return backup;
}

void endOldestBackup(RunState& state, const OldestBackup& backup) {
  if (!state.gProductDeleted) {
    if (!backup.folder.empty()) deleteCopies(state, backup.folder, backup.copies);
    state.log.write("Action : No backup folder is created as there is no product deleted.");
    return;
  }
  // The run's folder already holds the state before the menu; the standing copy follows the
  // database to its state after it. A Clean All removes vorn.db and the standing folder with
  // the generation's installer files, and then there is nothing left to follow.
  if (fileSizeAt(databaseFolder() + "\\vorn.db")) {
    const std::string standing = standingBackupFolder();
    ensureFolder(state, standing);
    std::vector<std::string> copies;
    if (!copyDatabases(state, standing, {"vorn.db"}, &copies)) {
      message(state, lookup(state, Msg::INFO_BACKUP_FAILED), true);
    }
  }
  if (backup.complete) state.log.write("Action : Created the " + backup.folder + " folder as backup of vorn.");
}

}  // namespace pellow
