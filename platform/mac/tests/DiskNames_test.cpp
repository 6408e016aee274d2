#include "platform/mac/DiskNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DiskNames, SpellingsTheDiskTakesForOneName) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Shared", "shared", true},
      {"Shared", "\xC5\xBFhared", true},                 // U+017F long s
      {"Network", "Networ\xE2\x84\xAA", true},           // U+212A Kelvin sign
      {"Library", "Librar\xE2\x80\x8By", true},          // U+200B zero width space
      {"Library", "\xEF\xBB\xBFLi\xE2\x80\x8D" "brary", true},  // U+FEFF, U+200D
      {"Caf\xC3\xA9", "Cafe\xCC\x81", true},             // precomposed and decomposed
      {"CAF\xC3\x89", "cafe\xCC\x81", true},
      {"Stra\xC3\x9F" "e", "STRASSE", true},             // full folding of sharp s
      {"Library", "Libraries", false},
      {"Library", "Librar y", false},
      {"a\xFF", "a\xFE", false},                          // bytes that are not UTF-8
      {"a\xFF", "A\xFF", true},
      {"a\xFF", "a\xEF\xBF\xBD", false},                  // not the replacement character
      // Plain ASCII names and names that are ASCII but for one code point or one component.
      {"AZaz09", "azAZ09", true},
      {"@", "`", false},                                  // only letters have a case
      {"[", "{", false},
      {"^", "~", false},
      {"Kelvin", "\xE2\x84\xAA" "ELVIN", true},           // U+212A Kelvin sign
      {"k", "\xE2\x84\xAA", true},
      {"Mass", "Ma\xC5\xBFs", true},                      // U+017F long s
      {"e\xCC\x81", "E\xCC\x81", true},                   // a combining mark after a letter
      {"e\xCC\x81", "e", false},
      {"e\xCC\x81", "\xC3\x89", true},
      {"ab", "a\xE2\x80\x8D" "b", true},                  // U+200D zero width joiner
      {"AB", "a\xE2\x80\x8D" "b", true},
      {"/Users/Alice/Caf\xC3\xA9", "/users/ALICE/cafe\xCC\x81", true},
      {"/Users/Alice/Caf\xC3\xA9", "/users/alice/cafe", false},
      {"/Users/Al\xC4\xB1" "ce", "/Users/Alice", false},  // U+0131 dotless i is its own letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(macplat::sameDiskName(c.a, c.b), c.same) << c.a << " | " << c.b;
  }
}

// Each ASCII character keyed alone and keyed beside a letter outside ASCII, so that the whole
// name is judged by the Unicode rules: both must give the character the same key.
TEST(DiskNames, AsciiNamesGetTheKeysOfTheUnicodeRules) {
  const std::string accented = "\xC3\xA9";  // U+00E9, decomposed in its key
  ASSERT_EQ(macplat::diskNameKey(accented), "e\xCC\x81");
  for (int code = 0; code < 0x80; ++code) {
    const std::string ascii(1, static_cast<char>(code));
    EXPECT_EQ(macplat::diskNameKey(ascii) + macplat::diskNameKey(accented), macplat::diskNameKey(ascii + accented))
        << "code point " << code;
    EXPECT_EQ(macplat::diskNameKey(accented + ascii), macplat::diskNameKey(accented) + macplat::diskNameKey(ascii))
        << "code point " << code;
  }
}

TEST(DiskNames, AKeyOfOnlyIgnorableCodePointsIsEmpty) {
  EXPECT_EQ(macplat::diskNameKey("\xE2\x80\x8B\xE2\x80\x8C"), "");
  EXPECT_EQ(macplat::diskNameKey("/Users/Alice"), "/users/alice");
}

}  // namespace
