/*
 * Copies the collection database file vorn.db from the database folder into a backup folder under
 * the database root, creating that folder when it is absent. vornBackup runs the copy through
 * vorniGuarded and returns its status code.
 */
#include <string>

#include "installdb/vorni/VorniFiles.h"
#include "installdb/vorni/VorniSession.h"
#include "installdb/vorni/VorniSessionAccess.h"

namespace {

[[nodiscard]] int backUpCollectionDatabase() {
  std::string root;
  std::string databaseFolder;
  std::string source;
  std::string backupFolder;
  std::string target;
  if (!vorniDbPath(root) || !vorniDatabaseFolder(databaseFolder) ||
      !vorniPathAppend(databaseFolder, "vorn.db", source) || !vorniFileExists(source) ||
      !vorniPathAppend(root, "backup", backupFolder) ||
      !vorniPathAppend(backupFolder, "vorn.db", target)) {
    return kVorniNotFound;
  }
  // The copy is tried whatever creating the folder returned. A failed copy reports an I/O error;
  // otherwise the folder's status is the result.
  const int folderStatus = vorniDirectoryExists(backupFolder) ? kVorniOK : vorniCreateDirectory(backupFolder);
  if (!vorniCopyDatabaseFile(source, target)) return kVorniIOError;
  return folderStatus;
}

}  // namespace

extern "C" int vornBackup() {
  return vorniGuarded([]() -> int { return backUpCollectionDatabase(); });
}
