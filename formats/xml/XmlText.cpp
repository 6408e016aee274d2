/*
 * Decodes XML character data by copying the text between references and replacing each '&name;'
 * reference. The five predefined entities become their character, and decimal or hex character
 * references become UTF-8 once they pass the XML character check. decodeXmlText scans for '&' and
 * hands the name up to the next ';' to decodeReference. The first reference that cannot be decoded
 * fails the whole text.
 */
#include "formats/xml/XmlText.h"

#include <charconv>
#include <cstdint>

namespace formats {
namespace {

// Picks one to four bytes by range; e.g. 0x263A is below 0x10000, so it becomes E2 98 BA. Its only
// caller passes code points that isXmlCharacter accepted, so the last branch stays below 0x110000.
void appendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += char(codePoint);
  } else if (codePoint < 0x800) {
    out += char(0xC0 | (codePoint >> 6));
    out += char(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += char(0xE0 | (codePoint >> 12));
    out += char(0x80 | ((codePoint >> 6) & 0x3F));
    out += char(0x80 | (codePoint & 0x3F));
  } else {
    out += char(0xF0 | (codePoint >> 18));
    out += char(0x80 | ((codePoint >> 12) & 0x3F));
    out += char(0x80 | ((codePoint >> 6) & 0x3F));
    out += char(0x80 | (codePoint & 0x3F));
  }
}

// The characters XML allows in a document.
bool isXmlCharacter(std::uint32_t codePoint) {
  if (codePoint == 0x9 || codePoint == 0xA || codePoint == 0xD) return true;
  if (codePoint < 0x20) return false;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
  return codePoint != 0xFFFE && codePoint != 0xFFFF && codePoint <= 0x10FFFF;
}

struct PredefinedEntity {
  std::string_view name;
  char character;
};

constexpr PredefinedEntity kPredefinedEntities[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};

// Decodes the reference name between '&' and ';' into `out`.
bool decodeReference(std::string_view name, std::string& out) {
  for (const PredefinedEntity& entity : kPredefinedEntities) {
    if (name == entity.name) {
      out += entity.character;
      return true;
    }
  }
  // Any other name must be '#' plus at least one character; a name such as 'x' is an undeclared
  // entity and is refused.
  if (name.size() < 2 || name[0] != '#') return false;

  std::string_view digits = name.substr(1);
  int base = 10;
  // Only a lowercase 'x' selects base 16; what follows it is the digit string.
  if (digits[0] == 'x') {
    digits.remove_prefix(1);
    base = 16;
  }
  // A sign is refused up front, so '&#-1;' and '&#+65;' fail here, as do '&#;' and '&#x;' with no
  // digits.
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return false;
  std::uint32_t codePoint = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), codePoint, base);
  // Values past 32 bits and trailing non-digits both fail, e.g. '&#99999999999;' or '&#xZZ;'.
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  if (!isXmlCharacter(codePoint)) return false;
  appendUtf8(out, codePoint);
  return true;
}

}  // namespace

std::optional<std::string> decodeXmlText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t position = 0;
  while (position < raw.size()) {
    const std::size_t ampersand = raw.find('&', position);
    // When no '&' remains, ampersand is npos and substr takes the rest of the text.
    out.append(raw.substr(position, ampersand - position));
    if (ampersand == std::string_view::npos) break;
    const std::size_t semicolon = raw.find(';', ampersand);
    // An '&' with no later ';' is malformed, as in 'A & B' or '&amp'.
    if (semicolon == std::string_view::npos) return std::nullopt;
    if (!decodeReference(raw.substr(ampersand + 1, semicolon - ampersand - 1), out)) {
      return std::nullopt;
    }
    position = semicolon + 1;
  }
  return out;
}

}  // namespace formats
