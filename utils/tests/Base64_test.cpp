/*
 * Tests StringUtils' base-64 decoder and encoder through a table of inputs, the argument checks
 * and both output forms. Decoding fills either a std::string or a new[]-allocated byte array with
 * its length. On any failure the output keeps its old value, and one message is logged through the
 * optional logger. Encoding appends to the given string, and each encoded case is decoded back to
 * check the round trip.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "utils/StringUtils.h"
#include "utils/tests/RecordingLogger.h"

namespace {

using utils_testing::RecordingLogger;

// The exact texts that the logger must record, compared whole.
constexpr const char* kInvalid = "Invalid arguments to utilDecodeBase64Data.";
constexpr const char* kFailed = "Failed to decode from base 64.";

TEST(StringUtilsBase64, DecodingFollowsTheStoredDataRules) {
  struct Case {
    std::string text;
    // The expected output, or nullopt where the call must return false.
    std::optional<std::string> decoded;  // nullopt: fails
  };
  // Blanks and characters outside '0'..'z' are skipped, '=' is padding only in the last two places
  // of a group, and groups decode one by one. For example, in "YW:j" the values Y=24, W=22, ':'=0
  // and j=35 give the bytes 0x61, 0x60 and 0x23.
  const Case cases[] = {
      {"YWJj", "abc"},
      {"YW Jj", "abc"},                    // a blank is skipped
      {"YW\r\nJj", "abc"},                 // so are line breaks
      {"YW-Jj", "abc"},                    // and "-" (outside "0".."z")
      {"YW:j", "a`#"},                    // ":" counts as 0
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YQ==YWJj", "aabc"},                // groups decode one by one
      {"Zm9vYmFy", "foobar"},
      {"   ", ""},
      {"YWJ", std::nullopt},               // incomplete group
      {"=WJj", std::nullopt},              // "=" first
      {"Y=Jj", std::nullopt},              // "=" second
      {"YW=j", std::nullopt},              // "=" third without a fourth
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingLogger logger;
    // Seeded so that a failed decode can be seen to leave the string as it was.
    std::string out = "kept";
    const bool decoded = StringUtils::DecodeBase64Data(c.text.c_str(), static_cast<int>(c.text.size()),
                                                       out, &logger);
    ASSERT_EQ(decoded, c.decoded.has_value());
    if (c.decoded) {
      EXPECT_EQ(out, *c.decoded);
      EXPECT_TRUE(logger.records.empty());
    } else {
      EXPECT_EQ(out, "kept");
      EXPECT_EQ(logger.messages(), std::vector<std::string>{kFailed});
      // A decode failure is logged at level 40.
      EXPECT_EQ(logger.records[0].level, 40);
    }
  }
}

TEST(StringUtilsBase64, InvalidArguments) {
  RecordingLogger logger;
  std::string out = "kept";
  // A zero or negative length and a null text are each rejected before decoding, each with the
  // same message.
  EXPECT_FALSE(StringUtils::DecodeBase64Data("YWJj", 0, out, &logger));
  EXPECT_FALSE(StringUtils::DecodeBase64Data(nullptr, 4, out, &logger));
  EXPECT_FALSE(StringUtils::DecodeBase64Data("YWJj", -1, out, &logger));
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(logger.messages(), (std::vector<std::string>{kInvalid, kInvalid, kInvalid}));
}

TEST(StringUtilsBase64, DecodingStopsAtTheLengthOfAnUnterminatedBuffer) {
  // Eight characters with no terminator: only the first four are given.
  auto buffer = std::make_unique<char[]>(8);
  std::memcpy(buffer.get(), "YWJjZGVm", 8);
  std::string out;
  // The length bounds the read, so nothing past the fourth byte is touched.
  EXPECT_TRUE(StringUtils::DecodeBase64Data(buffer.get(), 4, out));
  EXPECT_EQ(out, "abc");
  // A NUL before the length ends the text too.
  EXPECT_TRUE(StringUtils::DecodeBase64Data("YWJj\0ZGVm", 8, out));
  EXPECT_EQ(out, "abc");
}

TEST(StringUtilsBase64, ByteArrayForm) {
  unsigned char* bytes = nullptr;
  int length = -1;
  // The byte form allocates with new[], and the caller frees it with delete[].
  EXPECT_TRUE(StringUtils::DecodeBase64Data("YWJj", 4, &bytes, length));
  ASSERT_EQ(length, 3);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "abc");
  delete[] bytes;

  // Only the length when no pointer is given, and no array for nothing decoded.
  EXPECT_TRUE(StringUtils::DecodeBase64Data("YQ==", 4, nullptr, length));
  EXPECT_EQ(length, 1);
  bytes = nullptr;
  // Whitespace alone decodes to zero bytes: success, but no array is allocated.
  EXPECT_TRUE(StringUtils::DecodeBase64Data(" ", 1, &bytes, length));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(bytes, nullptr);

  length = 99;
  // On failure both the length and the pointer keep their earlier values.
  EXPECT_FALSE(StringUtils::DecodeBase64Data("YWJ", 3, &bytes, length));
  EXPECT_EQ(length, 99);
  EXPECT_EQ(bytes, nullptr);
}

TEST(StringUtilsBase64, EncodingAppendsPaddedText) {
  // The last case ends in a NUL byte, so encoding goes by the given length rather than a
  // terminator: 0xFF, 0xFE, 0x00 split into the 6-bit values 63, 63, 56, 0, which give "//4A".
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "YWJj"},   {"a", "YQ=="},       {"ab", "YWI="},
      {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"},
  };
  for (const auto& [data, encoded] : cases) {
    SCOPED_TRACE(encoded);
    // Encoding appends after the existing text rather than replacing it.
    std::string out = "prefix:";
    EXPECT_TRUE(StringUtils::EncodeDataInBase64(data.data(), static_cast<int>(data.size()), out));
    EXPECT_EQ(out, "prefix:" + encoded);
    std::string back;
    EXPECT_TRUE(StringUtils::DecodeBase64Data(encoded.c_str(), static_cast<int>(encoded.size()), back));
    EXPECT_EQ(back, data);
  }
  RecordingLogger logger;
  std::string out;
  // A null source or a zero length fails, logs a message and appends nothing.
  EXPECT_FALSE(StringUtils::EncodeDataInBase64(nullptr, 3, out, &logger));
  EXPECT_FALSE(StringUtils::EncodeDataInBase64("abc", 0, out, &logger));
  EXPECT_EQ(out, "");
  EXPECT_EQ(logger.messages(), (std::vector<std::string>{"Invalid arguments to utilEncodeDataInBase64.",
                                                         "Invalid arguments to utilEncodeDataInBase64."}));
}

}  // namespace
