/*
 * Wraps the platform folder lookup and the main bundle so each answer is an optional path; a
 * failed lookup or missing base stays nullopt through withSuffix and storeFolder instead of
 * becoming a path. runningProgram picks the bundle's executable only when it lies directly in the
 * bundle folder.
 */
#include "utils/FolderLookup.h"

#include <libgen.h>

#include <vector>

#include "platform/mac/Bundle.h"
#include "platform/mac/RunningProgram.h"
#include "utils/FileUtils.h"

namespace VESKUtils {

std::optional<std::string> wellKnownFolder(short domain, macplat::OSType kind) {
  std::string path;
  if (macplat::findFolder(domain, kind, true, &path) != macplat::kNoErr) return std::nullopt;
  return path;
}

std::optional<std::string> localFolder(macplat::OSType kind) {
  return wellKnownFolder(macplat::kLocalDomain, kind);
}

std::optional<std::string> withSuffix(const std::optional<std::string>& base, const char* suffix) {
  if (!base) return std::nullopt;
  return *base + suffix;
}

bool storeFolder(const std::optional<std::string>& folder, std::string& out) {
  if (!folder) return false;
  out = *folder;
  return true;
}

std::string parentOf(const std::string& path) {
  // dirname may write into its argument, so it gets a null-terminated copy; its result is copied
  // into the returned string before the buffer is freed.
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  return ::dirname(buffer.data());
}

std::optional<std::string> runningProgram() {
  const std::optional<macplat::Bundle> bundle = macplat::Bundle::main();
  if (!bundle) {
    // Outside any bundle the platform's main bundle is the executable's own folder, so the
    // executable itself stands for the program.
    return macplat::runningExecutablePath();
  }
  std::string executable = bundle->executablePath();
  std::string bundlePath = bundle->bundlePath();
  FileUtils::ConvertPathToOSPath(executable);
  FileUtils::ConvertPathToOSPath(bundlePath);
  // For executable "/A.app/Contents/MacOS/A" the parent differs from "/A.app", so the bundle is
  // returned.
  if (!executable.empty() && parentOf(executable) == bundlePath) return executable;
  return bundlePath;
}

std::optional<std::string> runningProgramFolder() {
  const std::optional<std::string> program = runningProgram();
  if (!program) return std::nullopt;
  return parentOf(*program);
}

}  // namespace VESKUtils
