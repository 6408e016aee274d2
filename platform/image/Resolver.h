// Resolution of machine paths below the image root. Internal to the image layer.
#pragma once

#include <optional>
#include <string_view>

#include "platform/image/MachineFs.h"
#include "platform/image/MachinePath.h"

namespace machine {

// resolve(), naming `operation` in lastError() on failure. When `parsed` is not null it
// receives the lexical form of `path`.
[[nodiscard]] std::optional<ResolvedPath> resolveFor(std::string_view operation, std::string_view path,
                                                     const Resolve& how, bool followLast,
                                                     MachinePath* parsed = nullptr);

// Whether paths are resolved by the kernel in one call (openat2) where it can, with the
// component walk for the rest; on by default. Tests turn it off to run the walk alone.
void useKernelResolution(bool use);

}  // namespace machine
