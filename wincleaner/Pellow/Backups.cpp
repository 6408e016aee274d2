#include "wincleaner/Pellow/Backups.h"

#include <cstdio>
#include <initializer_list>
#include <memory>

#include "platform/win/Environment.h"
#include "platform/win/Files.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "wincleaner/Pellow/ConsoleLog.h"
#include "wincleaner/Pellow/Databases.h"
#include "wincleaner/Pellow/Messages.h"
#include "wincleaner/Pellow/Processes.h"

namespace pellow {
namespace {

std::wstring wide(const std::string& text) { return winplat::utf8ToWide(text); }

std::string korvoFolder() {
  const std::optional<std::wstring> common = winplat::environmentValue(L"CommonProgramFiles");
  return winplat::wideToUtf8(common.value_or(L"")) + "\\Korvo";
}

bool isFolder(const std::string& path) {
  uint32_t attributes = 0;
  return winplat::getAttributes(wide(path), &attributes) == 0 &&
         (attributes & winplat::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes `folder` when it is not one yet; true when this call made it.
bool makeFolder(RunState& state, const std::string& folder) {
  const int status = winplat::createDirectoryTree(wide(folder));
  if (status == winplat::ERROR_SUCCESS) return true;
  if (status != winplat::ERROR_ALREADY_EXISTS || !isFolder(folder)) {
    state.log.write("Exception : cannot create the folder " + folder + " (Windows error " + std::to_string(status) + ")",
                    Kind::Warning);
  }
  return false;
}

// Copies each of `names` that exists in the database folder into `folder`. Returns false when
// a copy of an existing database is missing or differs from it in size.
bool copyDatabases(RunState& state, const std::string& folder, std::initializer_list<const char*> names,
                   std::vector<std::string>* copies) {
  bool complete = true;
  for (const char* name : names) {
    const std::string source = databaseFolder() + "\\" + name;
    const std::optional<uint64_t> sourceSize = fileSizeAt(source);
    if (!sourceSize) continue;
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

void deleteCopies(const std::string& folder, bool madeFolder, const std::vector<std::string>& copies) {
  for (const std::string& copy : copies) winplat::deleteFile(wide(copy));
  if (madeFolder) winplat::removeDirectory(wide(folder));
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
  if (winplat::FileHandle::open(wide(windowsPath), winplat::GENERIC_READ,
                                winplat::FILE_SHARE_READ | winplat::FILE_SHARE_WRITE | winplat::FILE_SHARE_DELETE,
                                winplat::Disposition::OpenExisting, 0, &file) != 0) {
    return std::nullopt;
  }
  uint64_t size = 0;
  if (file->size(&size) != 0) return std::nullopt;
  return size;
}

std::string takeDbBackups(RunState& state, bool* complete) {
  const std::string folder = runBackupFolder();
  makeFolder(state, folder);
  std::vector<std::string> copies;
  const bool allCopied = copyDatabases(state, folder, {"pdb.db", "Media_db.db", "vorn.db", "ztnuv.db"}, &copies);
  if (complete != nullptr) *complete = allCopied;
  return folder;
}

MiddleBackup beginMiddleBackup(RunState& state) {
  MiddleBackup backup;
  backup.folder = runBackupFolder();
  backup.madeFolder = makeFolder(state, backup.folder);
  if (!copyDatabases(state, backup.folder, {"pdb.db", "Media_db.db", "ztnuv.db"}, &backup.copies)) {
    message(state, lookup(state, Msg::INFO_BACKUP_FAILED), true);
  }
  return backup;
}

void endMiddleBackup(RunState& state, const MiddleBackup& backup) {
  if (!state.gProductDeleted && isFolder(backup.folder)) {
    deleteCopies(backup.folder, backup.madeFolder, backup.copies);
    state.log.write("Action : Deleting the " + backup.folder + " folder as there is no product deleted.");
  } else {
    state.log.write("Action : Created the " + backup.folder + " folder as backup of PDB and MediaDB for this session.");
  }
}

OldestBackup beginOldestBackup(RunState& state) {
  OldestBackup backup;
  backup.folder = runBackupFolder();
  backup.madeFolder = makeFolder(state, backup.folder);
  backup.complete = copyDatabases(state, backup.folder, {"vorn.db"}, &backup.copies);
  if (!backup.complete) message(state, lookup(state, Msg::INFO_BACKUP_FAILED), true);
  return backup;
}

void endOldestBackup(RunState& state, const OldestBackup& backup) {
  if (!state.gProductDeleted) {
    deleteCopies(backup.folder, backup.madeFolder, backup.copies);
    state.log.write("Action : No backup folder is created as there is no product deleted.");
    return;
  }
  // The run's folder already holds the state before the menu; the standing copy follows the
  // database to its state after it. A Clean All removes vorn.db and the standing folder with
  // the generation's installer files, and then there is nothing left to follow.
  if (fileSizeAt(databaseFolder() + "\\vorn.db")) {
    const std::string standing = standingBackupFolder();
    makeFolder(state, standing);
    std::vector<std::string> copies;
    if (!copyDatabases(state, standing, {"vorn.db"}, &copies)) {
      message(state, lookup(state, Msg::INFO_BACKUP_FAILED), true);
    }
  }
  if (backup.complete) state.log.write("Action : Created the " + backup.folder + " folder as backup of vorn.");
}

}  // namespace pellow
