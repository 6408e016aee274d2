#include <optional>
#include <string>

#include "platform/mac/Bundle.h"
#include "utils/FileUtils.h"

namespace VESKUtils {

bool FileUtils::GetBundleExecutablePath(const std::string& bundlePath, std::string& out) {
  const std::optional<macplat::Bundle> bundle = macplat::Bundle::at(bundlePath);
  if (!bundle) return false;
  const std::string executable = bundle->executablePath();
  // The platform names no executable that is not there.
  if (executable.empty() || !PathExists(executable)) return false;
  out = executable;
  return true;
}

}  // namespace VESKUtils
