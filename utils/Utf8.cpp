/*
 * Checks that a byte sequence is well-formed UTF-8 by walking it one sequence at a time. ASCII
 * bytes pass alone; any other lead byte fixes the sequence length, and its continuation bytes are
 * folded into a code point. That code point is then checked for overlong forms, surrogates and
 * values above U+10FFFF, and the first failure stops the scan.
 */
#include "utils/Utf8.h"

#include <cstdint>

namespace VESKUtils {

bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Sequence length, smallest code point it may carry (shorter forms are overlong), and the
    // payload bits of the lead byte.
    size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t codePoint = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      minimum = 0x80;
      codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      minimum = 0x800;
      codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      minimum = 0x10000;
      codePoint = lead & 0x07;
    } else {
      // A stray continuation byte (10xxxxxx) or a lead byte F8..FF fails here.
      return false;
    }
    // Written as a subtraction because i < size holds here, so it cannot wrap. A 3-byte lead in
    // the last two bytes fails as truncated.
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // C0 80 decodes to 0, below the minimum 0x80, so it is overlong and fails. F4 90 80 80 decodes
    // to 0x110000, above U+10FFFF, and also fails.
    if (codePoint < minimum || codePoint > 0x10FFFF) return false;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

}  // namespace VESKUtils
