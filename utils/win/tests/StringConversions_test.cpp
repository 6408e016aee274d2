#include <gtest/gtest.h>

#include "utils/win/StringUtils.h"

namespace {

TEST(WinStringConversionsTest, RoundTripsAndReplacement) {
  struct Case {
    std::string utf8;
    std::wstring wide;
    std::string back;
  };
  const Case cases[] = {
      {"", L"", ""},
      {"hosts ホスト", L"hosts ホスト", "hosts ホスト"},
      {"\xF0\x9F\x98\x80", L"\U0001F600", "\xF0\x9F\x98\x80"},  // one character, not two
      {"a\xFF" "b", L"a\uFFFD" "b", "a\xEF\xBF\xBD" "b"},
      {std::string("cut\0after", 9), L"cut", "cut"},
  };
  for (const Case& c : cases) {
    std::wstring wide = L"old";
    EXPECT_TRUE(StringUtils::UTF8ToNative(c.utf8.c_str(), wide));
    EXPECT_EQ(wide, c.wide);
    EXPECT_EQ(StringUtils::UTF8ToNative(c.utf8), c.wide);
    std::string back = "old";
    EXPECT_TRUE(StringUtils::NativeToUTF8(wide.c_str(), back));
    EXPECT_EQ(back, c.back);
    EXPECT_EQ(StringUtils::NativeToUTF8(wide), c.back);
  }
  std::string out = "old";
  EXPECT_FALSE(StringUtils::NativeToUTF8(nullptr, out));
  EXPECT_EQ(out, "");
}

}  // namespace
