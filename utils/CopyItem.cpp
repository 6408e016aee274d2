// Copying a file, or a folder with everything in it.
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "logging/LogLevel.h"
#include "platform/image/MachineFs.h"
#include "utils/FileUtils.h"
#include "utils/FolderLookup.h"
#include "utils/UtilsLog.h"
#include "utils/WriteResolve.h"

namespace VESKUtils {
namespace {

constexpr const char* kCategory = "FileUtils";

// Links inside a copied folder are copied as links, as the platform's copy does; they are
// never followed, so a link to "/" cannot turn a copy into a copy of the whole machine.
bool copyEntry(const std::string& source, const std::string& destination, bool followSource,
               const machine::Resolve& how) {
  struct stat status {};
  const int found = followSource ? machine::stat(source, &status, how)
                                 : machine::lstat(source, &status, how);
  if (found != 0) return false;
  if (S_ISREG(status.st_mode)) return machine::copyFile(source, destination, false, how);
  if (S_ISLNK(status.st_mode)) {
    const std::optional<std::string> target = machine::readlink(source, how);
    return target && machine::symlink(*target, destination, how) == 0;
  }
  if (!S_ISDIR(status.st_mode)) {
    errno = ENOTSUP;
    return false;
  }
  if (machine::mkdir(destination, status.st_mode & 07777, how) != 0) return false;
  const std::optional<std::vector<std::string>> entries = machine::list(source, how);
  if (!entries) return false;
  for (const std::string& name : *entries) {
    if (!copyEntry(machine::joinPath(source, name), machine::joinPath(destination, name), false,
                   how)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool FileUtils::CopyFileFromSourceToDestination(const std::string& source,
                                                const std::string& destination, bool overwrite,
                                                bool, bool, void* logger) {
  if (overwrite) {
    struct stat status {};
    if (machine::stat(source, &status) == 0 && S_ISREG(status.st_mode) &&
        !DeleteFileAtPath(destination, false, logger)) {
      logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, "",
                        "Unable to delete destination file '%s'.", destination.c_str());
      return false;
    }
  }
  // Its result is not needed: a folder that could not be made fails the copy below, which
  // says so.
  CreateDirectoryAtPath(parentOf(destination), false, logger);
  if (!copyEntry(source, destination, true, writeResolve(source, destination))) {
    logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, "",
                      "Error Failed to copy src file '%s' to dst file '%s'.", source.c_str(),
                      destination.c_str());
    return false;
  }
  return true;
}

}  // namespace VESKUtils
