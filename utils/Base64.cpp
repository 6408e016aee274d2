// Base64 with the decoding rules that stored data written by earlier versions relies on:
// separators outside "0".."z" are skipped, stray characters inside that range count as 0.
#include <cstring>
#include <memory>
#include <string>

#include "logging/LogLevel.h"
#include "utils/StringUtils.h"
#include "utils/UtilsLog.h"

using VESKUtils::asLogger;

namespace {

constexpr const char* kCategory = "StringUtils";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPadding = '=';

// The range "0".."z" also covers '=' as well as the punctuation between digits and letters, so
// padding is gathered into groups like any other character. '+' and '/' lie below '0' and so are
// listed on their own.
bool isTaken(unsigned char c) { return (c >= '0' && c <= 'z') || c == '+' || c == '/'; }

unsigned sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // For example, ':' or '_' decodes as 0.
  return 0;  // inside "0".."z" but not in the alphabet
}

// Appends the bytes of one group of four taken characters; false for misplaced padding.
bool decodeGroup(const unsigned char group[4], std::string& out) {
  // Padding may appear only in the last two places of a group, and padding in the third place
  // needs padding in the fourth.
  if (group[0] == kPadding || group[1] == kPadding) return false;
  if (group[2] == kPadding && group[3] != kPadding) return false;
  // For example, "TWE=" has sextets 19, 22 and 4, which give bits 5071104. The high byte is 77
  // ('M'), the next is 97 ('a'), and the padded fourth place adds no byte, so the result is "Ma".
  const unsigned bits = (sextet(group[0]) << 18) | (sextet(group[1]) << 12) |
                        (group[2] == kPadding ? 0 : sextet(group[2]) << 6) |
                        (group[3] == kPadding ? 0 : sextet(group[3]));
  out.push_back(static_cast<char>((bits >> 16) & 0xFF));
  if (group[2] != kPadding) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
  if (group[3] != kPadding) out.push_back(static_cast<char>(bits & 0xFF));
  return true;
}

// Reads up to `length` bytes or the first NUL, whichever comes first: callers hand buffers
// that are not always terminated.
bool decode(const char* text, int length, std::string& out) {
  // strnlen stops at the first NUL or at length, so an unterminated buffer is not read past
  // length.
  const size_t limit = ::strnlen(text, static_cast<size_t>(length));
  out.reserve(limit / 4 * 3);
  unsigned char group[4];
  int taken = 0;
  for (size_t i = 0; i < limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!isTaken(c)) continue;
    group[taken++] = c;
    if (taken == 4) {
      if (!decodeGroup(group, out)) return false;
      taken = 0;
    }
  }
  // One to three characters left over after the last full group make the decode fail. Input
  // without padding whose taken characters are not a multiple of four is therefore rejected.
  return taken == 0;
}

bool decodeWithMessages(const char* text, int length, std::string& out, void* logger) {
  // Null or non-positive lengths are rejected before strnlen touches the text.
  if (text == nullptr || length <= 0) {
    logGenericMessage(asLogger(logger), vesk::WARN, kCategory, "",
                      "Invalid arguments to utilDecodeBase64Data.");
    return false;
  }
  if (!decode(text, length, out)) {
    logGenericMessage(asLogger(logger), vesk::WARN, kCategory, "", "Failed to decode from base 64.");
    return false;
  }
  return true;
}

}  // namespace

bool StringUtils::DecodeBase64Data(const char* text, int length, std::string& out, void* logger) {
  std::string decoded;
  // The result is decoded into a local string, so out is left unchanged when decoding fails.
  if (!decodeWithMessages(text, length, decoded, logger)) return false;
  out = std::move(decoded);
  return true;
}

bool StringUtils::DecodeBase64Data(const char* text, int length, unsigned char** out, int& outLength,
                                   void* logger) {
  std::string decoded;
  if (!decodeWithMessages(text, length, decoded, logger)) return false;
  // At most three quarters of an int-sized input: always fits an int.
  outLength = static_cast<int>(decoded.size());
  // When the result is empty, *out is not written and outLength is 0.
  if (out != nullptr && outLength > 0) {
    auto bytes = std::make_unique<unsigned char[]>(decoded.size());
    std::memcpy(bytes.get(), decoded.data(), decoded.size());
    *out = bytes.release();
  }
  return true;
}

bool StringUtils::EncodeDataInBase64(const char* data, int length, std::string& out, void* logger) {
  if (data == nullptr || length <= 0) {
    logGenericMessage(asLogger(logger), vesk::WARN, kCategory, "",
                      "Invalid arguments to utilEncodeDataInBase64.");
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  const auto size = static_cast<size_t>(length);
  // The output is appended to whatever out already holds. Each three input bytes, or part of
  // three, become four characters.
  out.reserve(out.size() + (size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const size_t remaining = size - i;
    const unsigned bits = (unsigned(bytes[i]) << 16) | (remaining > 1 ? unsigned(bytes[i + 1]) << 8 : 0) |
                          (remaining > 2 ? unsigned(bytes[i + 2]) : 0);
    out.push_back(kAlphabet[(bits >> 18) & 0x3F]);
    out.push_back(kAlphabet[(bits >> 12) & 0x3F]);
    // A last group of one byte gets two padding characters and a group of two gets one. For
    // example, "M" gives bits 77<<16, so sextets 19 and 16 and then "TQ==".
    out.push_back(remaining > 1 ? kAlphabet[(bits >> 6) & 0x3F] : kPadding);
    out.push_back(remaining > 2 ? kAlphabet[bits & 0x3F] : kPadding);
  }
  return true;
}
