// UTF-8 and wide text for the registry, security and installer stand-ins, which keep their
// stores in UTF-8. Internal to win_platform; wchar_t holds one code point (32 bits on Linux).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace winplat::detail {

// Invalid bytes become U+FFFD.
std::wstring toWide(std::string_view utf8);
// Code points that UTF-8 cannot carry (surrogates, values above U+10FFFF) become U+FFFD.
std::string toUtf8(std::wstring_view wide);
// Length in UTF-16 units, as the system's buffers and name limits count it.
std::size_t utf16Length(std::wstring_view wide);

}  // namespace winplat::detail
