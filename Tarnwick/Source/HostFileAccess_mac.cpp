#include "Tarnwick/Source/Header/HostFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/image/MachineFs.h"
#include "utils/FileUtils.h"

using VESKUtils::FileUtils;

namespace {

// The folder part of a file's machine path: the hosts file is opened without following a
// link below it, so that the file read is the one that the rewrite replaces.
std::string folderHolding(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool hostPathExists(const std::string& path) { return FileUtils::PathExists(path); }

bool hostPathExists(const std::string& path, bool& isFolder) {
  return FileUtils::PathExists(path, isFolder);
}

bool appendHostPath(std::string& base, const std::string& part) {
  return FileUtils::AppendPath(base, part);
}

// machine::open refuses a named pipe (or a device) in the hosts file's place without waiting
// on it: it is no hosts file.
HostFileStream openHostFileForReading(const std::string& path, bool followLink) {
  const machine::Resolve how = followLink ? machine::follow() : machine::noFollow(folderHolding(path));
  const int descriptor = machine::open(path, O_RDONLY | O_CLOEXEC, 0, how);
  if (descriptor < 0) return nullptr;
  FILE* file = ::fdopen(descriptor, "r");
  if (file == nullptr) ::close(descriptor);
  return HostFileStream(file);
}

// The rewrite replaces whatever stands at that name: a link would be replaced by a copy of
// what it led to, and a folder, which the backup's copy would take along whole, is no hosts
// file.
const char* refusalToReplace(const std::string& path, const std::string& folder) {
  struct stat info {};
  if (machine::lstat(path, &info, machine::noFollow(folder)) != 0) {
    return "host file could not be examined; it is neither backed up nor rewritten";
  }
  if (S_ISLNK(info.st_mode)) {
    return "host file is a symbolic link; it is neither backed up nor rewritten through it";
  }
  if (!S_ISREG(info.st_mode)) return "host file is not a regular file; it is neither backed up nor rewritten";
  return nullptr;
}

bool replaceHostFile(const std::string& path, const std::string& content, void* logger) {
  return FileUtils::CreateFileWithContentAtPath(path, content, logger);
}

bool copyHostFile(const std::string& source, const std::string& destination) {
  return FileUtils::CopyFileFromSourceToDestination(source, destination, true);
}

bool renameHostFile(const std::string& source, const std::string& destination) {
  return FileUtils::RenamePathToPath(source, destination);
}
