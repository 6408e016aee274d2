#include "Tarnwick/Source/Header/RevertHostFile.h"

#include <string>

#include "Tarnwick/Source/Header/HostFileAccess.h"
#include "Tarnwick/Source/Header/HostFileResult.h"
#include "Tarnwick/Source/Header/LoggingService.h"
#include "Tarnwick/Source/Header/Utilities.h"

int RevertHostFile::performWorkflow() {
  std::string folder;
  if (const int result = getHostDirectoryPath(folder); result != HostFileResult_Success) {
    return result;
  }
  std::string backup = folder;
  std::string hosts = folder;
  if (!appendHostPath(backup, kHostBackupFileName) ||
      !appendHostPath(hosts, kHostFileName)) {
    return HostFileResult_PathJoinFailed;
  }
  if (!hostPathExists(backup)) {
    logHostFileMessage(vesk::ERROR, "host back up file does not exists");
    return HostFileResult_FileMissing;
  }
  // A folder or a link of that name is no backup this library made; moving it over the hosts
  // file would leave the machine with a folder, or a link to some other file, where its
  // resolver reads its hosts file.
  if (!isPlainFileInFolder(backup, folder) || !renameHostFile(backup, hosts)) {
    return HostFileResult_RevertFailed;
  }
  logHostFileMessage(vesk::INFO, "host file reverted to previous entry");
  return HostFileResult_Success;
}
