/*
 * Checks StringUtils::MatchRegularExpression, which searches text for a boost pattern with
 * optional case folding and keeps compiled patterns in a cache. Every pattern is asked more than
 * once, so a cached pattern must answer exactly as a fresh one would.
 */
#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <string>
#include <thread>
#include <vector>

#include "utils/StringUtils.h"

namespace {

// The pattern may match anywhere in the text, and an inline "(?i)" folds case even when case
// sensitivity is asked for.
TEST(RegularExpression, SearchesAnywhereWithTheCaseAsAsked) {
  const struct {
    std::string pattern, text;
    bool caseSensitive, found;
  } cases[] = {
      {"b\\.c", "aB.c", false, true},
      {"b\\.c", "aB.c", true, false},
      {"b\\.c", "aBxc", false, false},
      {"^127\\.0\\.0\\.1\\s+activate\\.korvo\\.example$", "127.0.0.1 ACTIVATE.korvo.example", false, true},
      {"\\d{3}", "ab12c", true, false},
      {"", "anything", true, true},
      {"(?i)x", "X", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern + " in " + c.text);
    EXPECT_EQ(StringUtils::MatchRegularExpression(c.pattern, c.text, c.caseSensitive), c.found);
    // The second call is served by the cache and must give the same answer.
    EXPECT_EQ(StringUtils::MatchRegularExpression(c.pattern, c.text, c.caseSensitive), c.found);
  }
}

// The second call must throw too, so a failed compile is never remembered as a usable result.
TEST(RegularExpression, APatternThatDoesNotCompileThrowsEveryTime) {
  for (int i = 0; i < 2; ++i) {
    EXPECT_THROW(StringUtils::MatchRegularExpression("(unclosed", "text", false), boost::regex_error);
  }
}

TEST(RegularExpression, CachedPatternsStayCorrectBeyondTheCacheSize) {
  // More patterns than the cache keeps, asked for again in the same order: every answer is
  // still computed from the right pattern and flags.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 200; ++i) {
      const std::string pattern = "host" + std::to_string(i) + "\\b";
      SCOPED_TRACE(pattern);
      // The same pattern gives different answers under the two case flags, so cached entries must
      // be told apart by flag as well as by pattern; the "\b" makes "host1" not match inside
      // "host10".
      ASSERT_TRUE(StringUtils::MatchRegularExpression(pattern, "a HOST" + std::to_string(i) + " b", false));
      ASSERT_FALSE(StringUtils::MatchRegularExpression(pattern, "a HOST" + std::to_string(i) + " b", true));
      ASSERT_FALSE(StringUtils::MatchRegularExpression(pattern, "host" + std::to_string(i) + "0", false));
    }
  }
}

// Eight threads walk the same 80 patterns from different offsets, so they use one cache at the
// same time; each thread counts mismatches in its own slot, so no counter is shared.
TEST(RegularExpression, ThreadsShareTheCache) {
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int i = 0; i < 500; ++i) {
        const std::string pattern = "p" + std::to_string((i + t) % 80);
        if (!StringUtils::MatchRegularExpression(pattern, "xx" + pattern + "yy", true)) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
}

}  // namespace
