/*
 * Checks reading numbers from text and writing integers, doubles and pointers as text.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <string>

#include "utils/StringUtils.h"

namespace {

TEST(StringNumbers, IntegersAreReadLikeAtoi) {
  // Leading spaces and a sign are accepted, reading stops at the first non-digit, "0x1F" reads as
  // 0, and out-of-range values clamp to INT_MIN or INT_MAX.
  const std::pair<std::string, int> cases[] = {
      {"", 0},          {"42", 42},        {"  -7x", -7},   {"+3", 3},
      {"abc", 0},       {"12abc", 12},     {"0x1F", 0},     {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(StringUtils::UTF8ToInt(text), value);
    EXPECT_EQ(StringUtils::NativeStringToInt(text), value);
  }
}

TEST(StringNumbers, LongsAreReadLikeAtoll) {
  // The same rules apply at 64 bits, so 3000000000 fits and larger values clamp to INT64_MAX.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"", 0}, {"3000000000", 3000000000LL}, {" -12z", -12}, {"99999999999999999999", INT64_MAX},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(StringUtils::UTF8ToLong(text), value);
  }
}

TEST(StringNumbers, NativeLongsReadHexadecimalAfter0x) {
  // A 0x or 0X prefix switches to base 16; a prefix with no valid hex digit after it gives 0.
  const std::pair<std::string, long long> cases[] = {
      {"0x1F", 31}, {"0X1f", 31}, {"", 0},       {"12abc", 12}, {"  15", 15},
      {"-4", -4},   {"abc", 0},   {"0x", 0},     {"0xZZ", 0},   {"99999999999999999999", LLONG_MAX},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(StringUtils::NativeStringToLong(text), value);
  }
}

TEST(StringNumbers, Formatting) {
  std::string out;
  EXPECT_TRUE(StringUtils::IntToNativeString(-15, out));
  EXPECT_EQ(out, "-15");
  EXPECT_EQ(StringUtils::IntToNativeString(INT_MIN), "-2147483648");
  EXPECT_EQ(StringUtils::IntToUTF8(7), "7");
  EXPECT_TRUE(StringUtils::LongToNativeString(LLONG_MIN, out));
  EXPECT_EQ(out, "-9223372036854775808");
  EXPECT_EQ(StringUtils::LongToUTF8(1234567890123L), "1234567890123");
  EXPECT_TRUE(StringUtils::DoubleToNativeString(1.5, out));
  EXPECT_EQ(out, "1.500000");
  // Fixed notation with six decimals and no exponent, so 1e300 prints all 301 integer digits.
  EXPECT_TRUE(StringUtils::DoubleToNativeString(1e300, out));
  EXPECT_EQ(out.size(), 301u + 7u);  // 301 digits, the point and six decimals
  EXPECT_TRUE(StringUtils::DoubleToNativeString(-DBL_MAX, out));
  // -DBL_MAX has 309 integer digits, plus the sign and ".000000".
  EXPECT_EQ(out.size(), 1u + 309u + 7u);
  EXPECT_EQ(out.rfind("-17976931348623157", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 7), ".000000");
}

TEST(StringNumbers, PointersRoundTrip) {
  int target = 0;
  std::string text;
  EXPECT_TRUE(StringUtils::PtrToNativeStr(&target, text));
  // Pointers print with a "0x" prefix and read back to the same address; NativeStrToPtr also takes
  // "0X" hex and decimal, and junk gives null.
  EXPECT_EQ(text.rfind("0x", 0), 0u);
  EXPECT_EQ(StringUtils::NativeStrToPtr(text), &target);
  EXPECT_EQ(StringUtils::NativeStrToPtr("0X10"), reinterpret_cast<void*>(16));
  EXPECT_EQ(StringUtils::NativeStrToPtr("4096"), reinterpret_cast<void*>(4096));
  EXPECT_EQ(StringUtils::NativeStrToPtr("junk"), nullptr);
}

}  // namespace
