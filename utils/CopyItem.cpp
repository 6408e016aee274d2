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

// Copies the entry `from` itself to `to`: a file, a link as a link, or a folder made empty,
// whose names are then returned in *names for the caller to copy.
bool copyOne(const std::string& from, const std::string& to, bool followSource, const machine::Resolve& how,
             std::optional<std::vector<std::string>>* names) {
  struct stat status {};
  const int found = followSource ? machine::stat(from, &status, how) : machine::lstat(from, &status, how);
  if (found != 0) return false;
  if (S_ISREG(status.st_mode)) return machine::copyFile(from, to, false, how);
  if (S_ISLNK(status.st_mode)) {
    const std::optional<std::string> target = machine::readlink(from, how);
    return target && machine::symlink(*target, to, how) == 0;
  }
  if (!S_ISDIR(status.st_mode)) {
    errno = ENOTSUP;
    return false;
  }
  if (machine::mkdir(to, status.st_mode & 07777, how) != 0) return false;
  *names = machine::list(from, how);
  return names->has_value();
}

// Links inside a copied folder are copied as links, as the platform's copy does; they are
// never followed, so a link to "/" cannot turn a copy into a copy of the whole machine. The
// folders being copied are kept on a stack of their own, with the two paths grown and cut
// back in place: a user's folder may be nested deeper than the call stack allows.
bool copyEntry(const std::string& source, const std::string& destination, bool followSource,
               const machine::Resolve& how) {
  struct Level {
    std::vector<std::string> names;
    size_t next;
    size_t fromLength;
    size_t toLength;
  };
  std::string from = source;
  std::string to = destination;
  std::vector<Level> levels;
  std::optional<std::vector<std::string>> names;
  if (!copyOne(from, to, followSource, how, &names)) return false;
  if (names) levels.push_back(Level{std::move(*names), 0, from.size(), to.size()});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.names.size()) {
      levels.pop_back();
      continue;
    }
    const std::string name = std::move(level.names[level.next++]);
    from.resize(level.fromLength);
    to.resize(level.toLength);
    from = machine::joinPath(from, name);
    to = machine::joinPath(to, name);
    names.reset();
    if (!copyOne(from, to, false, how, &names)) return false;
    if (names) levels.push_back(Level{std::move(*names), 0, from.size(), to.size()});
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
