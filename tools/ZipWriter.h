// Writing zip archives with minizip, for the launcher's package build step, its tests (which
// need hostile entry names that an archiver would refuse) and its benchmarks.
//
// Thread safety: pure functions; each call writes its own file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zipwriter {

struct ZipMember {
  std::string name;   // stored exactly as given, separators included
  std::string bytes;
  // DOS date in the high 16 bits, time in the low 16; 0 stands for 1980-01-01 00:00.
  uint32_t dosDateTime = 0;
  bool deflate = true;  // else stored
  int level = 6;        // deflate level, 1 to 9
};

// Writes the archive to `hostPath` through a temporary file beside it, renamed over it when
// whole. On failure returns false with the reason in *error and leaves `hostPath` untouched.
bool writeZip(const std::string& hostPath, const std::vector<ZipMember>& members, std::string* error);

// The archive's bytes (written to a temporary host file and read back); throws
// std::runtime_error on failure.
std::string zipBytes(const std::vector<ZipMember>& members);

}  // namespace zipwriter
