// The macOS version (machine.conf "os_version", "10.15.7").
#pragma once

namespace macplat {

// Stores the three numbers and returns true; false when the version is not known.
bool systemVersion(int* major, int* minor, int* bugfix);

}  // namespace macplat
