/*
 * Converts text between UTF-8, 32-bit wide strings, UTF-16LE bytes and numbered code pages, and
 * cuts, case-folds, compares and formats wide text. decodeUtf8 and appendUtf8 are the shared UTF-8
 * steps; truncateUtf8 reuses the decoder to find sequence boundaries, and truncateUtf16 reuses
 * utf16Length one character at a time. Code page conversions first map CP_ACP and CP_OEMCP through
 * the machine configuration, handle UTF-8 directly and send every other page through an iconv
 * descriptor owned by the Iconv wrapper. No state is kept between calls.
 */
#include "platform/win/Text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "platform/image/CaseFold.h"
#include "platform/image/MachineConfig.h"
#include "platform/win/WinErrors.h"

namespace winplat {
namespace {

// Covers both high and low surrogate halves; such values are never valid code points on their own,
// so encoders replace them.
[[nodiscard]] bool isSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Decodes one UTF-8 sequence at text[*at]; advances past it, or past its maximal invalid
// prefix (at least one byte) and returns U+FFFD.
[[nodiscard]] uint32_t decodeUtf8(std::string_view text, size_t* at) {
  // Bytes are read as unsigned so that values of 0x80 and above compare correctly with the hex
  // bounds even where char is signed.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*at);
  if (lead < 0x80) {
    ++*at;
    return lead;
  }
  size_t length;
  uint32_t code;
  // These bounds apply to the second byte only and are narrowed below to reject overlong forms,
  // surrogates and values above U+10FFFF; for example E0 80 80, an overlong zero, fails because E0
  // raises the low bound to A0.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++*at;
    return kReplacementCharacter;
  }
  size_t i = *at + 1;
  for (size_t n = 1; n < length; ++n, ++i) {
    // A sequence cut off by the end of the text consumes the whole tail as one U+FFFD.
    if (i >= text.size()) {
      *at = i;
      return kReplacementCharacter;
    }
    const unsigned char next = byte(i);
    const unsigned char min = n == 1 ? low : 0x80, max = n == 1 ? high : 0xBF;
    // *at stops at the offending byte without consuming it, so it starts the next decode: E2 82 41
    // gives U+FFFD and then 'A'.
    if (next < min || next > max) {
      *at = i;
      return kReplacementCharacter;
    }
    // For E2 82 AC: code starts at 0x2, becomes 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    code = (code << 6) | (next & 0x3F);
  }
  *at = i;
  return code;
}

void appendUtf8(uint32_t c, std::string* out) {
  // Replacing out-of-Unicode values here keeps the output valid UTF-8 whatever the input holds.
  if (isSurrogate(c) || c > 0x10FFFF) c = kReplacementCharacter;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A negative wchar_t becomes a value above 0x10FFFF, so the range checks elsewhere treat it as
// outside Unicode.
[[nodiscard]] uint32_t codeOf(wchar_t c) { return static_cast<uint32_t>(c); }

// Owns one iconv descriptor and closes it once; copying is deleted so two owners never close the
// same handle.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : handle_(::iconv_open(to, from)) {}
  ~Iconv() {
    if (valid()) ::iconv_close(handle_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure by returning (iconv_t)-1, which is what valid() checks for.
  [[nodiscard]] bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  [[nodiscard]] iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

// For example 1252 gives "CP1252"; UTF-8 needs its own name.
[[nodiscard]] std::string iconvName(unsigned codePage) {
  if (codePage == CP_UTF8) return "UTF-8";
  return "CP" + std::to_string(codePage);
}

}  // namespace

std::wstring utf8ToWide(std::string_view text) {
  std::wstring out;
  // Each input byte yields at most one character, so this reserve is an upper bound.
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) out.push_back(static_cast<wchar_t>(decodeUtf8(text, &at)));
  return out;
}

std::string wideToUtf8(std::wstring_view text) {
  std::string out;
  // Only a lower bound: each non-ASCII character takes two to four bytes.
  out.reserve(text.size());
  for (wchar_t c : text) appendUtf8(codeOf(c), &out);
  return out;
}

std::string wideToUtf16le(std::wstring_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  // Writes the low byte first, as little-endian order requires.
  const auto unit = [&out](uint32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  for (wchar_t w : text) {
    uint32_t c = codeOf(w);
    if (isSurrogate(c) || c > 0x10FFFF) c = kReplacementCharacter;
    if (c >= 0x10000) {
      c -= 0x10000;
      // For U+1F600: c becomes 0xF600, giving units D83D and DE00.
      unit(0xD800 | (c >> 10));
      unit(0xDC00 | (c & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

std::wstring utf16leToWide(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size() / 2 + 1);
  const auto unitAt = [&bytes](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const uint32_t u = unitAt(i);
    // A high surrogate pairs only when four bytes remain from i, so the next unit exists.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t next = unitAt(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // Reverses the pair encoding: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00)));
        i += 2;
        continue;
      }
    }
    out.push_back(isSurrogate(u) ? kReplacementCharacter : static_cast<wchar_t>(u));
  }
  // An odd trailing byte cannot form a unit and becomes one U+FFFD.
  if (i < bytes.size()) out.push_back(kReplacementCharacter);
  return out;
}

size_t utf16Length(std::wstring_view text) {
  size_t units = 0;
  // Surrogate and above-range values count 1 because wideToUtf16le writes them as a single U+FFFD.
  for (wchar_t c : text) units += codeOf(c) >= 0x10000 && codeOf(c) <= 0x10FFFF ? 2 : 1;
  return units;
}

std::string_view truncateUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t at = 0;
  while (at < text.size()) {
    size_t next = at;
    // The decoder also returns U+FFFD for a genuinely encoded U+FFFD; comparing the three bytes EF
    // BF BD tells that valid case apart from an error.
    const bool valid = decodeUtf8(text, &next) != kReplacementCharacter ||
                       text.substr(at, 3) == "\xEF\xBF\xBD";
    if (!valid) next = at + 1;  // an invalid sequence is cut like single bytes
    // Stops before any sequence that would end past maxBytes: "a" followed by C3 A9 with maxBytes
    // 2 returns just "a".
    if (next > maxBytes) break;
    at = next;
  }
  return text.substr(0, at);
}

std::wstring_view truncateUtf16(std::wstring_view text, size_t maxUnits) {
  size_t units = 0, at = 0;
  for (; at < text.size(); ++at) {
    // Width of the single character at this position, 1 or 2 units, so a pair is never split.
    const size_t width = utf16Length(text.substr(at, 1));
    if (units + width > maxUnits) break;
    units += width;
  }
  return text.substr(0, at);
}

unsigned resolveCodePage(unsigned codePage) {
  // CP_ACP and CP_OEMCP are placeholders that stand for the image's configured pages.
  if (codePage == CP_ACP) return static_cast<unsigned>(machine::machineConfig().ansiCodePage);
  if (codePage == CP_OEMCP) return static_cast<unsigned>(machine::machineConfig().oemCodePage);
  return codePage;
}

int wideToCodePage(unsigned codePage, std::wstring_view text, size_t maxBytes, std::string* out,
                   bool* usedDefault) {
  // Cleared first so *out stays empty on every failure return.
  out->clear();
  if (usedDefault != nullptr) *usedDefault = false;
  codePage = resolveCodePage(codePage);
  std::string result;
  if (codePage == CP_UTF8) {
    result = wideToUtf8(text);
  } else {
    Iconv converter(iconvName(codePage).c_str(), "WCHAR_T");
    if (!converter.valid()) return ERROR_INVALID_PARAMETER;
    // One character at a time, so that a character the code page lacks becomes the default
    // character without losing the rest.
    char buffer[16];
    for (wchar_t c : text) {
      // iconv takes a non-const input pointer, so each character is copied to a local first.
      wchar_t one = c;
      char* in = reinterpret_cast<char*>(&one);
      size_t inLeft = sizeof one;
      char* outAt = buffer;
      size_t outLeft = sizeof buffer;
      if (::iconv(converter.get(), &in, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1)) {
        ::iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
        result.push_back('?');
        if (usedDefault != nullptr) *usedDefault = true;
        continue;
      }
      result.append(buffer, static_cast<size_t>(outAt - buffer));
    }
  }
  // maxBytes 0 means no limit; the size check comes before the move, so an overlong result leaves
  // *out empty.
  if (maxBytes != 0 && result.size() > maxBytes) return ERROR_INSUFFICIENT_BUFFER;
  *out = std::move(result);
  return ERROR_SUCCESS;
}

int codePageToWide(unsigned codePage, std::string_view bytes, std::wstring* out) {
  out->clear();
  codePage = resolveCodePage(codePage);
  if (codePage == CP_UTF8) {
    *out = utf8ToWide(bytes);
    return ERROR_SUCCESS;
  }
  Iconv converter("WCHAR_T", iconvName(codePage).c_str());
  if (!converter.valid()) return ERROR_INVALID_PARAMETER;
  std::wstring result;
  result.reserve(bytes.size());
  // Copied because iconv advances a mutable char pointer through the input.
  std::vector<char> input(bytes.begin(), bytes.end());
  char* in = input.data();
  size_t inLeft = input.size();
  while (inLeft > 0) {
    // E2BIG only means this buffer is full; the loop appends it and calls iconv again with the
    // remaining input.
    wchar_t buffer[256];
    char* outAt = reinterpret_cast<char*>(buffer);
    size_t outLeft = sizeof buffer;
    const size_t done = ::iconv(converter.get(), &in, &inLeft, &outAt, &outLeft);
    // Keeps everything converted before the buffer filled or an error stopped iconv.
    result.append(buffer, static_cast<size_t>(reinterpret_cast<wchar_t*>(outAt) - buffer));
    // On EILSEQ or EINVAL one byte is skipped per U+FFFD, so a cut multi-byte tail yields one
    // U+FFFD per remaining byte.
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      // A byte the code page leaves undefined (or a cut multi-byte sequence).
      result.push_back(kReplacementCharacter);
      ++in;
      --inLeft;
      ::iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  *out = std::move(result);
  return ERROR_SUCCESS;
}

wchar_t foldCase(wchar_t character) {
  return static_cast<wchar_t>(machine::foldedCodePoint(codeOf(character)));
}

// Orders by folded code point, then by length: "abc" against "ABCD" gives -1.
int compareNoCaseLocale(std::wstring_view a, std::wstring_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const uint32_t x = codeOf(foldCase(a[i])), y = codeOf(foldCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool equalNoCase(std::wstring_view a, std::wstring_view b) { return compareNoCaseLocale(a, b) == 0; }

std::wstring formatWideV(size_t maxUnits, const wchar_t* format, va_list arguments) {
  // Grows the buffer until the whole text fits; glibc reports both overflow and an encoding
  // failure as -1, so a text still failing at the largest size is taken as unformattable.
  constexpr size_t kLargest = size_t{1} << 21;
  // Tries 512, 2048, 8192 and so on up to 2^21 elements, seven attempts at most.
  for (size_t size = 512; size <= kLargest; size *= 4) {
    std::vector<wchar_t> buffer(size);
    va_list copy;
    // Each attempt consumes its va_list, so every try works on a fresh copy.
    va_copy(copy, arguments);
    const int written = std::vswprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (written >= 0) {
      // written counts characters without the terminator; the cut to maxUnits happens only after
      // full formatting succeeded.
      return std::wstring(truncateUtf16(std::wstring_view(buffer.data(), static_cast<size_t>(written)), maxUnits));
    }
  }
  return {};
}

std::wstring formatWide(size_t maxUnits, const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::wstring result = formatWideV(maxUnits, format, arguments);
  va_end(arguments);
  return result;
}

}  // namespace winplat
