// Attaching and detaching disk images through the platform's disk-image utility, with the
// process runner passed in so that tests can answer each of the utility's commands.
// Internal to the utility library; FileUtils::MountDmgAtPath and UnmountDmgAtPath run them
// with macplat::runProcess.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mac/Processes.h"

namespace VESKUtils {

using ProcessRunner = std::function<macplat::ProcessResult(std::string_view executable,
                                                           const std::vector<std::string>& arguments)>;

inline constexpr const char* kDiskImageTool = "/usr/bin/hdiutil";

// As FileUtils::MountDmgAtPath.
bool mountDiskImage(const ProcessRunner& run, const std::string& imagePath,
                    const std::string& mountPoint, std::string& mountedAt, bool& mountedHere,
                    void* logger);
// As FileUtils::UnmountDmgAtPath.
bool unmountDiskImage(const ProcessRunner& run, const std::string& mountPoint, void* logger);

}  // namespace VESKUtils
