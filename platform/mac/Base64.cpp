/*
 * Decodes standard base64 with "=" padding. The two entry points filter the input differently,
 * then share decodeSymbols, which turns each group of four symbols into three bytes, fewer in a
 * padded last group.
 */
#include "platform/mac/Base64.h"

#include <cctype>
#include <cstdint>

namespace macplat {
namespace {

[[nodiscard]] int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes text of alphabet characters and padding only.
[[nodiscard]] std::optional<std::string> decodeSymbols(std::string_view symbols) {
  // Empty input decodes to an empty string.
  if (symbols.size() % 4 != 0) return std::nullopt;

  std::string bytes;
  bytes.reserve(symbols.size() / 4 * 3);
  for (std::size_t group = 0; group < symbols.size(); group += 4) {
    const std::string_view quad(symbols.data() + group, 4);
    // Padding ends the last group only: "xx==" or "xxx=".
    int padding = 0;
    // "=" anywhere else fails, since valueOf gives -1 for it. For "QQ==": bits = 16<<6|16 = 1040,
    // shifted by 12 gives 0x410000, so one byte 0x41 is output.
    if (group + 4 == symbols.size() && quad[3] == '=') padding = quad[2] == '=' ? 2 : 1;
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4 - std::size_t(padding); ++i) {
      const int value = valueOf(quad[i]);
      if (value < 0) return std::nullopt;
      bits = (bits << 6) | std::uint32_t(value);
    }
    bits <<= 6 * padding;
    bytes += char((bits >> 16) & 0xFF);
    if (padding < 2) bytes += char((bits >> 8) & 0xFF);
    if (padding < 1) bytes += char(bits & 0xFF);
  }
  return bytes;
}

}  // namespace

std::optional<std::string> decodeBase64SkippingWhiteSpace(std::string_view text) {
  std::string symbols;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) symbols += c;
  }
  return decodeSymbols(symbols);
}

std::optional<std::string> decodeBase64IgnoringUnknownCharacters(std::string_view text) {
  std::string symbols;
  for (char c : text) {
    // "=" is kept wherever it stands, so padding in the middle still fails decoding.
    if (valueOf(c) >= 0 || c == '=') symbols += c;
  }
  return decodeSymbols(symbols);
}

}  // namespace macplat
