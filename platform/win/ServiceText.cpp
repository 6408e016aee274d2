/*
 * Converts between the UTF-8 text of the stores and wide strings holding one code point per
 * wchar_t, replacing what either side cannot carry with U+FFFD, and counts the UTF-16 units a wide
 * string would take.
 */
#include "platform/win/ServiceText.h"

#include <algorithm>
#include <cstdint>

namespace winplat::detail {

std::wstring toWide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  size_t index = 0;
  while (index < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[index]);
    int length = 0;
    char32_t point = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      out.push_back(static_cast<wchar_t>(lead));
      ++index;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      // The lead byte fixes the sequence length, its payload bits and the smallest code point that
      // length may encode; a stray continuation byte or a 0xF8+ lead leaves length 0 and so is
      // invalid.
      length = 2, point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, point = lead & 0x07, minimum = 0x10000;
    }
    // Counts the bytes consumed so far, including the lead, so a sequence cut short skips exactly
    // what it read: "\xE2\x82" followed by "A" yields one U+FFFD and then "A".
    int taken = 1;
    bool valid = length != 0;
    for (; valid && taken < length; ++taken) {
      if (index + taken >= utf8.size()) {
        valid = false;
        break;
      }
      const auto next = static_cast<unsigned char>(utf8[index + taken]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      point = (point << 6) | (next & 0x3F);
    }
    // Rejects overlong forms ("\xC0\x80" decodes to 0, below the minimum 0x80), values past
    // U+10FFFF and surrogate halves.
    if (valid && (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))) {
      valid = false;
    }
    out.push_back(valid ? static_cast<wchar_t>(point) : L'\xFFFD');
    index += valid ? length : std::max(taken, 1);
  }
  return out;
}

std::string toUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t character : wide) {
    auto point = static_cast<char32_t>(character);
    if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) point = 0xFFFD;
    if (point < 0x80) {
      out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (point >> 6)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (point >> 12)));
      out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (point >> 18)));
      out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
  }
  return out;
}

std::size_t utf16Length(std::wstring_view wide) {
  std::size_t units = 0;
  // Code points above U+FFFF need a surrogate pair: U+1F600 counts 2.
  for (wchar_t character : wide) units += static_cast<std::uint32_t>(character) > 0xFFFF ? 2 : 1;
  return units;
}

}  // namespace winplat::detail
