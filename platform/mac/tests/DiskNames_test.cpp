#include "platform/mac/DiskNames.h"

#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(macplat::sameDiskName(c.a, c.b), c.same) << c.a << " | " << c.b;
  }
}

TEST(DiskNames, AKeyOfOnlyIgnorableCodePointsIsEmpty) {
  EXPECT_EQ(macplat::diskNameKey("\xE2\x80\x8B\xE2\x80\x8C"), "");
  EXPECT_EQ(macplat::diskNameKey("/Users/Alice"), "/users/alice");
}

}  // namespace
