/*
 * Checks parsing of dotted version text into four 64-bit parts, and numeric comparison of the
 * results.
 */
#include <gtest/gtest.h>

#include <string>

#include "utils/StringUtils.h"

namespace {

// Parts start at 9 so the tests can see which ones the parser leaves untouched; parsing is
// expected to succeed even for empty text.
StringUtils::PackageVersion parsed(const std::string& text) {
  StringUtils::PackageVersion version;
  version.parts = {9, 9, 9, 9};
  EXPECT_TRUE(StringUtils::GetPackageVersionFromPackageVersionString(text, version));
  return version;
}

TEST(PackageVersion, PartsReadInOrderAndTheRestKept) {
  EXPECT_EQ(parsed("1.2.3.4").parts, (std::array<std::int64_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(parsed("10.2").parts, (std::array<std::int64_t, 4>{10, 2, 9, 9}));
  EXPECT_EQ(parsed("1.2.3.4.5").parts, (std::array<std::int64_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(parsed("").parts, (std::array<std::int64_t, 4>{9, 9, 9, 9}));
  // A part with no leading digits reads as 0, and digits followed by letters keep the digits, so
  // "a.7b" gives 0 and 7.
  EXPECT_EQ(parsed("a.7b").parts, (std::array<std::int64_t, 4>{0, 7, 9, 9}));
  EXPECT_EQ(parsed("3000000000.1").parts, (std::array<std::int64_t, 4>{3000000000LL, 1, 9, 9}));
}

TEST(PackageVersion, ComparisonIsNumeric) {
  const struct {
    std::string a, b;
    int result;
  } cases[] = {
      {"1.2.0.0", "1.10.0.0", -1}, {"1.10.0.0", "1.2.0.0", 1}, {"2.0.0.0", "2.0.0.0", 0},
      {"1.0.0.1", "1.0.0.0", 1},   {"0.9.9.9", "1.0.0.0", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    StringUtils::PackageVersion a, b;
    StringUtils::GetPackageVersionFromPackageVersionString(c.a, a);
    StringUtils::GetPackageVersionFromPackageVersionString(c.b, b);
    // Comparison returns -1, 0 or 1, part by part as numbers, so 2 is below 10 even though "2"
    // sorts after "10" as text.
    EXPECT_EQ(StringUtils::ComparePackageVersion(a, b), c.result);
  }
}

}  // namespace
