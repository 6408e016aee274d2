// StringUtils of the utility library's Windows build, where the native string is a wide
// std::wstring: the conversions between UTF-8 and native text, and the UTF-8 list operations
// the host-file library uses (as in utils/StringUtils.h). The POSIX build's other operations
// are not part of this build.
//
// Conversions follow the system's with replacement: bytes that are not valid UTF-8 become
// U+FFFD, and characters outside the Basic Multilingual Plane survive both directions (one
// wchar_t here, a surrogate pair in UTF-16 files). The input is taken up to its first NUL.
// Messages go through logGenericMessage without a logger (category "StringUtils").
//
// The class lives in an inline namespace of its own, so that its symbols never meet the POSIX
// build's (utils/StringUtils.h) in one binary.
#pragma once

#include <string>
#include <vector>

#include "utils/TextLists.h"

inline namespace veskutils_win {

class StringUtils {
 public:
  static bool NativeToUTF8(const wchar_t* text, std::string& out, void* logger = nullptr);
  static std::string NativeToUTF8(const std::wstring& text, void* logger = nullptr);
  static bool UTF8ToNative(const char* text, std::wstring& out, void* logger = nullptr);
  static std::wstring UTF8ToNative(const std::string& text, void* logger = nullptr);

  static int SplitStrings(std::vector<std::string>& out, const std::string& text,
                          const std::string& delimiter) {
    return veskutils_text::splitStrings(out, text, delimiter);
  }
  static std::string Trim(const std::string& text, const std::string& characters) {
    return veskutils_text::trim(text, characters);
  }
};

}  // namespace veskutils_win
