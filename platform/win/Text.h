// Text conversions of the Windows programs. Wide text is std::wstring in memory (32-bit
// wchar_t here, one code point per element); UTF-16LE appears only at file and wire
// boundaries, and the 260-unit limits of the target are counted in UTF-16 units.
//
// Nothing here fails on bad input: invalid UTF-8, unpaired surrogates and code points outside
// Unicode become U+FFFD, as the target's conversions with replacement do.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace winplat {

inline constexpr unsigned CP_ACP = 0;
inline constexpr unsigned CP_OEMCP = 1;
inline constexpr unsigned CP_UTF8 = 65001;
inline constexpr wchar_t kReplacementCharacter = 0xFFFD;

// UTF-8 to wide: each maximal invalid sequence becomes one U+FFFD.
[[nodiscard]] std::wstring utf8ToWide(std::string_view text);
// Wide to UTF-8: a surrogate value or one above U+10FFFF becomes U+FFFD.
[[nodiscard]] std::string wideToUtf8(std::wstring_view text);

// Wide to UTF-16LE bytes (characters above U+FFFF as surrogate pairs), and back (a pair
// becomes one character; an unpaired surrogate or an odd last byte becomes U+FFFD).
[[nodiscard]] std::string wideToUtf16le(std::wstring_view text);
[[nodiscard]] std::wstring utf16leToWide(std::string_view bytes);
// Length of `text` in UTF-16 code units.
[[nodiscard]] size_t utf16Length(std::wstring_view text);

// The longest prefix of `text` of at most `maxBytes` bytes that does not split a UTF-8
// sequence (a sequence already invalid is cut like single bytes).
[[nodiscard]] std::string_view truncateUtf8(std::string_view text, size_t maxBytes);
// The longest prefix of at most `maxUnits` UTF-16 units that does not split a surrogate pair.
[[nodiscard]] std::wstring_view truncateUtf16(std::wstring_view text, size_t maxUnits);

// Code pages (CP_ACP and CP_OEMCP mean the image's ANSI and OEM code pages; 65001 is UTF-8;
// others by number through iconv, "CP<n>"). On success stores the result in *out and returns
// 0. wideToCodePage writes the default character "?" for each character the code page
// cannot hold and sets *usedDefault (when not null); with maxBytes not 0 a result longer than
// maxBytes fails with ERROR_INSUFFICIENT_BUFFER. A code page iconv does not know gives
// ERROR_INVALID_PARAMETER. codePageToWide turns a byte the code page does not define into
// U+FFFD. On failure *out is empty.
[[nodiscard]] int wideToCodePage(unsigned codePage, std::wstring_view text, size_t maxBytes, std::string* out,
                                 bool* usedDefault = nullptr);
[[nodiscard]] int codePageToWide(unsigned codePage, std::string_view bytes, std::wstring* out);
// The code page number CP_ACP or CP_OEMCP stands for on the image; others as given.
[[nodiscard]] unsigned resolveCodePage(unsigned codePage);

// One character folded for comparisons without regard to case: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic capitals (the folds the image's file names use).
[[nodiscard]] wchar_t foldCase(wchar_t character);
// Compares without regard to case: <0, 0 or >0. An approximation of the target's locale
// comparison: it orders by folded code point, where the target gives hyphens and apostrophes
// less weight and sorts by its own collation tables.
[[nodiscard]] int compareNoCaseLocale(std::wstring_view a, std::wstring_view b);
[[nodiscard]] bool equalNoCase(std::wstring_view a, std::wstring_view b);

// printf-style wide formatting (glibc rules: "%ls" for a wide string argument, "%s" is a
// narrow one) cut to at most `maxUnits` UTF-16 units without splitting a character. glibc's
// vswprintf gives -1 on overflow rather than a truncated text, so this formats in full and
// cuts afterwards. A format or argument that cannot be formatted (an invalid narrow argument)
// gives an empty text.
[[nodiscard]] std::wstring formatWide(size_t maxUnits, const wchar_t* format, ...);
[[nodiscard]] std::wstring formatWideV(size_t maxUnits, const wchar_t* format, va_list arguments);

}  // namespace winplat
