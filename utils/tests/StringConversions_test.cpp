/*
 * Checks the text conversion helpers: identity between native and UTF-8 text on macOS, composition
 * to NFC, and failures that log through the logger passed in.
 */
#include <gtest/gtest.h>

#include <string>

#include "utils/StringUtils.h"
#include "utils/tests/RecordingLogger.h"

namespace {

using utils_testing::RecordingLogger;

TEST(StringConversions, NativeAndUtf8AreTheSameTextOnMacOS) {
  // The embedded NUL shows that the std::string overloads keep the full length instead of stopping
  // at the first zero byte.
  const std::string texts[] = {"", "hosts", "Caf\xC3\xA9", std::string("a\0b", 3)};
  for (const std::string& text : texts) {
    std::string out = "stale";
    EXPECT_TRUE(StringUtils::NativeToUTF8(text, out));
    EXPECT_EQ(out, text);
    out = "stale";
    EXPECT_TRUE(StringUtils::UTF8ToNative(text, out));
    EXPECT_EQ(out, text);
    EXPECT_EQ(StringUtils::NativeToUTF8(text), text);
    EXPECT_EQ(StringUtils::UTF8ToNative(text), text);
  }
  std::string out;
  EXPECT_TRUE(StringUtils::NativeToUTF8("/private/etc/hosts", out));
  EXPECT_EQ(out, "/private/etc/hosts");
  EXPECT_TRUE(StringUtils::UTF8ToNative("x", out));
  EXPECT_EQ(out, "x");
}

// A null pointer fails; the first call clears the output, and each of the three calls logs one
// record.
TEST(StringConversions, NullTextsFail) {
  RecordingLogger logger;
  std::string out = "stale";
  EXPECT_FALSE(StringUtils::NativeToUTF8(static_cast<const char*>(nullptr), out, &logger));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(StringUtils::UTF8ToNative(static_cast<const char*>(nullptr), out, &logger));
  EXPECT_FALSE(StringUtils::UTF8ToNFCNative(static_cast<const char*>(nullptr), out, &logger));
  EXPECT_EQ(logger.records.size(), 3u);
}

TEST(StringConversions, CompositionGivesCanonicalComposedForm) {
  // Composition joins a base letter with a combining mark, combines Hangul jamo into a syllable
  // and replaces a singleton such as the angstrom sign, while text that is already composed stays
  // as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"Cafe\xCC\x81", "Caf\xC3\xA9"},                  // e + combining acute
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},                   // already composed
      {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "\xED\x95\x9C"},  // Hangul jamo to a syllable
      {"\xE2\x84\xAB", "\xC3\x85"},                     // angstrom sign to A with ring
  };
  for (const auto& [input, composed] : cases) {
    SCOPED_TRACE(input);
    std::string out = "stale";
    EXPECT_TRUE(StringUtils::UTF8ToNFCNative(input, out));
    EXPECT_EQ(out, composed);
    out = "stale";
    EXPECT_TRUE(StringUtils::UTF8ToNFCNative(input.c_str(), out));
    EXPECT_EQ(out, composed);
  }
}

TEST(StringConversions, CompositionRefusesTextThatIsNotUtf8) {
  // Each input is malformed UTF-8; the call fails, leaves the output as it was, and logs one
  // record at level 40 in the "StringUtils" category.
  const std::string cases[] = {"\xFF", "abc\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"};
  for (const std::string& input : cases) {
    SCOPED_TRACE(input);
    RecordingLogger logger;
    std::string out = "kept";
    EXPECT_FALSE(StringUtils::UTF8ToNFCNative(input, out, &logger));
    EXPECT_EQ(out, "kept");
    ASSERT_EQ(logger.records.size(), 1u);
    EXPECT_EQ(logger.records[0].level, 40);
    EXPECT_EQ(logger.records[0].category, "StringUtils");
  }
}

}  // namespace
