/*
 * Tests the folder-token lookups against an ImageBuilder machine image whose console user is alice
 * (uid 501, group 20). The fixture resets the effective user and clears injected folder-lookup
 * failures both before and after each test, so one test's failures or uid switches do not reach
 * the next. euidHistory therefore lists only the switches a test itself caused.
 */
#include "macapp/support/FolderTokens.h"

#include <gtest/gtest.h>

#include "installdb/vorni/VorniFiles.h"

#include <string>
#include <vector>

#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Folders.h"
#include "testing/ImageBuilder.h"

namespace {

using testing_support::ImageBuilder;

class FolderTokensTest : public ::testing::Test {
 protected:
  FolderTokensTest() {
    image_.addUser("alice", 501, 20).setConsoleUser("alice");
    macplat::resetEffectiveUser();
    macplat::clearFolderFailures();
  }
  ~FolderTokensTest() override {
    macplat::clearFolderFailures();
    macplat::resetEffectiveUser();
  }

  ImageBuilder image_;
};

struct TokenCase {
  const char* token;
  const char* folder;
};

TEST_F(FolderTokensTest, EveryTokenResolvesToItsFolder) {
  const TokenCase cases[] = {
      {"[KorvoCommon]", "/Library/Application Support/Korvo"},
      {"[KorvoProgramFiles]", "/Applications"},
      {"[Common]", "/Library/Application Support"},
      {"[ProgramFiles]", "/Applications"},
      {"[SharedApplicationData]", "/Library/Application Support"},
      {"[SharedDocuments]", "/Users/Shared"},
      {"[Utilities]", "/Applications/Utilities"},
      {"[FontsFolder]", "/Library/Fonts"},
      {"[Library]", "/Library"},
      {"[ScriptingAdditions]", "/Library/ScriptingAdditions"},
      {"[InternetPlugins]", "/Library/Internet Plug-Ins"},
      {"[ColorSyncProfiles]", "/Library/ColorSync/Profiles"},
      {"[UserInternetPlugins]", "/Users/alice/Library/Internet Plug-Ins"},
      {"[UserPreferences]", "/Users/alice/Library/Preferences"},
      {"[UserAppFolder]", "/Users/alice/Applications"},
      {"[UserCommon]", "/Users/alice/Library/Application Support"},
      {"[UserLibrary]", "/Users/alice/Library"},
  };
  // Ties the table to folderTokens(): a token added there without a case here fails this
  // assertion.
  ASSERT_EQ(std::size(cases), folderTokens().size());
  for (const TokenCase& c : cases) {
    EXPECT_EQ(resolveFolderToken(c.token), c.folder) << c.token;
  }
  // The lookup makes a missing well-known folder, for the user as that user.
  EXPECT_TRUE(image_.exists("/Library/ScriptingAdditions"));
  EXPECT_TRUE(image_.exists("/Users/alice/Applications"));
}

// Asking where a folder is, without the wish to use it, must leave the machine as it was.
TEST_F(FolderTokensTest, ExistingFolderLookupMakesNothing) {
  // Only these two folders exist beforehand; the other three must still be absent after the
  // lookups.
  image_.folder("/Library/Fonts").folder("/Users/alice/Library/Preferences");
  const TokenCase cases[] = {
      {"[ScriptingAdditions]", ""},
      {"[ColorSyncProfiles]", ""},
      {"[UserInternetPlugins]", ""},
      {"[FontsFolder]", "/Library/Fonts"},
      {"[UserPreferences]", "/Users/alice/Library/Preferences"},
  };
  for (const TokenCase& c : cases) EXPECT_EQ(resolveExistingFolderToken(c.token), c.folder) << c.token;
  for (const char* folder :
       {"/Library/ScriptingAdditions", "/Library/ColorSync", "/Users/alice/Library/Internet Plug-Ins"}) {
    EXPECT_FALSE(image_.exists(folder)) << folder;
  }
  // The process is back at uid 0 after the lookups.
  EXPECT_EQ(macplat::geteuid(), 0u);
}

TEST_F(FolderTokensTest, OnlyTheWholeTokenInItsOwnCaseMatches) {
  // A different case, trailing text, a prefix-only match and "[INSTALLDIR]" all give "", and so
  // does a null token.
  for (const char* text : {"[korvocommon]", "[KorvoCommon]/x", "KorvoCommon", "", "[KorvoCommon] ", "[INSTALLDIR]",
                           "[KorvoCommon_x64]"}) {
    EXPECT_EQ(resolveFolderToken(text), "") << text;
  }
  EXPECT_EQ(resolveFolderToken(nullptr), "");
}

TEST_F(FolderTokensTest, UserTokenRunsAsTheConsoleUserAndSwitchesBack) {
  EXPECT_EQ(resolveFolderToken("[UserLibrary]"), "/Users/alice/Library");
  EXPECT_EQ(macplat::geteuid(), 0u);
  // One switch to alice's uid for the lookup, and one back to root.
  EXPECT_EQ(macplat::euidHistory(), (std::vector<uid_t>{501, 0}));
}

TEST_F(FolderTokensTest, FailedUserLookupStillSwitchesBack) {
  macplat::failFolderLookup(macplat::kUserDomain, macplat::fourCharCode("dlib"), macplat::kFnfErr);
  // The injected user-domain failure gives "", yet the switch back to uid 0 still happens.
  EXPECT_EQ(resolveFolderToken("[UserLibrary]"), "");
  EXPECT_EQ(macplat::geteuid(), 0u);
  EXPECT_EQ(macplat::euidHistory(), (std::vector<uid_t>{501, 0}));
}

TEST_F(FolderTokensTest, WithoutConsoleUserTheProcessUsersFolderIsGiven) {
  image_.setConsoleUser(std::nullopt);
  // With no console user, no switch is made and root's home folder is used.
  EXPECT_EQ(resolveFolderToken("[UserLibrary]"), "/var/root/Library");
  EXPECT_TRUE(macplat::euidHistory().empty());
}

// Falling back to root's folder would point the removal list at root's Library instead.
TEST_F(FolderTokensTest, RefusedSwitchToTheConsoleUserGivesNothing) {
  macplat::failSeteuidTo(501);
  // A refused switch gives "" instead of a path under root's home, and nothing is created there.
  EXPECT_EQ(resolveFolderToken("[UserPreferences]"), "");
  EXPECT_EQ(macplat::geteuid(), 0u);
  EXPECT_FALSE(image_.exists("/var/root/Library/Preferences"));
}

TEST_F(FolderTokensTest, FailedLocalLookupGivesNoSuffixAlone) {
  macplat::failFolderLookup(macplat::kLocalDomain, macplat::fourCharCode("asup"), macplat::kFnfErr);
  // When the local-domain lookup behind "[KorvoCommon]" fails, the result is "", not the trailing
  // folder name alone.
  EXPECT_EQ(resolveFolderToken("[KorvoCommon]"), "");
}

TEST_F(FolderTokensTest, LongFolderPathIsReturnedWhole) {
  std::string home = "/Users";
  while (home.size() < 1100) home += "/" + std::string(100, 'h');
  image_.addUser("bob", 502, 20).setConfig("user bob", "home", home).setConsoleUser("bob");
  image_.folder(home).owner(home, 502, 20);
  EXPECT_EQ(resolveFolderToken("[UserLibrary]"), home + "/Library");
}

// The engine's fixed places are written with "[KorvoCommon]" and with the literal path; the
// installer databases are found through the data store's own look-up. All three must agree.
TEST_F(FolderTokensTest, MakersFolderIsTheDataStoresRoot) {
  std::string root;
  ASSERT_TRUE(vorniDbPath(root));
  EXPECT_EQ(root, resolveFolderToken("[KorvoCommon]"));
  EXPECT_EQ(root, "/Library/Application Support/Korvo");
}

// The lookup may ask for a larger buffer a few times; one that never stops asking has failed.
TEST_F(FolderTokensTest, LookupThatAsksForALargerBufferIsAskedAgain) {
  const macplat::OSType support = macplat::fourCharCode("asup");
  const struct {
    macplat::OSErr error;
    int count;
    const char* folder;
  } cases[] = {
      {macplat::kBufferTooSmall, 3, "/Library/Application Support/Korvo"},
      {-210, 1, "/Library/Application Support/Korvo"},
      {macplat::kBufferTooSmall, -1, ""},
      {macplat::kIoErr, 1, ""},
  };
  for (const auto& c : cases) {
    // Each case injects `error` for `count` lookups. Three too-small answers, and one of the -210
    // error, still end with the folder; a -1 count of too-small answers, and a single I/O error,
    // give "".
    macplat::failFolderLookup(macplat::kLocalDomain, support, c.error, c.count);
    EXPECT_EQ(resolveFolderToken("[KorvoCommon]"), c.folder) << c.error << " x " << c.count;
    // Cleared after each case so that one case's failure does not carry into the next.
    macplat::clearFolderFailures();
  }
}

TEST_F(FolderTokensTest, FindFolderPathReportsFailureAndLeavesTheOutputAlone) {
  std::string path = "unchanged";
  // A failed lookup leaves `path` as it was; a successful one overwrites it.
  EXPECT_FALSE(findFolderPath(macplat::kLocalDomain, macplat::fourCharCode("none"), true, &path));
  EXPECT_EQ(path, "unchanged");
  EXPECT_TRUE(findFolderPath(macplat::kLocalDomain, macplat::fourCharCode("font"), false, &path));
  EXPECT_EQ(path, "/Library/Fonts");
}

}  // namespace
