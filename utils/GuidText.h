// A random (version 4) GUID as text, shared by the POSIX and Windows builds of the utility
// library: 36 upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by hyphens.
#pragma once

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace veskutils_text {

// Random bytes from the kernel's urandom source. The C library's rand() is no source for
// identifiers: the logging core seeds it with the time.
inline bool randomBytes(std::uint8_t* bytes, size_t count) {
  size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::getrandom(bytes + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  return true;
}

// False, `out` alone, only when the random source fails.
inline bool randomGuidText(std::string& out) {
  std::uint8_t bytes[16];
  if (!randomBytes(bytes, sizeof bytes)) return false;
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  out = text;
  return true;
}

}  // namespace veskutils_text
