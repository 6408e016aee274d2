#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"

namespace winplat {
namespace {

TEST(TextTest, InvalidUtf8BecomesOneReplacementPerMaximalSequence) {
  struct Case {
    std::string input;
    std::wstring expected;
  };
  const Case cases[] = {
      {"", L""},
      {"a\xFF" "b", L"a\xFFFD" L"b"},
      {"\xE3\x81", L"\xFFFD"},                 // a cut three-byte sequence is one character
      {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},  // an encoded surrogate is not a character
      {"\xC0\xAF", L"\xFFFD\xFFFD"},            // an over-long form
      {"\xE6\x97\xA5\xE6\x9C\xAC", L"\x65E5\x672C"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8ToWide(c.input), c.expected) << c.input;
}

TEST(TextTest, NonBmpSurvivesUtf8WideUtf16AndBack) {
  const std::string text = "x\xF0\x9F\x98\x80y";  // U+1F600 between two letters
  const std::wstring wide = utf8ToWide(text);
  ASSERT_EQ(wide.size(), 3u);  // one element per character with a 32-bit wchar_t
  EXPECT_EQ(static_cast<uint32_t>(wide[1]), 0x1F600u);
  EXPECT_EQ(utf16Length(wide), 4u);
  const std::string utf16 = wideToUtf16le(wide);
  EXPECT_EQ(utf16, std::string("x\0\x3D\xD8\x00\xDE" "y\0", 8));
  EXPECT_EQ(utf16leToWide(utf16), wide);
  EXPECT_EQ(wideToUtf8(wide), text);
}

TEST(TextTest, BrokenUtf16BecomesReplacement) {
  // An unpaired high surrogate, a lone low one, and an odd last byte.
  EXPECT_EQ(utf16leToWide(std::string("\x3D\xD8" "a\0" "\x00\xDC" "b", 7)), L"\xFFFD" L"a\xFFFD\xFFFD");
  EXPECT_EQ(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextTest, TruncationNeverSplitsACharacter) {
  const std::string text = "ab\xE6\x97\xA5";  // two letters and a three-byte character
  EXPECT_EQ(truncateUtf8(text, 4), "ab");
  EXPECT_EQ(truncateUtf8(text, 5), text);
  EXPECT_EQ(truncateUtf8("a\xFF\xFF", 2), "a\xFF");  // invalid bytes cut one by one
  const std::wstring wide = L"a" + std::wstring(1, static_cast<wchar_t>(0x1F600));
  EXPECT_EQ(truncateUtf16(wide, 2), L"a");
  EXPECT_EQ(truncateUtf16(wide, 3), wide);
}

TEST(TextTest, CodePagesUseTheDefaultCharacterAndTheImagesPages) {
  testing_support::ImageBuilder image(testing_support::ImageBuilder::Os::Windows);
  std::string bytes;
  bool usedDefault = false;
  ASSERT_EQ(wideToCodePage(1252, L"\x20AC\x65E5", 0, &bytes, &usedDefault), ERROR_SUCCESS);
  EXPECT_EQ(bytes, "\x80?");
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(wideToCodePage(1252, L"abc", 2, &bytes), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(bytes, "");
  ASSERT_EQ(wideToCodePage(CP_OEMCP, L"\x00E9", 0, &bytes), ERROR_SUCCESS);  // 437 by default
  EXPECT_EQ(bytes, "\x82");
  std::wstring wide;
  ASSERT_EQ(codePageToWide(437, "\x82", &wide), ERROR_SUCCESS);
  EXPECT_EQ(wide, L"\x00E9");
  ASSERT_EQ(codePageToWide(1252, "a\x81z", &wide), ERROR_SUCCESS);  // 0x81 is undefined in 1252
  EXPECT_EQ(wide, L"a\xFFFDz");
  EXPECT_EQ(wideToCodePage(99999, L"a", 0, &bytes), ERROR_INVALID_PARAMETER);

  image.setConfig("machine", "ansi_codepage", "1251");
  ASSERT_EQ(codePageToWide(CP_ACP, "\xC0", &wide), ERROR_SUCCESS);
  EXPECT_EQ(wide, L"\x0410");
}

TEST(TextTest, CaseFoldingCoversLatinGreekAndCyrillic) {
  EXPECT_EQ(compareNoCaseLocale(L"\x00C9T\x00C9", L"\x00E9t\x00E9"), 0);
  EXPECT_EQ(compareNoCaseLocale(L"\x0391\x0410\x0100", L"\x03B1\x0430\x0101"), 0);
  EXPECT_LT(compareNoCaseLocale(L"apple", L"Banana"), 0);  // not byte order ('B' < 'a')
  EXPECT_LT(compareNoCaseLocale(L"ab", L"ABC"), 0);
}

TEST(TextTest, WideFormatterCutsWhereVswprintfGivesUp) {
  const std::wstring long5000(5000, L'x');
  const std::wstring cut = formatWide(4094, L"%ls", long5000.c_str());
  EXPECT_EQ(cut.size(), 4094u);
  // "%s" is a narrow argument with glibc, "%ls" a wide one.
  EXPECT_EQ(formatWide(100, L"%s-%ls-%d", "narrow", L"wide", 7), L"narrow-wide-7");
  const std::wstring smiles(3, static_cast<wchar_t>(0x1F600));
  EXPECT_EQ(formatWide(5, L"%ls", smiles.c_str()).size(), 2u);  // no half pair at the cut
}

}  // namespace
}  // namespace winplat
