/*
 * Checks the splitting, joining, trimming, replacing, quoting and case helpers of StringUtils. The
 * list form of SplitStrings is compared with splitByCopyingTails, a plain restatement of its
 * tail-by-tail rule, over every short text on a three-letter alphabet and over one long text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/StringUtils.h"

namespace {

using Items = std::vector<std::string>;

// Each occurrence splits, so n delimiters give n + 1 items with empty ones kept, except that empty
// text gives no items. The output is replaced and the item count returned.
TEST(StringLists, SplitAtOneDelimiter) {
  struct Case {
    std::string text, delimiter;
    Items items;
  };
  const Case cases[] = {
      {"", ",", {}},
      {",", ",", {"", ""}},
      {"a,b,", ",", {"a", "b", ""}},
      {"a,,b", ",", {"a", "", "b"}},
      {"abc", ",", {"abc"}},
      {"a::b::", "::", {"a", "b", ""}},
      {"a,b", "", {"a,b"}},   // an empty delimiter never splits
      {"", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.delimiter);
    Items out{"stale"};
    EXPECT_EQ(StringUtils::SplitStrings(out, c.text, c.delimiter), static_cast<int>(c.items.size()));
    EXPECT_EQ(out, c.items);
  }
}

// This form appends to the output and returns only the number of items it added. Each round takes
// the last item, and the first listed delimiter found in it does the split, even if another
// delimiter occurs earlier: "a,b;c" with ";" listed before "," gives "a,b" and "c".
TEST(StringLists, SplitAtAListSplitsOnlyTheTailAndTheFirstListedDelimiterDecides) {
  struct Case {
    std::string text;
    Items delimiters;
    Items items;
  };
  const Case cases[] = {
      {"a,b;c", {";", ","}, {"a,b", "c"}},
      {"a;b,", {";", ","}, {"a", "b"}},
      {"a,b,c", {";", ","}, {"a", "b", "c"}},
      {"a;b;c,d", {",", ";"}, {"a;b;c", "d"}},
      {"x;", {";", "x"}, {"", ""}},
      {"abc", {";", ","}, {"abc"}},
      {"", {";"}, {""}},
      {"a;b", {"", ";"}, {"a", "b"}},   // an empty delimiter is passed over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Items out{"kept"};
    EXPECT_EQ(StringUtils::SplitStrings(out, c.text, c.delimiters), static_cast<int>(c.items.size()));
    Items expected{"kept"};
    expected.insert(expected.end(), c.items.begin(), c.items.end());
    EXPECT_EQ(out, expected);
  }
}

// The list form as written, copying each tail, to check the faster form against.
Items splitByCopyingTails(const std::string& text, const Items& delimiters) {
  // The whole text is the first tail; each round rewrites the last item and may push the remainder
  // after it.
  Items out{text};
  for (;;) {
    // Copied because out.back() is overwritten below while later delimiters still search the
    // original tail.
    const std::string tail = out.back();
    bool splitOn = false;
    for (const std::string& delimiter : delimiters) {
      if (delimiter.empty()) continue;
      const size_t found = tail.find(delimiter);
      if (found == std::string::npos) continue;
      out.back() = tail.substr(0, found);
      const std::string rest = tail.substr(found + delimiter.size());
      // An empty rest does not stop the round: the item stays cut and the next delimiter tries the
      // same tail. So "x;" with ";" then "x" first becomes "x", then "" with rest ";", and finally
      // "", "".
      if (!rest.empty()) {
        out.push_back(rest);
        splitOn = true;
        break;
      }
    }
    if (!splitOn) return out;
  }
}

TEST(StringLists, SplitAtAListMatchesTheTailByTailRule) {
  const Items delimiters{";", ",", ";;"};
  const char alphabet[] = {'a', ';', ','};
  // Every text of up to seven characters over "a;,".
  for (int length = 0; length <= 7; ++length) {
    // Three to the power of length, so 3280 texts in all for lengths 0 to 7.
    int combinations = 1;
    for (int i = 0; i < length; ++i) combinations *= 3;
    for (int n = 0; n < combinations; ++n) {
      std::string text;
      // Digit i of n, written in base 3, picks character i.
      for (int i = 0, rest = n; i < length; ++i, rest /= 3) text += alphabet[rest % 3];
      SCOPED_TRACE(text);
      Items out;
      StringUtils::SplitStrings(out, text, delimiters);
      ASSERT_EQ(out, splitByCopyingTails(text, delimiters));
    }
  }
  std::string longText;
  // A ";" follows every seventh number, so ";" splits first in each round and commas split only
  // the last chunk; the items begin "0", "1,2,3,4,5,6,7".
  for (int i = 0; i < 5000; ++i) longText += std::to_string(i) + (i % 7 == 0 ? ";" : ",");
  Items out;
  StringUtils::SplitStrings(out, longText, delimiters);
  EXPECT_EQ(out, splitByCopyingTails(longText, delimiters));
}

TEST(StringLists, CombineTrimReplace) {
  EXPECT_EQ(StringUtils::CombineStrings({}, ","), "");
  EXPECT_EQ(StringUtils::CombineStrings({"a"}, ","), "a");
  EXPECT_EQ(StringUtils::CombineStrings({"a", "", "b"}, ", "), "a, , b");

  EXPECT_EQ(StringUtils::Trim("  a b \t", " \t"), "a b");
  EXPECT_EQ(StringUtils::Trim("xxx", "x"), "");
  EXPECT_EQ(StringUtils::Trim("", " "), "");
  EXPECT_EQ(StringUtils::Trim("abc", ""), "abc");

  // Replace works left to right without overlap, so "aa" in "aaa" is replaced once, giving "ba".
  const struct {
    std::string text, search, replacement, result;
  } replacements[] = {
      {"a.b.c", ".", "..", "a..b..c"},   // the replacement is not searched again
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},           // an empty search changes nothing
      {"abc", "b", "", "ac"},
      {"", "a", "b", ""},
  };
  for (const auto& r : replacements) {
    SCOPED_TRACE(r.text + " " + r.search);
    std::string text = r.text;
    StringUtils::Replace(text, r.search, r.replacement);
    EXPECT_EQ(text, r.result);
    EXPECT_EQ(StringUtils::StringFindAndReplace<char>(r.text, r.search, r.replacement), r.result);
  }
  EXPECT_EQ(StringUtils::StringFindAndReplace<wchar_t>(L"a-b", L"-", L"--"), L"a--b");
}

TEST(StringLists, QuotedListsAndCase) {
  std::string list;
  StringUtils::AppendQuotedString(list, "a");
  // Each item is wrapped in single quotes with inner quotes doubled, and items are separated by
  // commas.
  EXPECT_EQ(StringUtils::AppendQuotedString(list, "b'c"), "'a','b''c'");
  std::string single;
  EXPECT_EQ(StringUtils::AppendQuotedString(single, "it's"), "'it''s'");

  // Only ASCII letters change case; the two-byte accented letters stay as they are.
  EXPECT_EQ(StringUtils::ToLower("AbC-\xC3\x89"), "abc-\xC3\x89");
  EXPECT_EQ(StringUtils::ToUpper("aBc-\xC3\xA9"), "ABC-\xC3\xA9");

  EXPECT_FALSE(StringUtils::IsMultiByte(L""));
  // Only characters above U+00FF count as multibyte.
  EXPECT_FALSE(StringUtils::IsMultiByte(L"caf\u00E9"));
  EXPECT_TRUE(StringUtils::IsMultiByte(L"\u0100"));
}

}  // namespace
