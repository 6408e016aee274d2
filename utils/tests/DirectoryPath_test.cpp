/*
 * Tests FileUtils::GetDirectoryPath for each PathTypes value while the process runs as a given
 * bundle and the image has a console user. Lookups of that user's folders switch the effective
 * user to it and back, so the tests check euidHistory and who owns the folders made. A home that
 * fails the run's checks must never be switched to, created in or returned, even if it changes
 * later. On every failure the output keeps its previous value. failSeteuidTo and failFolderLookup
 * inject errors into the simulated platform.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "logging/LogPaths.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Folders.h"
#include "utils/FileUtils.h"
#include "utils/PathTypes.h"
#include "utils/tests/FolderFixture.h"
#include "utils/tests/RecordingLogger.h"

namespace VESKUtils {
namespace {

using utils_testing::FolderExpectation;
using utils_testing::FolderFixture;
using utils_testing::kAliceUid;
using utils_testing::RecordingLogger;

// The bundle the fixture presents as the running program, which the running-program entry of the
// table returns.
constexpr const char* kBundle = "/Applications/Korvo Skyvault Cleaner Tool.app";
constexpr const char* kAppSupport = "/Library/Application Support";
constexpr const char* kAliceAppSupport = "/Users/alice/Library/Application Support";

// The expected result for each numeric path type: the path, or nullopt where the lookup must fail,
// with the third field true exactly for paths under the console user's home. Several numbers share
// a path, as 2 and 3 do, and -1, 31 and 1000 lie outside the numbering.
const std::vector<FolderExpectation>& libraryNumbering() {
  static const std::vector<FolderExpectation> table = {
      {0, "/Applications", false},
      {1, std::nullopt, false},
      {2, kAppSupport, false},
      {3, kAppSupport, false},
      {4, std::nullopt, false},
      {5, std::nullopt, false},
      {6, std::nullopt, false},
      {7, std::nullopt, false},
      {8, "/var/root", false},
      {9, "/Users/alice/Documents", true},
      {10, std::nullopt, false},
      {11, kAliceAppSupport, true},
      {12, "/Users/Shared", false},
      {13, std::nullopt, false},
      {14, "/tmp", false},
      {15, kBundle, false},
      {16, "/Applications", false},
      {17, std::string(kAppSupport) + "/Korvo", false},
      {18, std::string(kAliceAppSupport) + "/Korvo", true},
      {19, "/Users/Shared/Korvo", false},
      {20, std::string(kAppSupport) + "/Korvo/VESK", false},
      {21, std::string(kAliceAppSupport) + "/Korvo/VESK", true},
      {22, "/Users/Shared/Korvo/VESK", false},
      {23, "/Applications/Utilities/Korvo Application Manager/", false},
      {24, std::string(kAppSupport) + "/Korvo/VESK/Tollin", false},
      {25, std::string(kAliceAppSupport) + "/Korvo/VESK/Tollin", true},
      {26, std::string(kAppSupport) + "/Korvo/KorvoApplicationManager/YAVRefs", false},
      {27, std::string(kAppSupport) + "/Korvo/ZULRefs", false},
      {28, std::string(kAppSupport) + "/Korvo/Korvo Desktop Common", false},
      {29, "/Applications/Utilities/Korvo Skyvault/", false},
      {30, "/Library/Preferences", false},
      {31, std::nullopt, false},
      {-1, std::nullopt, false},
      {1000, std::nullopt, false},
  };
  return table;
}

class DirectoryPathTest : public FolderFixture {
 protected:
  DirectoryPathTest() { runAsBundle(kBundle); }
};

TEST_F(DirectoryPathTest, EveryValueOfTheLibraryNumberingWithAConsoleUser) {
  // expectEveryValue checks each row of the table in turn.
  expectEveryValue(libraryNumbering());
}

TEST_F(DirectoryPathTest, FoldersLookedUpAsTheConsoleUserBelongToThatUser) {
  // Removing the folder makes the lookup create it, so its owner can be checked.
  std::filesystem::remove_all(image_.host(kAliceAppSupport));
  std::string out;
  ASSERT_TRUE(FileUtils::GetDirectoryPath(PathTypes::kConsoleUserApplicationSupportFolder, out));
  struct stat status {};
  ASSERT_EQ(::stat(image_.host(out).c_str(), &status), 0);
  // The folder was made while switched, so the console user owns it, not root.
  EXPECT_EQ(status.st_uid, kAliceUid);
}

TEST_F(DirectoryPathTest, WithoutAConsoleUserTheLookupRunsAsTheCurrentUser) {
  // With no console user no switch is made: the user folders resolve under root's home and the
  // history stays empty.
  image_.setConsoleUser(std::nullopt);
  macplat::resetEffectiveUser();
  std::string out;
  ASSERT_TRUE(FileUtils::GetDirectoryPath(PathTypes::kConsoleUserDocumentsFolder, out));
  EXPECT_EQ(out, "/var/root/Documents");
  ASSERT_TRUE(FileUtils::GetDirectoryPath(PathTypes::kKorvoUserFolder, out));
  EXPECT_EQ(out, "/var/root/Library/Application Support/Korvo");
  EXPECT_TRUE(macplat::euidHistory().empty());
}

TEST_F(DirectoryPathTest, ARefusedSwitchIsAFailureNotRootsFolder) {
  // Every switch to the console user is refused; the lookup must fail rather than fall back to
  // root's folders.
  macplat::failSeteuidTo(kAliceUid);
  RecordingLogger logger;
  for (const auto type : {PathTypes::kConsoleUserDocumentsFolder, PathTypes::kVeskUserFolder}) {
    std::string out = "untouched";
    EXPECT_FALSE(FileUtils::GetDirectoryPath(type, out, &logger));
    EXPECT_EQ(out, "untouched");
  }
  EXPECT_EQ(macplat::geteuid(), 0u);
  // The result says it all: folder lookups log nothing.
  EXPECT_TRUE(logger.records.empty());
}

// The console user's folders are looked up only where a cleaner running as root may work:
// otherwise nothing is switched, made or handed out, and the lookup fails.
TEST_F(DirectoryPathTest, AHomeTheRunMayNotWorkInIsNeverLookedUpIn) {
  struct Case {
    const char* name;
    std::function<void()> setUp;  // on top of the cases before
    const char* unchanged;        // a folder that must not be made
  };
  // A home that is a link, a home that does not exist, another user's home, and a second user name
  // with the same uid: each must fail both lookups.
  const Case cases[] = {
      {"LinkAsTheHome",
       [this] {
         image_.link("/Users/Shared/alice", "../../private/etc");
         image_.setConfig("user alice", "home", "/Users/Shared/alice");
       },
       "/private/etc/Documents"},
      {"MissingHome", [this] { image_.setConfig("user alice", "home", "/opt/alice"); }, "/opt"},
      {"AnotherUsersHome",
       [this] {
         image_.addUser("bob", 502, 20);
         image_.setConfig("user alice", "home", "/Users/bob");
       },
       "/Users/bob/Library/Application Support/Korvo"},
      // Last: the image keeps every case's settings.
      {"SecondEntryForTheUid",
       [this] {
         image_.setConfig("user alice", "home", "/Users/alice");
         image_.setConfig("user mallory", "uid", "501").setConfig("user mallory", "gid", "20");
       },
       "/Users/alice/Library/Application Support/Korvo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    // Called after each setUp so the next lookup judges the changed image.
    resetPlatform();
    for (const auto type : {PathTypes::kConsoleUserDocumentsFolder, PathTypes::kKorvoUserFolder}) {
      std::string out = "untouched";
      EXPECT_FALSE(FileUtils::GetDirectoryPath(type, out));
      EXPECT_EQ(out, "untouched");
    }
    // No seteuid call at all: the home is rejected before any switch.
    EXPECT_TRUE(macplat::euidHistory().empty());
    // The folder the lookup would have made must not exist.
    EXPECT_FALSE(image_.exists(c.unchanged));
  }
}

// A run judges its console user once: a home that appears after the first look-up is no more
// worked in than before, by the folder look-ups or by the log's.
TEST_F(DirectoryPathTest, EveryLookUpTakesTheRunsOneVerdict) {
  // The home is removed before the first lookup, so the run's verdict is negative.
  std::filesystem::remove_all(image_.host("/Users/alice"));
  for (const bool homeMadeMeanwhile : {false, true}) {
    SCOPED_TRACE(homeMadeMeanwhile);
    // Second pass: the home now exists with the right owner, yet the earlier verdict still stands.
    if (homeMadeMeanwhile) image_.folder("/Users/alice").owner("/Users/alice", kAliceUid, 20);
    std::string out = "untouched";
    EXPECT_FALSE(FileUtils::GetDirectoryPath(PathTypes::kConsoleUserDocumentsFolder, out));
    // The log paths' user-folder lookup follows the same verdict.
    EXPECT_FALSE(vesk::getUserFolder(out));
    EXPECT_EQ(out, "untouched");
  }
  EXPECT_TRUE(macplat::euidHistory().empty());
  EXPECT_FALSE(image_.exists("/Users/alice/Documents"));
}

// The run judges the home once; a link that the user puts in its place afterwards (the Shared
// folder is writable by every user) must not lead the folders made as root elsewhere.
TEST_F(DirectoryPathTest, AHomeSwappedForALinkAfterTheVerdictIsNotFollowed) {
  // A home in the shared folder, owned by the console user, passes the checks on the first lookup.
  image_.folder("/Users/Shared/alice").owner("/Users/Shared/alice", kAliceUid, 20);
  image_.setConfig("user alice", "home", "/Users/Shared/alice");
  std::string out;
  ASSERT_TRUE(FileUtils::GetDirectoryPath(PathTypes::kConsoleUserDocumentsFolder, out));
  EXPECT_EQ(out, "/Users/Shared/alice/Documents");

  ASSERT_TRUE(std::filesystem::remove_all(image_.host("/Users/Shared/alice")));
  // The home is swapped for a relative link to a root-owned folder after the verdict; the next
  // lookup must not make Library inside it and must end as root.
  image_.folder("/private/etc/target").link("/Users/Shared/alice", "../../private/etc/target");
  out = "untouched";
  EXPECT_FALSE(FileUtils::GetDirectoryPath(PathTypes::kConsoleUserApplicationSupportFolder, out));
  EXPECT_EQ(out, "untouched");
  EXPECT_FALSE(image_.exists("/private/etc/target/Library"));
  EXPECT_EQ(macplat::geteuid(), 0u);
}

TEST_F(DirectoryPathTest, AFailedSwitchBackIsAFailure) {
  // The first switch back to root fails, and the second attempt, made on leaving the lookup,
  // succeeds.
  macplat::failSeteuidTo(0, 1);
  RecordingLogger logger;
  std::string out = "untouched";
  EXPECT_FALSE(FileUtils::GetDirectoryPath(PathTypes::kConsoleUserDocumentsFolder, out, &logger));
  EXPECT_EQ(out, "untouched");
  // The process ran on as another user: the one line a folder lookup writes.
  ASSERT_EQ(logger.records.size(), 1u);
  // This failure is logged at level 50.
  EXPECT_EQ(logger.records[0].level, 50);
  // The message starts with the id the switch back was going to.
  EXPECT_EQ(logger.records[0].message.rfind("Failed to switch the effective user back to 0", 0), 0u);
  // The second attempt, on leaving the lookup, got the process back to its own user.
  EXPECT_EQ(macplat::geteuid(), 0u);
}

TEST_F(DirectoryPathTest, AFailedBaseLookupNeverGivesASuffixAlone) {
  // Failing the base folder lookups in the local and user domains must make every type built on
  // them fail, never return its suffix alone.
  macplat::failFolderLookup(macplat::kLocalDomain, macplat::fourCharCode("asup"), macplat::kFnfErr);
  macplat::failFolderLookup(macplat::kUserDomain, macplat::fourCharCode("asup"), macplat::kIoErr);
  macplat::failFolderLookup(macplat::kLocalDomain, macplat::fourCharCode("uti\xC4"), macplat::kIoErr);
  for (const auto type : {PathTypes::kCommonFilesX86Folder, PathTypes::kKorvoCommonFolder,
                          PathTypes::kVeskCommonFolder, PathTypes::kTollinCommonFolder,
                          PathTypes::kKorvoUserFolder, PathTypes::kTollinUserFolder,
                          PathTypes::kApplicationManagerFolder, PathTypes::kSkyvaultFolder}) {
    SCOPED_TRACE(static_cast<int>(type));
    // Seeded with a stale path that a failure must not overwrite.
    std::string out = "/stale";
    EXPECT_FALSE(FileUtils::GetDirectoryPath(type, out));
    EXPECT_EQ(out, "/stale");
  }
}

TEST_F(DirectoryPathTest, AFileWhereTheFolderBelongsFailsTheLookup) {
  std::filesystem::remove_all(image_.host("/Library/Preferences"));
  // A plain file where the preferences folder belongs.
  image_.file("/Library/Preferences", "not a folder");
  std::string out = "untouched";
  EXPECT_FALSE(FileUtils::GetDirectoryPath(PathTypes::kPreferencesFolder, out));
  EXPECT_EQ(out, "untouched");
}

TEST_F(DirectoryPathTest, AProgramOutsideAnyBundleAndOutsideTheImageHasNoFolder) {
  ::unsetenv("MACHINE_MAIN_BUNDLE");
  std::string out = "untouched";
  // This test runs from the build tree, outside the image and outside any ".app" folder.
  EXPECT_FALSE(FileUtils::GetDirectoryPath(PathTypes::kRunningProgram, out));
  // The program's folder fails the same way, and neither call writes the output.
  EXPECT_FALSE(FileUtils::GetDirectoryPath(PathTypes::kRunningProgramFolder, out));
  EXPECT_EQ(out, "untouched");
}

}  // namespace
}  // namespace VESKUtils
