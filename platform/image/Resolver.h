// Component-by-component resolution of machine paths. Internal to the image layer.
#pragma once

#include <optional>
#include <string_view>

#include "platform/image/MachineFs.h"
#include "platform/image/MachinePath.h"

namespace machine {

// resolve(), naming `operation` in lastError() on failure. When `parsed` is not null it
// receives the lexical form of `path`.
std::optional<ResolvedPath> resolveFor(std::string_view operation, std::string_view path,
                                       const Resolve& how, bool followLast,
                                       MachinePath* parsed = nullptr);

}  // namespace machine
