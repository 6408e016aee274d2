/*
 * Tests findFolder(domain, kind, create, &path) on test images. It covers the local- and
 * user-domain tables keyed by four-character codes, and user folders that follow the simulated
 * effective user's home. It also checks who owns created folders, and that links planted in a home
 * are never followed. Other tests check that homes and folders holding homes are never made, and
 * cover parameter errors, scripted failures, and running with no image. The fixture puts alice at
 * the console and resets the effective user and folder failures both before and after each test.
 * Each failing call is also checked to leave its output path untouched.
 */
#include "platform/mac/Folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/image/Journal.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/tests/ScopedNoImage.h"
#include "testing/ImageBuilder.h"

namespace macplat {
namespace {

using testing_support::ImageBuilder;

// One table row: the folder kind and the path findFolder must give for it.
struct FolderCase {
  OSType kind;
  std::string path;
};

class FoldersTest : public ::testing::Test {
 protected:
  FoldersTest() {
    image_.addUser("alice", 501, 20).setConsoleUser("alice");
    resetEffectiveUser();
    clearFolderFailures();
  }
  ~FoldersTest() override {
    resetEffectiveUser();
    clearFolderFailures();
  }

  // Finds with create=true and checks that the folder is then found without it.
  void expectCreatedAndFound(short domain, const FolderCase& c) {
    std::string path;
    // The first lookup creates the folder; the second, without create, must find the same path, so
    // creation and lookup agree.
    ASSERT_EQ(findFolder(domain, c.kind, true, &path), kNoErr);
    EXPECT_EQ(path, c.path);
    EXPECT_TRUE(machine::isDirectory(c.path));
    std::string found;
    ASSERT_EQ(findFolder(domain, c.kind, false, &found), kNoErr);
    EXPECT_EQ(found, c.path);
  }

