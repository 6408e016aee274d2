// The checks that the file operations make against injected faults and the locked files of
// machine.conf. Internal to the image layer.
#pragma once

#include "platform/image/MachinePath.h"

namespace machine {

// The errno a removal (or rename) of `path` must fail with, or 0.
[[nodiscard]] int removalFault(const MachinePath& path);
// The errno a write or creation at `path` must fail with, or 0.
[[nodiscard]] int writeFault(const MachinePath& path);
// Runs the action of afterListing() registered for the folder `path`, if any.
void listedFolder(const MachinePath& path);

}  // namespace machine
