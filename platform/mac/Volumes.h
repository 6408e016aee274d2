// Volumes: the mount point of a path and a volume's name. The image's mount table is the
// list "[volumes] <mount point> = <name>" of machine.conf; "/" is always mounted and its
// name is "Macintosh HD" unless the table names it otherwise.
//
// Paths are compared by text after doubled separators, "." and ".." are resolved
// ("//Volumes//Data/../Data/x" lies on "/Volumes/Data"); links are not followed, and the
// path need not exist.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace macplat {

// The longest mount point that holds the machine path; empty for a relative path.
[[nodiscard]] std::string mountPointOf(std::string_view machinePath);
// The name of the volume mounted at `mountPoint`, or nullopt when nothing is mounted there.
[[nodiscard]] std::optional<std::string> volumeName(std::string_view mountPoint);

}  // namespace macplat
