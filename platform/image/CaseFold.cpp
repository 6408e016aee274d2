/*
 * Compares and keys names by folding each decoded UTF-8 code point to its lower-case partner.
 * next() decodes one code point at a time and tags a byte that starts no valid sequence with
 * kInvalid. compareFolded() walks two names in step through next() and foldedCodePoint(), and
 * foldedEqual() and foldedLess() both rest on it. foldedKey() runs the same decoding and folding
 * and encodes the result back into UTF-8.
 */
#include "platform/image/CaseFold.h"

#include <cstdint>

namespace machine {
namespace {

// Four bytes decode to at most 21 bits (3 + 6 + 6 + 6), so a byte tagged with this top bit differs
// from every decodable code point. Because char32_t is unsigned, it also sorts after all of them.
constexpr char32_t kInvalid = 0x80000000;

// Decodes one code point at `text[*at]` and advances; an invalid sequence yields the single
// byte tagged with kInvalid so that it never equals a valid code point.
[[nodiscard]] char32_t next(std::string_view text, size_t* at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*at);
  size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    ++*at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  }
  // A lead that starts no sequence, such as a stray continuation byte or 0xF8 and above, consumes
  // only itself. So does a sequence cut off by the end of the text.
  if (length == 0 || *at + length > text.size()) {
    ++*at;
    return kInvalid | lead;
  }
  for (size_t i = 1; i < length; ++i) {
    const unsigned char continuation = byte(*at + i);
    // A non-continuation byte ends the sequence early. Only the lead is consumed, so the next call
    // starts again at the byte after it.
    if ((continuation & 0xC0) != 0x80) {
      ++*at;
      return kInvalid | lead;
    }
    // For C3 A9 the lead gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    code = (code << 6) | (continuation & 0x3F);
  }
  *at += length;
  return code;
}

[[nodiscard]] int compareFolded(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = foldedCodePoint(next(a, &i));
    const char32_t y = foldedCodePoint(next(b, &j));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one name is a folded prefix of the other, the longer one is greater.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

char32_t foldedCodePoint(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // Capital and small alternate here with the capital on the even code point, so setting the low
  // bit gives the small one: 0x100 becomes 0x101, and 0x101 stays.
  if (c >= 0x100 && c <= 0x137 && c != 0x130) return c | 1;
  // Here the capital is odd: 0x139 becomes 0x13A, and an even code point is already small.
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  return c;
}

bool foldedEqual(std::string_view a, std::string_view b) { return compareFolded(a, b) == 0; }

std::string foldedKey(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    const char32_t decoded = next(name, &at);
    if ((decoded & kInvalid) != 0) {
      // 0xFF never appears in UTF-8, so an invalid byte keyed this way cannot equal an encoded
      // code point.
      key += '\xFF';
      key += static_cast<char>(decoded & 0xFF);
      continue;
    }
    const char32_t c = foldedCodePoint(decoded);
    if (c < 0x80) {
      key += static_cast<char>(c);
    } else if (c < 0x800) {
      key += static_cast<char>(0xC0 | (c >> 6));
      key += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      key += static_cast<char>(0xE0 | (c >> 12));
      key += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      key += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      key += static_cast<char>(0xF0 | (c >> 18));
      key += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      key += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      key += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return key;
}

bool foldedLess(std::string_view a, std::string_view b) {
  const int order = compareFolded(a, b);
  // Names equal when folded fall back to byte order, so "A" sorts before "a".
  return order != 0 ? order < 0 : a < b;
}

}  // namespace machine