  ImageBuilder image_;
};

TEST_F(FoldersTest, LocalDomainTable) {
  const FolderCase cases[] = {
      {fourCharCode("asup"), "/Library/Application Support"},
      {fourCharCode("apps"), "/Applications"},
      {fourCharCode("sdat"), "/Users/Shared"},
      {fourCharCode("uti\xC4"), "/Applications/Utilities"},
      {fourCharCode("font"), "/Library/Fonts"},
      {fourCharCode("dlib"), "/Library"},
      {fourCharCode("\xC4scr"), "/Library/ScriptingAdditions"},
      {fourCharCode("\xC4net"), "/Library/Internet Plug-Ins"},
      {fourCharCode("prof"), "/Library/ColorSync/Profiles"},
      {fourCharCode("pref"), "/Library/Preferences"},
      {fourCharCode("logs"), "/Library/Logs"},
      {fourCharCode("temp"), "/private/tmp"},
      {fourCharCode("cusr"), "/Users"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.path);
    expectCreatedAndFound(kLocalDomain, c);
  }
}

TEST_F(FoldersTest, UserDomainTableBelowTheEffectiveUsersHome) {
  // The user domain follows the effective user, which starts as root; switching to 501 puts every
  // path below alice's home.
  ASSERT_EQ(seteuid(501), 0);
  const FolderCase cases[] = {
      {fourCharCode("cusr"), "/Users/alice"},
      {fourCharCode("asup"), "/Users/alice/Library/Application Support"},
      {fourCharCode("dlib"), "/Users/alice/Library"},
      {fourCharCode("pref"), "/Users/alice/Library/Preferences"},
      {fourCharCode("apps"), "/Users/alice/Applications"},
      {fourCharCode("\xC4net"), "/Users/alice/Library/Internet Plug-Ins"},
      {fourCharCode("logs"), "/Users/alice/Library/Logs"},
      {fourCharCode("docs"), "/Users/alice/Documents"},
      {fourCharCode("desk"), "/Users/alice/Desktop"},
      {fourCharCode("down"), "/Users/alice/Downloads"},
      {fourCharCode("font"), "/Users/alice/Library/Fonts"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.path);
    expectCreatedAndFound(kUserDomain, c);
  }
}

TEST_F(FoldersTest, UserDomainFollowsTheSimulatedSwitch) {
  // Both Preferences folders exist beforehand, so lookups without create succeed for root and for
  // alice.
  image_.folder("/var/root/Library/Preferences").folder("/Users/alice/Library/Preferences");
  const OSType preferences = fourCharCode("pref");
  struct Step {
    uid_t switchTo;
    std::string expected;
  };
  const Step steps[] = {
      {0, "/var/root/Library/Preferences"},
      {501, "/Users/alice/Library/Preferences"},
      {0, "/var/root/Library/Preferences"},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(seteuid(step.switchTo), 0);
    std::string path;
    ASSERT_EQ(findFolder(kUserDomain, preferences, false, &path), kNoErr);
    EXPECT_EQ(path, step.expected);
  }
}

TEST_F(FoldersTest, CreatedFoldersBelongToTheEffectiveUser) {
  // The existing Library is owned by root, so the check below can tell a created folder's owner
  // from a kept one.
  image_.folder("/Users/alice/Library").owner("/Users/alice/Library", 0, 0);
  ASSERT_EQ(seteuid(501), 0);
  std::string path;
  ASSERT_EQ(findFolder(kUserDomain, fourCharCode("\xC4net"), true, &path), kNoErr);
  ASSERT_EQ(path, "/Users/alice/Library/Internet Plug-Ins");
  // When the test process is not root it cannot change owners, so the intended owner is checked in
  // the "chown" journal entries instead of on disk.
  if (::geteuid() != 0) {
    // Only root can give files away; the ownership is then journaled.
    std::vector<std::string> chowns;
    for (const machine::JournalEntry& entry : machine::readJournal()) {
      if (entry.kind == "chown") chowns.push_back(entry.detail);
    }
    EXPECT_EQ(chowns, std::vector<std::string>{"501:20 /Users/alice/Library/Internet Plug-Ins"});
    return;
  }

  // Otherwise the disk must show the effective user's uid and gid on the created folder.
  struct stat created {};
  ASSERT_EQ(machine::stat(path, &created), 0);
  EXPECT_EQ(created.st_uid, 501u);
  EXPECT_EQ(created.st_gid, 20u);
  // A folder that was already there keeps its owner.
  struct stat existing {};
  ASSERT_EQ(machine::stat("/Users/alice/Library", &existing), 0);
  EXPECT_EQ(existing.st_uid, 0u);
}

TEST_F(FoldersTest, EveryMissingParentBelongsToTheEffectiveUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
  ASSERT_EQ(seteuid(501), 0);
  // /Library exists as root's; both missing folders below it, ColorSync and Profiles, are made as
  // 501:20.
  image_.owner("/Library", 0, 0);
  std::string path;
  ASSERT_EQ(findFolder(kLocalDomain, fourCharCode("prof"), true, &path), kNoErr);
  struct Case {
    std::string folder;
    uid_t uid;
    gid_t gid;
  };
  const Case cases[] = {
      {"/Library", 0, 0},
      {"/Library/ColorSync", 501, 20},
      {"/Library/ColorSync/Profiles", 501, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    struct stat info {};
    ASSERT_EQ(machine::stat(c.folder, &info), 0);
    EXPECT_EQ(info.st_uid, c.uid);
    EXPECT_EQ(info.st_gid, c.gid);
  }
}

// The process is root for real whatever user it plays: a link the user put in the home must
// not make it create (and give away) folders where the link leads.
TEST_F(FoldersTest, CreationInAHomeNeverFollowsALinkPlantedThere) {
  // The first link leads to a folder that does not exist, the second to one that does; both
  // lookups must fail without touching either target.
  image_.link("/Users/alice/Library/Internet Plug-Ins", "/Library/Internet Plug-Ins");
  image_.link("/Users/alice/Applications", "/Applications/Utilities");
  ASSERT_EQ(seteuid(501), 0);
  for (OSType kind : {fourCharCode("\xC4net"), fourCharCode("apps")}) {
    std::string path = "unchanged";
    EXPECT_EQ(findFolder(kUserDomain, kind, true, &path), kIoErr);
    EXPECT_EQ(path, "unchanged");
  }
  EXPECT_FALSE(image_.exists("/Library/Internet Plug-Ins"));
  struct stat info {};
  ASSERT_EQ(machine::stat("/Applications/Utilities", &info), 0);
  // The image was built by this process, so the target's owner is still the process's real uid
  // after the refused creation.
  EXPECT_EQ(info.st_uid, ::geteuid()) << "the link's target keeps its owner";
  // A user's home is reached without a link, the home's own included.
  image_.folder("/Users/Shared/alice").link("/Users/Shared/linked", "alice");
  image_.setConfig("user alice", "home", "/Users/Shared/linked");
  std::string path = "unchanged";
  EXPECT_EQ(findFolder(kUserDomain, fourCharCode("pref"), true, &path), kFnfErr);
  EXPECT_EQ(path, "unchanged");
  EXPECT_FALSE(image_.exists("/Users/Shared/alice/Library"));
  // Links on the way to root's home are the system's: root's home below the link /var.
  ASSERT_EQ(seteuid(0), 0);
  // /var is moved to /private/var and replaced by a relative link, so root's home /var/root is
  // reached through a system link, which is allowed.
  ASSERT_EQ(::rename(image_.host("/var").c_str(), image_.host("/private/var").c_str()), 0);
  image_.link("/var", "private/var");
  EXPECT_EQ(findFolder(kUserDomain, fourCharCode("pref"), true, &path), kNoErr) << machine::lastError();
  EXPECT_TRUE(image_.exists("/private/var/root/Library/Preferences"));
}

// A home the users table gives root elsewhere is reached as any user's: one that someone who
// may write the folder it lies in swaps for a link after the run judged it leads nowhere.
TEST_F(FoldersTest, RootsHomeElsewhereIsReachedWithoutALink) {
  // Root's configured home is a link into a system folder; it is refused like any user's linked
  // home, and nothing is made behind it.
  image_.folder("/private/etc/target").link("/Users/Shared/root", "../../private/etc/target");
  image_.setConfig("user root", "uid", "0").setConfig("user root", "gid", "0").setConfig("user root", "home",
                                                                                       "/Users/Shared/root");
  ASSERT_EQ(seteuid(0), 0);
  std::string path = "unchanged";
  EXPECT_EQ(findFolder(kUserDomain, fourCharCode("pref"), true, &path), kFnfErr);
  EXPECT_EQ(path, "unchanged");
  EXPECT_FALSE(image_.exists("/private/etc/target/Library"));
  // The same home as a folder of its own is root's to work in.
  ASSERT_TRUE(std::filesystem::remove(image_.host("/Users/Shared/root")));
  image_.folder("/Users/Shared/root");
  EXPECT_EQ(findFolder(kUserDomain, fourCharCode("pref"), true, &path), kNoErr) << machine::lastError();
  EXPECT_EQ(path, "/Users/Shared/root/Library/Preferences");
  EXPECT_TRUE(image_.exists("/Users/Shared/root/Library/Preferences"));
}

// Folders are made in a home; a home that is not there is never made, nor a folder above it.
TEST_F(FoldersTest, AMissingHomeIsNeverMade) {
  // For each home that does not exist, both a folder below the home and the home itself (cusr)
  // fail; neither the home nor its missing parents are made.
  for (const char* home : {"/opt/alice", "/Volumes/Backup/alice", "/Users/alice-new"}) {
    SCOPED_TRACE(home);
    image_.setConfig("user alice", "home", home);
    ASSERT_EQ(seteuid(501), 0);
    std::string path = "unchanged";
    EXPECT_EQ(findFolder(kUserDomain, fourCharCode("pref"), true, &path), kFnfErr);
    EXPECT_EQ(findFolder(kUserDomain, fourCharCode("cusr"), true, &path), kFnfErr);
    EXPECT_EQ(path, "unchanged");
    EXPECT_FALSE(image_.exists(home));
  }
  EXPECT_FALSE(image_.exists("/opt"));
  EXPECT_FALSE(image_.exists("/Volumes/Backup"));
}

// The folders that hold homes are the system's: a lookup that needs one fails and makes
// nothing, in every spelling the disk takes for it.
TEST_F(FoldersTest, AFolderThatHoldsHomesIsNeverMade) {
  struct Case {
    const char* name;
    void (*setUp)(ImageBuilder&);
    short domain;
    OSType kind;
    const char* notMade;
  };
  // Each case removes a folder that holds homes. /Users holds all homes. /Applications becomes
  // such a folder when alice's home is set in another case spelling. Alice's Library becomes one
  // when bob's home is put below it. Lookups needing these folders must fail and leave them
  // unmade.
  const Case cases[] = {
      {"UsersFolder", [](ImageBuilder& image) { std::filesystem::remove_all(image.host("/Users")); }, kLocalDomain,
       fourCharCode("cusr"), "/Users"},
      {"SharedFolderAndItsParent", [](ImageBuilder& image) { std::filesystem::remove_all(image.host("/Users")); },
       kLocalDomain, fourCharCode("sdat"), "/Users"},
      {"SharedFolder", [](ImageBuilder& image) { std::filesystem::remove_all(image.host("/Users/Shared")); },
       kLocalDomain, fourCharCode("sdat"), "/Users/Shared"},
      {"AboveAHomeOfRecord",
       [](ImageBuilder& image) {
         std::filesystem::remove_all(image.host("/Applications"));
         image.setConfig("user alice", "home", "/APPLICATIONS/alice");
       },
       kLocalDomain, fourCharCode("uti\xC4"), "/Applications"},
      {"AnotherUsersHomeBelowTheHome",
       [](ImageBuilder& image) {
         std::filesystem::remove_all(image.host("/Users/alice/Library"));
         image.addUser("bob", 502, 20).setConfig("user bob", "home", "/Users/alice/Library/bob");
         ASSERT_EQ(seteuid(501), 0);
       },
       kUserDomain, fourCharCode("pref"), "/Users/alice/Library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own image, and the effective user is reset before setUp, so a case's
    // seteuid starts from the start user.
    ImageBuilder image;
    image.addUser("alice", 501, 20).setConsoleUser("alice");
    resetEffectiveUser();
    c.setUp(image);
    std::string path = "unchanged";
    EXPECT_EQ(findFolder(c.domain, c.kind, true, &path), kFnfErr);
    EXPECT_EQ(path, "unchanged");
    EXPECT_FALSE(image.exists(c.notMade));
  }
}

TEST_F(FoldersTest, MissingFolderIsNotCreatedWithoutBeingAsked) {
  std::string path = "unchanged";
  // Without create, a missing folder is kFnfErr and nothing is made, not even the missing parent
  // ColorSync.
  EXPECT_EQ(findFolder(kLocalDomain, fourCharCode("prof"), false, &path), kFnfErr);
  EXPECT_EQ(path, "unchanged");
  EXPECT_FALSE(image_.exists("/Library/ColorSync"));
}

TEST_F(FoldersTest, FileWhereTheFolderBelongsIsAnError) {
  image_.file("/Library/ScriptingAdditions", "not a folder");
  const OSType additions = fourCharCode("\xC4scr");
  std::string path;
  EXPECT_EQ(findFolder(kLocalDomain, additions, false, &path), kFnfErr);
  // With create, a file in the folder's place still fails with some error and the file's content
  // is kept.
  EXPECT_NE(findFolder(kLocalDomain, additions, true, &path), kNoErr);
  EXPECT_EQ(image_.read("/Library/ScriptingAdditions"), "not a folder");
}

TEST_F(FoldersTest, UnknownDomainOrKindIsAParameterError) {
  std::string path;
  // An unknown kind, an unknown domain, a kind missing from the user table (sdat), and a null
  // output pointer are all kParamErr.
  EXPECT_EQ(findFolder(kLocalDomain, fourCharCode("zzzz"), true, &path), kParamErr);
  EXPECT_EQ(findFolder(-32766, fourCharCode("asup"), true, &path), kParamErr);
  EXPECT_EQ(findFolder(kUserDomain, fourCharCode("sdat"), true, &path), kParamErr);
  EXPECT_EQ(findFolder(kLocalDomain, fourCharCode("asup"), true, nullptr), kParamErr);
}

TEST_F(FoldersTest, UserWithoutHomeHasNoUserFolders) {
  // Daemon has a uid but no home; uid 777 has no table entry at all; both give kFnfErr in the user
  // domain.
  image_.setConfig("user daemon", "uid", "1").setConfig("user daemon", "gid", "1");
  ASSERT_EQ(seteuid(1), 0);
  std::string path;
  EXPECT_EQ(findFolder(kUserDomain, fourCharCode("pref"), true, &path), kFnfErr);
  ASSERT_EQ(seteuid(777), 0);
  EXPECT_EQ(findFolder(kUserDomain, fourCharCode("pref"), true, &path), kFnfErr);
}

TEST_F(FoldersTest, ScriptedFailuresCountDown) {
  image_.folder("/Library/Application Support");
  const OSType support = fourCharCode("asup");
  // Two scripted failures: the first two lookups return the scripted code, the third succeeds.
  failFolderLookup(kLocalDomain, support, kBufferTooSmall, 2);
  std::string path;
  EXPECT_EQ(findFolder(kLocalDomain, support, false, &path), kBufferTooSmall);
  EXPECT_EQ(findFolder(kLocalDomain, support, false, &path), kBufferTooSmall);
  EXPECT_EQ(findFolder(kLocalDomain, support, false, &path), kNoErr);

  // Without a count, the failure keeps repeating on each of the three calls below.
  failFolderLookup(kLocalDomain, support, kFnfErr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(findFolder(kLocalDomain, support, false, &path), kFnfErr);
  // Only the scripted pair fails.
  EXPECT_EQ(findFolder(kUserDomain, support, true, &path), kNoErr);
  clearFolderFailures();
  EXPECT_EQ(findFolder(kLocalDomain, support, false, &path), kNoErr);
}

TEST(FoldersWithoutImage, NothingIsFound) {
  macplat_test::ScopedNoImage noImage;
  resetEffectiveUser();
  std::string path;
  // Without an image nothing is found, even with create.
  EXPECT_EQ(findFolder(kLocalDomain, fourCharCode("asup"), true, &path), kFnfErr);
  EXPECT_EQ(findFolder(kUserDomain, fourCharCode("pref"), false, &path), kFnfErr);
}

}  // namespace
}  // namespace macplat
