// The macOS version (machine.conf "os_version", "10.15.7"; "11.2" means 11.2.0).
#pragma once

namespace macplat {

// Stores the three numbers and returns true. Returns false, with zeros stored, when the
// version is empty or not two or three dot-separated numbers, when the image plays no Mac,
// or when an argument is null.
[[nodiscard]] bool systemVersion(int* major, int* minor, int* bugfix);

}  // namespace macplat
