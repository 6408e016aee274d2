/*
 * Checks GetURLEncodedString, which percent-encodes UTF-8 text in place.
 */
#include <gtest/gtest.h>

#include <string>

#include "utils/StringUtils.h"

namespace {

TEST(UrlEncoding, EncodesEverythingButUnreservedCharacters) {
  // Letters, digits and -._~!*'() pass through; every other byte, including each byte of a
  // multibyte character, becomes % followed by two uppercase hex digits.
  const std::pair<std::string, std::string> cases[] = {
      {"a b/c", "a%20b%2Fc"},
      {"", ""},
      {"AZaz09-._~!*'()", "AZaz09-._~!*'()"},
      {":/?#[]@$&+,;=", "%3A%2F%3F%23%5B%5D%40%24%26%2B%2C%3B%3D"},
      {"100%", "100%25"},
      {"Caf\xC3\xA9", "Caf%C3%A9"},
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
      {"\"<>\\^`{|}\n", "%22%3C%3E%5C%5E%60%7B%7C%7D%0A"},
  };
  for (const auto& [text, encoded] : cases) {
    SCOPED_TRACE(text);
    std::string inOut = text;
    EXPECT_TRUE(StringUtils::GetURLEncodedString(inOut));
    EXPECT_EQ(inOut, encoded);
  }
}

TEST(UrlEncoding, TextThatIsNotUtf8StaysUnchanged) {
  // Malformed UTF-8 makes the call fail and leaves the string untouched, spaces included.
  const std::string cases[] = {"a\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "a b\x80"};
  for (const std::string& text : cases) {
    std::string inOut = text;
    EXPECT_FALSE(StringUtils::GetURLEncodedString(inOut));
    EXPECT_EQ(inOut, text);
  }
}

}  // namespace
