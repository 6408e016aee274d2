/*
 * Checks token replacement and the token dictionary. ReplaceAllTokens makes a single left-to-right
 * pass that matches whole tokens case-sensitively, keeps unknown tokens as written and never
 * rescans text it has inserted. replaceTokens also reports which dictionary entries it used.
 * buildTokenDictionary is checked for its size, its first entry and its values.
 */
#include "macapp/support/TokenDictionary.h"

#include <gtest/gtest.h>

#include "macapp/engine/KRVTInstaller.h"
#include "testing/ImageBuilder.h"

namespace {

TEST(TokenDictionaryTest, ReplacementIsOnePassAndNeverRescansInsertedText) {
  const krvt::TokenDictionary dictionary{
      {"[INSTALLDIR]", "/Applications/[Library]"},
      {"[Library]", "/Library"},
      {"[Lib]", "/short"},
  };
  // "[Lib]/[Library]" gives "/short//Library" because each position must match a whole token, and
  // "[Lib]" is not the start of "[Library]".
  const std::pair<const char*, const char*> cases[] = {
      {"[INSTALLDIR]/x", "/Applications/[Library]/x"},
      {"[Library]/a/[Library]", "/Library/a//Library"},
      {"[Lib]/[Library]", "/short//Library"},
      {"[KorvoCommon_x64]/x", "[KorvoCommon_x64]/x"},
      {"[library]/x", "[library]/x"},
      {"no token", "no token"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(KRVTInstaller::ReplaceAllTokens(text, dictionary), expected) << text;
  }
}

TEST(TokenDictionaryTest, ReportsWhichTokensWereReplaced) {
  const krvt::TokenDictionary dictionary{{"[A]", "a"}, {"[B]", ""}};
  std::vector<std::size_t> used;
  EXPECT_EQ(krvt::replaceTokens("[B]/[A]/[A]", dictionary, &used), "/a/a");
  // The indices are dictionary positions in the order the tokens occur: [B] is entry 1, then [A]
  // twice is 0, 0. The empty value of [B] still counts as used.
  EXPECT_EQ(used, (std::vector<std::size_t>{1, 0, 0}));
}

TEST(TokenDictionaryTest, DictionaryHoldsTheInstallFolderAndTheFourteenListTokens) {
  testing_support::ImageBuilder image;
  image.addUser("alice", 501, 20).setConsoleUser("alice");
  // The argument becomes the value of [INSTALLDIR], which the next checks expect as the first
  // entry.
  const krvt::TokenDictionary dictionary = krvt::buildTokenDictionary("NULL");
  ASSERT_EQ(dictionary.size(), 15u);
  EXPECT_EQ(dictionary.front(), (std::pair<std::string, std::string>{"[INSTALLDIR]", "NULL"}));
  for (const auto& [token, value] : dictionary) {
    EXPECT_NE(token, "[ScriptingAdditions]");
    EXPECT_NE(token, "[ColorSyncProfiles]");
    EXPECT_NE(token, "[UserInternetPlugins]");
    // With a console user set on the image, every one of the fifteen tokens resolves to a
    // non-empty value.
    EXPECT_FALSE(value.empty()) << token;
  }
}

}  // namespace
