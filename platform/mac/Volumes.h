// Volumes: the mount point of a path and a volume's name. The image's mount table is the
// list "[volumes] <mount point> = <name>" of machine.conf; "/" is always mounted and its
// name is "Macintosh HD".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace macplat {

// The longest mount point that is a prefix of the machine path.
std::string mountPointOf(std::string_view machinePath);
std::optional<std::string> volumeName(std::string_view mountPoint);

}  // namespace macplat
