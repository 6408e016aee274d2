// StringUtils: the string toolbox of the utility library (macOS build, where the native
// string is a UTF-8 std::string).
//
// All operations are static and safe for concurrent use. Operations that can fail return
// bool (true = success); value-returning operations have no failure result, and parsing
// operations give 0 (or leave version parts alone) for text that holds no number. Only
// MatchRegularExpression throws: a pattern that does not compile, or a search that exceeds
// the regular-expression library's limits, raises boost::regex_error (or
// std::runtime_error) to the caller.
//
// `logger` arguments are a vesk::AbstractLogger* or null; messages go through
// logGenericMessage (utils/UtilsLog.h) with the category "StringUtils" and an empty error
// text, so that a null logger falls back to the library's hook or fallback logger.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class StringUtils {
 public:
  // A version of four dot-separated numbers, most significant part first.
  struct PackageVersion {
    std::array<std::int64_t, 4> parts{};
  };

  // Conversions. On macOS the native string is UTF-8, so these copy the text unchanged and
  // return true; a null `const char*` gives false and an empty out.
  static bool NativeToUTF8(const char* text, std::string& out, void* logger = nullptr);
  static bool NativeToUTF8(const std::string& text, std::string& out, void* logger = nullptr);
  static std::string NativeToUTF8(const std::string& text, void* logger = nullptr);
  static bool UTF8ToNative(const char* text, std::string& out, void* logger = nullptr);
  static bool UTF8ToNative(const std::string& text, std::string& out, void* logger = nullptr);
  static std::string UTF8ToNative(const std::string& text, void* logger = nullptr);
  // The text in Unicode canonical composition (NFC). Text that is not valid UTF-8 (or a null
  // pointer) gives false with a WARN and leaves `out` alone.
  static bool UTF8ToNFCNative(const char* text, std::string& out, void* logger = nullptr);
  static bool UTF8ToNFCNative(const std::string& text, std::string& out, void* logger = nullptr);

  // Numbers and pointers. The int forms read the leading decimal number as atoi does (leading
  // blanks, a sign, digits; 0 when there is none) and clamp values beyond the range of int.
  static int UTF8ToInt(const std::string& text, void* logger = nullptr);
  static int NativeStringToInt(const std::string& text, void* logger = nullptr);
  // As atoll, clamped to the 64-bit range.
  static std::int64_t UTF8ToLong(const std::string& text, void* logger = nullptr);
  // Empty text 0; "0x"/"0X" followed by hexadecimal digits; otherwise a decimal number after
  // optional leading blanks, read up to the first non-digit (0 when there is none). Values
  // beyond the range of long long are clamped.
  static long long NativeStringToLong(const std::string& text, void* logger = nullptr);
  static bool IntToNativeString(int value, std::string& out, void* logger = nullptr);  // "%d"
  static std::string IntToNativeString(int value);                                     // "%d"
  static std::string IntToUTF8(int value);                                             // "%d"
  static bool LongToNativeString(long long value, std::string& out);                   // "%lld"
  static std::string LongToUTF8(long value);                                           // "%ld"
  static bool DoubleToNativeString(double value, std::string& out);                    // "%f"
  static bool PtrToNativeStr(const void* pointer, std::string& out, void* logger = nullptr);  // "%p"
  // "0x"/"0X" followed by hexadecimal digits, otherwise the decimal value as atoll.
  static void* NativeStrToPtr(const std::string& text, void* logger = nullptr);

  // Base64 (RFC 4648 alphabet, "=" padding).
  //
  // Decoding reads `text` up to `length` bytes or its first NUL, whichever comes first.
  // Characters outside "0".."z" other than "+" and "/" (blanks, line breaks, "-") are
  // skipped; characters inside that range that are not in the alphabet (":", "_") count as
  // the value 0. The taken characters decode in groups of four; "=" as the first or second
  // character of a group, or as the third without a fourth "=", fails, and so does a group
  // left incomplete at the end. A null text or a length of 0 or less: WARN "Invalid arguments
  // to utilDecodeBase64Data." and false. Bad input: WARN "Failed to decode from base 64."
  // and false. On failure the outputs are not set.
  //
  // On success `out` is set to the decoded bytes.
  static bool DecodeBase64Data(const char* text, int length, std::string& out,
                               void* logger = nullptr);
  // On success `outLength` is the number of decoded bytes; when `out` is not null and that
  // number is above 0, *out receives a new array holding them, which the caller frees with
  // delete[].
  static bool DecodeBase64Data(const char* text, int length, unsigned char** out, int& outLength,
                               void* logger = nullptr);
  // Appends the padded encoding (no line breaks) to `out`. Null data or a length of 0 or
  // less: WARN "Invalid arguments to utilEncodeDataInBase64." and false.
  static bool EncodeDataInBase64(const char* data, int length, std::string& out,
                                 void* logger = nullptr);

  // A new random (version 4) GUID as 36 characters: upper-case hexadecimal digits in groups
  // of 8, 4, 4, 4 and 12 joined by hyphens, without braces. False, with `out` alone, only when
  // the system's random source fails.
  static bool GUIDString(std::string& out);

  // Percent-encodes the UTF-8 text in place: every byte of a character other than ASCII
  // letters, digits and "-._~!*'()" becomes "%" and two upper-case hexadecimal digits (so the
  // blank, "%" and every one of ":/?#[]@$&+,;=" are encoded). Text that is not valid UTF-8
  // gives false and stays unchanged.
  static bool GetURLEncodedString(std::string& text);

  // Copies `source` into `destination` (at most size - 1 bytes, always terminated when size
  // > 0); `sourceLength` is not used. Null pointers: WARN "srcPtr or dstPtr is NULL", false.
  // Size 0 or less: WARN "destination or source length is zero", false. A source that does
  // not fit is cut: WARN "Failed to Copy SrcStr to DestStr, error: destination buffer is
  // small", false.
  static bool StringCopy(char* destination, int destinationSize, const char* source,
                         int sourceLength, void* logger = nullptr);

  // "Error <number> <the C library's text for it>"; -1 means the current errno.
  static std::string GetLastErrorString(int error = -1);

  // Splits at every occurrence of `delimiter`, scanning on after each one. Items may be
  // empty; when the text is not empty, what follows the last delimiter is the last item
  // (also when empty); an empty text gives no items. An empty delimiter gives the whole text
  // as one item. `out` is emptied first; returns the number of items.
  static int SplitStrings(std::vector<std::string>& out, const std::string& text,
                          const std::string& delimiter);
  // Appends `text` to `out` (which is not emptied), then splits only the tail: for the last
  // item, the delimiters are tried in list order; at the first one found, the item is cut
  // before it and, when something follows the delimiter, that rest is appended and split in
  // turn; when nothing follows, the next delimiter is tried on the same item. So the first
  // listed delimiter present decides, not the earliest position. Empty delimiters are
  // ignored. Returns the number of items added.
  static int SplitStrings(std::vector<std::string>& out, const std::string& text,
                          const std::vector<std::string>& delimiters);
  // The items joined with `separator` between them; empty for no items.
  static std::string CombineStrings(const std::vector<std::string>& items,
                                    const std::string& separator);
  // A copy without leading and trailing characters of `characters`.
  static std::string Trim(const std::string& text, const std::string& characters);
  // Replaces every occurrence of `search`, scanning on after each inserted replacement (the
  // replacement is never searched again). An empty `search` changes nothing.
  static void Replace(std::string& text, const std::string& search,
                      const std::string& replacement);
  template <typename CharT>
  static std::basic_string<CharT> StringFindAndReplace(const std::basic_string<CharT>& text,
                                                       const std::basic_string<CharT>& search,
                                                       const std::basic_string<CharT>& replacement);
  // Appends "," (when the list is not empty) and the value quoted for a single-quoted SQL
  // literal ("'", every "'" doubled, "'"). The values a and b'c give 'a','b''c'. Values
  // reach this system's SQL only as bound parameters or "%q" literals; this serves lists
  // made for people and tools that read such lists. Returns `list`.
  static std::string& AppendQuotedString(std::string& list, const std::string& value);
  // Every byte mapped by the C library's case functions (bytes above 127 stay as they are
  // in the C locale).
  static std::string ToLower(const std::string& text);
  static std::string ToUpper(const std::string& text);
  // True when any character is above 255.
  static bool IsMultiByte(const std::wstring& text);
  // The formatted text, cut to 4095 characters. A null format gives an empty text.
  static std::string StdStringFromStringWithFormat(const char* format, ...)
      __attribute__((format(printf, 1, 2)));

  // Splits `text` at "." and reads the first four items as decimal numbers into the parts
  // (atoi-like, on 64 bits); parts beyond the number of items keep their values. Always true.
  static bool GetPackageVersionFromPackageVersionString(const std::string& text,
                                                        PackageVersion& version);
  // -1, 0 or 1, comparing the parts most significant first.
  static int ComparePackageVersion(const PackageVersion& a, const PackageVersion& b);

  // Whether `pattern` (Perl syntax) is found anywhere in `text`; case-insensitive unless
  // `caseSensitive`. The pattern comes first. Compiled patterns are kept in a small cache
  // shared by all threads, keyed by pattern and flags. Throws as described at the top.
  static bool MatchRegularExpression(const std::string& pattern, const std::string& text,
                                     bool caseSensitive);

  // Inflates gzip data (every member of a multi-member file; bytes after the last member that
  // do not open another, such as zero padding, are ignored). Only the gzip wrapper is taken:
  // zlib-wrapped or bare deflate data fails. Empty input gives true and an empty `out`.
  // Otherwise `out` is emptied first and, on success, holds the inflated bytes; corrupt or
  // truncated data (no end of stream) gives false and leaves `out` empty.
  static bool GunzipString(const std::string& in, std::string& out);
};

template <typename CharT>
std::basic_string<CharT> StringUtils::StringFindAndReplace(const std::basic_string<CharT>& text,
                                                           const std::basic_string<CharT>& search,
                                                           const std::basic_string<CharT>& replacement) {
  if (search.empty()) return text;
  // Built into a new string: replacing in place shifts the tail once per occurrence.
  std::basic_string<CharT> result;
  result.reserve(text.size());
  typename std::basic_string<CharT>::size_type from = 0;
  for (;;) {
    const auto found = text.find(search, from);
    if (found == std::basic_string<CharT>::npos) break;
    result.append(text, from, found - from);
    result.append(replacement);
    from = found + search.size();
  }
  result.append(text, from, std::basic_string<CharT>::npos);
  return result;
}
