/*
 * Tests CompiledEndPoints, a list of host-name expressions with a cheap pre-check. markCandidates
 * gives one flag per pattern saying whether the pattern could match a text, and foundIn or
 * removeFrom then run the full expression for a single pattern index. Only patterns of the
 * built-in form get a literal pre-check; the others are flagged for every text. The tests check
 * that the pre-check ignores case, that a skipped pattern would never have matched, and that a
 * pattern that does not compile makes the constructor throw.
 */
#include "Tarnwick/Source/Header/CompiledEndPoints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The indexes in this list are the pattern indexes used by every test below, so entries 0 and 1
// are pre-checked and entries 2 and 3 are not.
const std::vector<std::string> kPatterns = {
    "[^,\\s]*blocked\\.test[^,\\s]*",   // built-in form: pre-checked
    "[^,\\s]*ads_1-x[^,\\s]*",          // built-in form without a dot
    "[^,\\s]*blocked.test[^,\\s]*",     // an unescaped dot matches any byte: no pre-check
    "(?i)^ads[0-9]+",                   // another form: no pre-check
};

// markCandidates fills an out-vector, so this wrapper returns it as a value that cases can
// compare; it holds one flag per pattern, in list order.
std::vector<char> candidatesIn(const CompiledEndPoints& patterns, const std::string& text) {
  std::vector<char> candidates;
  patterns.markCandidates(text, candidates);
  return candidates;
}

TEST(CompiledEndPoints, LiteralPreCheckLetsThroughExactlyTheTextsThatHoldTheLiteral) {
  const CompiledEndPoints patterns(kPatterns);
  struct Case {
    std::string text;
    std::vector<char> candidates;
  };
  // Patterns 2 and 3 are flagged even for the empty text. Pattern 0 is flagged only where
  // "blocked.test" appears in any case, so "blocked.tes" and "blocked_test" leave it at 0, while
  // "ADS_1-X" flags pattern 1.
  const Case cases[] = {
      {"", {0, 0, 1, 1}},
      {"127.0.0.1 keep.test", {0, 0, 1, 1}},
      {"127.0.0.1 x.BLOCKED.Test,y", {1, 0, 1, 1}},
      {"blocked_test ADS_1-X", {0, 1, 1, 1}},
      {"blocked.tes", {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(candidatesIn(patterns, c.text), c.candidates);
  }
}

TEST(CompiledEndPoints, LiteralPositionsAreWhereSomeLiteralBeginsInAnyCase) {
  const CompiledEndPoints withLiterals({kPatterns[0], kPatterns[1]});
  EXPECT_FALSE(withLiterals.hasPatternWithoutLiteral());
  EXPECT_EQ(withLiterals.literalPositions(""), std::vector<std::size_t>{});
  // Offsets are those of each literal's first byte: "keep.test\n" and "x." take bytes 0 to 11, so
  // "BLOCKED" starts at 12, and ".Test," ends at 24, so "ads_1-x" starts at 25. The cut-off
  // "blocked.tes" gives no position.
  EXPECT_EQ(withLiterals.literalPositions("keep.test\nx.BLOCKED.Test,ads_1-x\nblocked.tes"),
            (std::vector<std::size_t>{12, 25}));
  // The unescaped-dot and (?i) forms carry no literal.
  EXPECT_TRUE(CompiledEndPoints(kPatterns).hasPatternWithoutLiteral());
}

// The pre-check may only ever skip texts in which the expression finds nothing.
TEST(CompiledEndPoints, PreCheckNeverHidesAMatch) {
  std::vector<std::string> list = kPatterns;
  list.push_back("[^,\\s]*Q[^,\\s]*");  // a literal of one byte, also at the end of a text
  const CompiledEndPoints patterns(list);
  // The alphabet mixes both cases of the literals' bytes with separators, high bytes and a NUL,
  // which the s suffix keeps in the string.
  const std::string alphabet = "blockedBLOCKEDtes.T_ads1-xqQ ,\t#\xC0\x7F\0"s;
  // A fixed seed makes every run build the same texts, so a failure repeats.
  std::uint32_t state = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int length = static_cast<int>(state % 24); length > 0; --length) {
      state = state * 1664525u + 1013904223u;
      text += alphabet[(state >> 8) % alphabet.size()];
    }
    state = state * 1664525u + 1013904223u;
    const std::vector<char> candidates = candidatesIn(patterns, text);
    for (std::size_t index = 0; index < patterns.size(); ++index) {
      // Only skipped patterns are checked, because a flagged pattern is allowed to find nothing.
      if (!candidates[index]) {
        ASSERT_FALSE(patterns.foundIn(index, text)) << "pattern " << index << " in " << text;
      }
    }
  }
}

TEST(CompiledEndPoints, RemovesWholeHostNamesCaseInsensitively) {
  const CompiledEndPoints patterns(kPatterns);
  std::string text = "127.0.0.1 a.Blocked.TEST,keep.test b.blocked.test";
  // Both whole host names go in any case, while the comma and the spaces stay; the second call
  // finds nothing left and returns false.
  EXPECT_TRUE(patterns.removeFrom(0, text));
  EXPECT_EQ(text, "127.0.0.1 ,keep.test ");
  EXPECT_FALSE(patterns.removeFrom(0, text));
  EXPECT_TRUE(patterns.foundIn(3, "ADS12.example"));
  // Pattern 3 is anchored with ^, so "ads12" after "x " does not match.
  EXPECT_FALSE(patterns.foundIn(3, "x ads12"));
}

TEST(CompiledEndPoints, PatternThatDoesNotCompileThrows) {
  // The bad pattern comes second, so construction fails even when an earlier pattern compiled.
  EXPECT_THROW(CompiledEndPoints({"[^,\\s]*ok[^,\\s]*", "(unclosed"}), boost::regex_error);
}

}  // namespace
