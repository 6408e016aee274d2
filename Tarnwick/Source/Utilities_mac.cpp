#include "Tarnwick/Source/Header/HostFileResult.h"
#include "Tarnwick/Source/Header/Utilities.h"

int getHostDirectoryPath(std::string& folder) {
  folder = "//private//etc//";
  return HostFileResult_Success;
}
