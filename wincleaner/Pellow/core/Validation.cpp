/*
 * Tests codes byte by byte: a braced GUID by length and fixed dash offsets, a component by its
 * ends and forbidden bytes.
 */
#include "wincleaner/Pellow/core/Validation.h"

namespace pellow {

bool isBracedGuid(std::string_view code) {
  if (code.size() != 38 || code.front() != '{' || code.back() != '}') return false;
  for (size_t at = 1; at < 37; ++at) {
    const char c = code[at];
    // Offsets 9, 14, 19 and 24 are the dashes of the 8-4-4-4-12 groups after the brace at 0; every
    // other offset must be a hex digit.
    if (at == 9 || at == 14 || at == 19 || at == 24) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

bool isSingleComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  for (const char c : name) {
    // The unsigned cast lets UTF-8 bytes at 0x80 and above pass instead of reading as negative.
    if (c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace pellow
