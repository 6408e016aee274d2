/*
 * Converts between wide native text and UTF-8 through winplat. Each direction comes in two forms:
 * a bool form that reports failure and a value form that returns the converted text.
 */
#include <new>

#include "logging/LogLevel.h"
#include "platform/win/Text.h"
#include "utils/win/StringUtils.h"
#include "utils/win/UtilsLog.h"

namespace {

constexpr wchar_t kCategory[] = L"StringUtils";

}  // namespace

inline namespace veskutils_win {

// The system conversions replace what they cannot convert, so only memory can fail here.
bool StringUtils::NativeToUTF8(const wchar_t* text, std::string& out, void*) {
  // A null pointer empties the output and fails, so no earlier result is left behind in it.
  if (text == nullptr) {
    out.clear();
    return false;
  }
  try {
    out = winplat::wideToUtf8(text);
  } catch (const std::bad_alloc&) {
    // The message is logged without a logger, so it goes to the hook or to the fallback logger.
    logGenericMessage(nullptr, vesk::WARN, kCategory, L"",
                      L"Error allocating memory while converting Native string to UTF8 string");
    return false;
  }
  return true;
}

std::string StringUtils::NativeToUTF8(const std::wstring& text, void* logger) {
  std::string out;
  // The status is dropped here: a failed conversion returns the empty string, the same as an empty
  // input.
  NativeToUTF8(text.c_str(), out, logger);
  return out;
}

bool StringUtils::UTF8ToNative(const char* text, std::wstring& out, void*) {
  if (text == nullptr) {
    out.clear();
    return false;
  }
  try {
    out = winplat::utf8ToWide(text);
  } catch (const std::bad_alloc&) {
    logGenericMessage(nullptr, vesk::WARN, kCategory, L"",
                      L"Error allocating memory while converting UTF8 string to Native string");
    return false;
  }
  return true;
}

std::wstring StringUtils::UTF8ToNative(const std::string& text, void* logger) {
  std::wstring out;
  UTF8ToNative(text.c_str(), out, logger);
  return out;
}

}  // namespace veskutils_win
