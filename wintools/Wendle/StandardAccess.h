// The access list Wendle puts on the plug-in folders and class keys it repairs.
#pragma once

#include <vector>

#include "platform/win/Security.h"

namespace wendle {

// The entries, each set-access with inheritance to sub-containers and objects.
[[nodiscard]] const std::vector<winplat::ExplicitAccess>& standardAccessEntries();
// Owner and group of every file and folder "fol" repairs.
[[nodiscard]] const char* standardOwner();

}  // namespace wendle
