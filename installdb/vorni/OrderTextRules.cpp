/*
 * Implements OrderTextRules for each flavour. macOS works on the database bytes as they are, while
 * Windows converts them to UTF-16 through toUtf16, which uses ICU's u_strFromUTF8 and yields
 * nullopt for text that is not valid UTF-8. held, keyLess and foldedForm each branch on flavour_
 * alone, so one object gives one flavour's answers.
 */
#include "installdb/vorni/OrderTextRules.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <optional>

namespace {

// Two passes: the first, with no buffer, only measures the UTF-16 length; the second converts into
// a string of exactly that length. Empty input returns early.
[[nodiscard]] std::optional<std::u16string> toUtf16(std::string_view utf8) {
  if (utf8.empty()) return std::u16string();
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &error);
  // Measuring without a buffer reports U_BUFFER_OVERFLOW_ERROR for any non-empty result, so only
  // other failures mean invalid input.
  if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return std::nullopt;
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  error = U_ZERO_ERROR;
  // The buffer has no room for a terminator; ICU reports that as a warning, which U_FAILURE does
  // not count, and std::u16string keeps its own.
  u_strFromUTF8(units.data(), length, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &error);
  if (U_FAILURE(error)) return std::nullopt;
  return units;
}

// Big-endian code units: comparing these bytes compares the code units.
void appendUnit(std::string& bytes, char16_t unit) {
  bytes.push_back(static_cast<char>(unit >> 8));
  bytes.push_back(static_cast<char>(unit & 0xff));
}

}  // namespace

std::string OrderTextRules::held(std::string_view databaseText) const {
  if (flavour_ == VorniFlavour::MacOS) return std::string(databaseText);
  // On Windows, text that is not valid UTF-8 is held as "".
  return toUtf16(databaseText) ? std::string(databaseText) : std::string();
}

bool OrderTextRules::keyLess(std::string_view a, std::string_view b) const {
  if (flavour_ == VorniFlavour::MacOS) return a < b;
  // Invalid texts order as the empty string.
  return toUtf16(a).value_or(std::u16string()) < toUtf16(b).value_or(std::u16string());
}

std::string OrderTextRules::foldedForm(std::string_view heldText) const {
  std::string bytes;
  if (flavour_ == VorniFlavour::MacOS) {
    for (const char byte : heldText) {
      // Only ASCII letters fold; for example, "Ab\xC3" becomes "ab\xC3".
      bytes.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte);
    }
    return bytes;
  }
  for (const char16_t unit : toUtf16(heldText).value_or(std::u16string())) {
    // Each unit becomes two big-endian bytes, so U+0100 (bytes 01 00) sorts after U+00FF (bytes 00
    // FF) just as the code units do.
    appendUnit(bytes, static_cast<char16_t>(u_tolower(unit)));
  }
  return bytes;
}
