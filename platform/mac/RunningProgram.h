// The running program's executable as a machine path (the platform's "executable path" of
// the process): the kernel's /proc/self/exe mapped into the image. A program that runs from
// outside the image (a build tree, a test) has no machine path.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace macplat {

// The machine path of the running executable, or nullopt when it lies outside the image
// (or no image is set).
[[nodiscard]] std::optional<std::string> runningExecutablePath();

// The machine path of an absolute host path that lies inside the image, compared after the
// image root's links are resolved as the kernel resolves them in /proc/self/exe; nullopt
// when it lies outside (or no image is set). The image root itself is "/".
[[nodiscard]] std::optional<std::string> machinePathOfHostPath(std::string_view hostPath);

}  // namespace macplat
