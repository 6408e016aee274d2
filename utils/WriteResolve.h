// How the utility library resolves a path it writes to or deletes from. It runs as root and
// its paths may lie in folders that users can write (their homes, "/Library/Application
// Support"), so a link there must never redirect a write or a deletion. Links directly in "/"
// ("/tmp", "/etc" and "/var" of the target machine) can only have been made by root and are
// followed; a link anywhere below the path's first component is refused.
#pragma once

#include <string_view>

#include "platform/image/MachineFs.h"

namespace VESKUtils {

machine::Resolve writeResolve(std::string_view path);
// For an operation on two paths (a rename): the links directly in "/" are followed only when
// both paths start in the same top folder; otherwise no link is followed at all.
machine::Resolve writeResolve(std::string_view first, std::string_view second);

}  // namespace VESKUtils
