/*
 * Counts pattern matches in the hosts file without writing, reading the joined "hosts" path in
 * count-only mode, which follows a link there.
 */
#include "Tarnwick/Source/Header/CleanUpRequired.h"

#include <string>

#include "Tarnwick/Source/Header/HostFileResult.h"
#include "Tarnwick/Source/Header/HostFileAccess.h"

int CleanUpRequired::performWorkflow() {
  std::string folder;
  if (const int result = getHostDirectoryPath(folder); result != HostFileResult_Success) {
    return result;
  }
  std::string hosts = folder;
  if (!appendHostPath(hosts, kHostFileName)) {
    return HostFileResult_PathJoinFailed;
  }
  return processHostFile(hosts, true);
}
