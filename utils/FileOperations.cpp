// Renaming, deleting and writing files and folders.
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "logging/LogLevel.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "utils/FileUtils.h"
#include "utils/UtilsLog.h"
#include "utils/WriteResolve.h"

namespace VESKUtils {
namespace {

constexpr const char* kCategory = "FileUtils";

}  // namespace

bool FileUtils::RenamePathToPath(const std::string& source, const std::string& destination, bool,
                                 void* logger) {
  // writeResolve covers both paths, so a link planted in either folder does not redirect the
  // rename.
  if (machine::rename(source, destination, writeResolve(source, destination)) == 0) return true;
  // errno is copied at once because the logging calls below may overwrite it.
  const int error = errno;
  logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, "",
                    "Failed to rename Error code (%d:%s) the directory from %s to %s.", error,
                    machine::describeError(error).c_str(), source.c_str(), destination.c_str());
  return false;
}

bool FileUtils::DeleteDirectoryAtPath(const std::string& path, const std::string&,
                                      bool evenWhenNotEmpty, bool, void* logger) {
  if (path.empty()) return false;
  const machine::Resolve how = writeResolve(path);
  // A folder that cannot be listed is not refused here; the removal below decides. Only a listing
  // with at least one entry stops a delete that was not asked to clear contents.
  if (!evenWhenNotEmpty) {
    const std::optional<std::vector<std::string>> entries = machine::list(path, how);
    if (entries && !entries->empty()) return false;
  }
  int error = 0;
  // errno is cleared so that when lexists reports "missing" without setting it, ENOENT is logged.
  // An already absent path therefore fails here with a warning.
  errno = 0;
  if (!machine::lexists(path, how)) {
    error = errno != 0 ? errno : ENOENT;
  } else if (!machine::removeTree(path, how)) {
    error = errno;
  }
  if (error == 0) return true;
  logGenericMessage(asLogger(logger), vesk::WARN, kCategory, "", "Failed to remove file. Error: %s",
                    machine::describeError(error).c_str());
  return false;
}

bool FileUtils::DeleteFileAtPath(const std::string& path, bool, void*) {
  return machine::removeTree(path, writeResolve(path));
}

bool FileUtils::CreateFileWithContentAtPath(const std::string& path, const std::string& content,
                                            void* logger) {
  if (path.empty()) return false;
  // The platform's default mode for a new file (0666 less the usual umask): the hosts file,
  // which is deleted and then written again through here, must stay readable by every user.
  constexpr mode_t kNewFileMode = 0644;
  // The mode applies only to a newly created file. The same resolve rules keep planted links from
  // redirecting the temporary file or the rename.
  if (machine::writeFileAtomic(path, content, kNewFileMode, writeResolve(path))) return true;
  logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, "", "Failed to write the file %s: %s",
                    path.c_str(), machine::lastError().c_str());
  return false;
}

// The path is ignored.
bool FileUtils::FlushFileBuffers(const std::string&) { return true; }

}  // namespace VESKUtils
