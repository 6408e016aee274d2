/*
 * Makes a new time-stamped backup folder inside a given absolute folder. It tries the plain name,
 * then "-1", "-2" and so on, so that each backup gets a folder of its own.
 */
#include "macapp/support/BackupFolder.h"

#include <cerrno>

#include "macapp/support/AppLog.h"
#include "macapp/support/RemovalFunctions.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/path/LexicalPath.h"

namespace krvt {
namespace {

constexpr int kMaxSuffix = 999;

}  // namespace

std::optional<std::string> createBackupFolder(std::string_view folder) {
  if (!lexical::isAbsolutePath(folder)) {
    appLog("ERROR: No backup folder made: '%@' is not an absolute path", {folder});
    return std::nullopt;
  }
  const std::string base = lexical::appendPathComponent(folder, "backup" + currentTimestampString());
  // The suffixes run from 0 to 999, so there are at most 1000 attempts. Only EEXIST moves on to
  // the next name; any other mkdir error stops the loop and the failure is logged against the base
  // name.
  for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
    const std::string path = suffix == 0 ? base : base + "-" + std::to_string(suffix);
    if (machine::mkdir(path, 0755, machine::noFollow(std::string(folder))) == 0) return path;
    if (errno != EEXIST) break;
  }
  appLog("ERROR: No backup folder made at %@: %@", {base, machine::lastError()});
  return std::nullopt;
}

}  // namespace krvt
