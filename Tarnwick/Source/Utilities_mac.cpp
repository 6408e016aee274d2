/*
 * Supplies the macOS hosts folder, and a check that a path is a regular file, examined without
 * following a link below the folder.
 */
#include "Tarnwick/Source/Header/HostFileResult.h"
#include "Tarnwick/Source/Header/Utilities.h"

#include <sys/stat.h>

#include "platform/image/MachineFs.h"

const machine::Os kLibraryMachineOs = machine::Os::MacOS;

int getHostDirectoryPath(std::string& folder) {
  folder = "//private//etc//";
  return HostFileResult_Success;
}

bool isPlainFileInFolder(const std::string& path, const std::string& folder) {
  struct stat info {};
  return machine::lstat(path, &info, machine::noFollow(folder)) == 0 && S_ISREG(info.st_mode);
}
