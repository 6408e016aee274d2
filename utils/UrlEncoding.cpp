#include <string>

#include "utils/StringUtils.h"
#include "utils/Utf8.h"

namespace {

// Characters that stand for themselves in any part of a URL; everything else, "%" and the
// reserved delimiters included, is encoded so that the text reads back as exactly itself.
bool keptAsIs(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '*': case '\'': case '(': case ')':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool StringUtils::GetURLEncodedString(std::string& text) {
  if (!VESKUtils::isValidUtf8(text)) return false;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (keptAsIs(c)) {
      encoded.push_back(byte);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 0x0F]);
    }
  }
  text = std::move(encoded);
  return true;
}
