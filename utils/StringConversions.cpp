// Native and UTF-8 strings (both UTF-8 on macOS) and canonical composition.
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "logging/LogLevel.h"
#include "utils/StringUtils.h"
#include "utils/UtilsLog.h"

using VESKUtils::asLogger;

namespace {

constexpr const char* kCategory = "StringUtils";

// Shared by the char* forms of NativeToUTF8 and UTF8ToNative. The bytes are copied unchanged,
// while a null pointer empties `out` as well as logging.
bool copyText(const char* text, std::string& out, void* logger) {
  if (text == nullptr) {
    logGenericMessage(asLogger(logger), vesk::WARN, kCategory, "", "No text to convert.");
    out.clear();
    return false;
  }
  out = text;
  return true;
}

// UTF-8 -> UTF-16 -> NFC -> UTF-8. ICU reports ill-formed UTF-8 (overlong forms, surrogates,
// truncated sequences) as U_INVALID_CHAR_FOUND instead of substituting it.
bool composeNfc(const std::string& text, std::string& out) {
  // ICU calls do nothing when handed a failing status, so it must start at U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  // ICU takes int32_t lengths, so a longer text is refused before any conversion.
  if (U_FAILURE(status) || text.size() > static_cast<size_t>(INT32_MAX)) return false;
  const auto length = static_cast<int32_t>(text.size());

  int32_t utf16Length = 0;
  // This preflight has a null buffer and a capacity of 0, so ICU only reports the needed length.
  // It flags that with U_BUFFER_OVERFLOW_ERROR, which is expected here and is not treated as a
  // failure.
  u_strFromUTF8(nullptr, 0, &utf16Length, text.data(), length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  // The overflow code counts as a failure, so it is cleared; otherwise the next call would return
  // at once.
  status = U_ZERO_ERROR;
  // The extra unit leaves room for the terminator. For example, "é" is two UTF-8 bytes, giving
  // utf16Length 1 and a buffer of 2.
  std::vector<UChar> utf16(static_cast<size_t>(utf16Length) + 1);
  u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16Length, text.data(), length,
                &status);
  if (U_FAILURE(status)) return false;

  int32_t composedLength = unorm2_normalize(nfc, utf16.data(), utf16Length, nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  status = U_ZERO_ERROR;
  // The composed length can be shorter than the input. For example, "e" followed by U+0301 is two
  // units and composes to the single unit U+00E9.
  std::vector<UChar> composed(static_cast<size_t>(composedLength) + 1);
  composedLength = unorm2_normalize(nfc, utf16.data(), utf16Length, composed.data(),
                                    static_cast<int32_t>(composed.size()), &status);
  if (U_FAILURE(status)) return false;

  int32_t utf8Length = 0;
  u_strToUTF8(nullptr, 0, &utf8Length, composed.data(), composedLength, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  status = U_ZERO_ERROR;
  std::string result(static_cast<size_t>(utf8Length), '\0');
  u_strToUTF8(result.data(), utf8Length, &utf8Length, composed.data(), composedLength, &status);
  // Filling the exact size leaves no room for a terminator, which ICU reports as a warning.
  if (U_FAILURE(status)) return false;
  // `out` is assigned only here, so every failure path leaves it as it was.
  out = std::move(result);
  return true;
}

}  // namespace

bool StringUtils::NativeToUTF8(const char* text, std::string& out, void* logger) {
  return copyText(text, out, logger);
}

bool StringUtils::NativeToUTF8(const std::string& text, std::string& out, void*) {
  out = text;
  return true;
}

std::string StringUtils::NativeToUTF8(const std::string& text, void*) { return text; }

bool StringUtils::UTF8ToNative(const char* text, std::string& out, void* logger) {
  return copyText(text, out, logger);
}

bool StringUtils::UTF8ToNative(const std::string& text, std::string& out, void*) {
  out = text;
  return true;
}

std::string StringUtils::UTF8ToNative(const std::string& text, void*) { return text; }

bool StringUtils::UTF8ToNFCNative(const char* text, std::string& out, void* logger) {
  // Unlike copyText, this path does not clear `out`.
  if (text == nullptr) {
    logGenericMessage(asLogger(logger), vesk::WARN, kCategory, "", "No text to convert.");
    return false;
  }
  return UTF8ToNFCNative(std::string(text), out, logger);
}

bool StringUtils::UTF8ToNFCNative(const std::string& text, std::string& out, void* logger) {
  // Every failure of composeNfc is reported as invalid UTF-8, including an oversized text or an
  // unavailable NFC instance.
  if (!composeNfc(text, out)) {
    logGenericMessage(asLogger(logger), vesk::WARN, kCategory, "",
                      "Failed to compose the text: it is not valid UTF-8.");
    return false;
  }
  return true;
}
