/*
 * Tests the path helpers on plain strings through tables of cases, then the user-folder lookups on
 * a simulated machine image from LoggingImageTest. The image fixes a console user, the home and
 * log folders and an effective uid of 0. Its platform layer records every effective-user switch in
 * euidHistory and can be told to refuse a switch or a folder lookup. A test that changes the
 * image's config must call reloadMachineConfig, and resetEffectiveUser where the uid changes,
 * before the lookup sees the change.
 */
#include "logging/LogPaths.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "logging/LogFiles.h"
#include "logging/tests/LoggingTestImage.h"
#include "platform/image/MachineConfig.h"
#include "platform/mac/EffectiveUser.h"

namespace vesk_test {
namespace {

using vesk::appendPath;

// One table row: the starting path, the second argument where the helper takes one, the expected
// return value, and the path or text expected after the call.
struct TextCase {
  const char* input;
  const char* argument;
  bool result;
  const char* output;
};

TEST(LogPathsTest, AppendPath) {
  // Exactly one slash joins the parts, whatever slashes either side brings: "/a//" plus "//b"
  // gives "/a/b". An empty base, or an argument that is empty or only slashes, fails and leaves
  // the path as it was.
  const TextCase cases[] = {
      {"/a", "b", true, "/a/b"},
      {"/a/", "b", true, "/a/b"},
      {"/a//", "//b", true, "/a/b"},
      {"/", "b", true, "/b"},
      {"", "b", false, ""},
      {"/a", "", false, "/a"},
      {"/a", "/", false, "/a"},
  };
  for (const TextCase& test : cases) {
    SCOPED_TRACE(std::string(test.input) + " + " + test.argument);
    std::string path = test.input;
    EXPECT_EQ(appendPath(path, test.argument), test.result);
    EXPECT_EQ(path, test.output);
  }
}

TEST(LogPathsTest, ChangeFileExtension) {
  // Only the last extension is replaced ("a.b.log" gives "a.b.trace"), and a name without one
  // gains it. ".log" counts as a name with no extension. An empty path or one ending in a slash
  // fails unchanged.
  const TextCase cases[] = {
      {"hostFileClean.log", "trace", true, "hostFileClean.trace"},
      {"/Users/john.doe/Logs/x.log", "debug", true, "/Users/john.doe/Logs/x.debug"},
      {"/Users/john.doe/Logs/x", "debug", true, "/Users/john.doe/Logs/x.debug"},
      {"a.b.log", "trace", true, "a.b.trace"},
      {".log", "trace", true, ".log.trace"},
      {"", "trace", false, ""},
      {"/a/", "trace", false, "/a/"},
  };
  for (const TextCase& test : cases) {
    SCOPED_TRACE(test.input);
    std::string path = test.input;
    EXPECT_EQ(vesk::changeFileExtension(path, test.argument), test.result);
    EXPECT_EQ(path, test.output);
  }
}

TEST(LogPathsTest, RemoveLastPathComponent) {
  // A trailing slash is dropped before the last component, and "/a" leaves the root. The root
  // itself, an empty path and a bare name with no slash fail unchanged.
  const TextCase cases[] = {
      {"/a/b", "", true, "/a"},
      {"/a/b/", "", true, "/a"},
      {"/a", "", true, "/"},
      {"/", "", false, "/"},
      {"", "", false, ""},
      {"name", "", false, "name"},
  };
  for (const TextCase& test : cases) {
    SCOPED_TRACE(test.input);
    std::string path = test.input;
    EXPECT_EQ(vesk::removeLastPathComponent(path), test.result);
    EXPECT_EQ(path, test.output);
  }
}

TEST(LogPathsTest, FileNamesAndBaseNames) {
  EXPECT_TRUE(vesk::isFileName("hostFileClean.log"));
  EXPECT_FALSE(vesk::isFileName("Logs/hostFileClean.log"));
  EXPECT_FALSE(vesk::isFileName("/hostFileClean.log"));
  EXPECT_FALSE(vesk::isFileName(""));
  std::string name = "unchanged";
  // The second call reuses the output to show that a failed lookup leaves the earlier result in
  // place.
  EXPECT_TRUE(vesk::getFilePathBaseName("/a/b.log", name));
  EXPECT_EQ(name, "b.log");
  EXPECT_FALSE(vesk::getFilePathBaseName("", name));
  EXPECT_EQ(name, "b.log");
}

TEST(LogPathsTest, ExtensionsBelongToTheLastComponent) {
  // A dot in a folder name does not count, a leading dot makes a hidden name rather than an
  // extension, and "a.tar.gz" has only "gz".
  const TextCase cases[] = {
      // path, unused, has extension, extension
      {"/Users/john.doe/Library/Logs/x.log", "", true, "log"},
      {"/Users/john.doe/Library/Logs/x", "", false, ""},
      {"/a/.hidden", "", false, ""},
      {"a.tar.gz", "", true, "gz"},
  };
  for (const TextCase& test : cases) {
    SCOPED_TRACE(test.input);
    std::string extension;
    EXPECT_EQ(vesk::getFileExtension(test.input, extension), test.result);
    EXPECT_EQ(extension, test.output);
    std::string path = test.input;
    EXPECT_EQ(vesk::removeFileExtension(path), test.result);
    // Only a failed removal is checked to leave the path untouched.
    if (!test.result) {
      EXPECT_EQ(path, test.input);
    }
  }
}

class UserFolderTest : public LoggingImageTest {};

// The lookup runs as the console user and then returns to uid 0, so the history holds exactly
// those two switches.
TEST_F(UserFolderTest, LookupSwitchesToTheConsoleUserAndBack) {
  std::string home;
  ASSERT_TRUE(vesk::getUserFolder(home));
  EXPECT_EQ(home, kHome);
  EXPECT_EQ(macplat::euidHistory(), (std::vector<uid_t>{kAliceUid, 0}));
  EXPECT_EQ(macplat::geteuid(), 0u);
}

// Without a console user nothing is switched, and the home found is root's.
TEST_F(UserFolderTest, LookupWithoutAConsoleUserRunsAsTheEffectiveUser) {
  image_.setConsoleUser(std::nullopt);
  machine::reloadMachineConfig();
  std::string home;
  ASSERT_TRUE(vesk::getUserFolder(home));
  EXPECT_EQ(home, "/var/root");
  EXPECT_TRUE(macplat::euidHistory().empty());
}

// The config makes the effective uid the console user's, so the lookup needs no switch at all.
TEST_F(UserFolderTest, ConsoleUserThatIsTheEffectiveUserNeedsNoSwitch) {
  image_.setConfig("machine", "euid", "501");
  machine::reloadMachineConfig();
  macplat::resetEffectiveUser();
  std::string home;
  ASSERT_TRUE(vesk::getUserFolder(home));
  EXPECT_EQ(home, kHome);
  EXPECT_TRUE(macplat::euidHistory().empty());
}

// When the switch to the console user is refused, the lookup fails before writing the output, and
// the uid is still 0.
TEST_F(UserFolderTest, RefusedSwitchFailsAndLeavesTheOutputAlone) {
  macplat::failSeteuidTo(kAliceUid);
  std::string home = "unchanged";
  EXPECT_FALSE(vesk::getUserFolder(home));
  EXPECT_EQ(home, "unchanged");
  EXPECT_EQ(macplat::geteuid(), 0u);
}

// Here only the switch back is refused. The lookup still fails and the output stays as it was.
TEST_F(UserFolderTest, RefusedSwitchBackFails) {
  macplat::failSeteuidTo(0, 1);
  std::string home = "unchanged";
  EXPECT_FALSE(vesk::getUserFolder(home));
  EXPECT_EQ(home, "unchanged");
}

// A folder lookup that fails with file-not-found still switches back to 0, and the history shows
// both switches.
TEST_F(UserFolderTest, FailedLookupStillSwitchesBack) {
  macplat::failFolderLookup(macplat::kUserDomain, macplat::fourCharCode("cusr"), macplat::kFnfErr);
  std::string home = "unchanged";
  EXPECT_FALSE(vesk::getUserFolder(home));
  EXPECT_EQ(home, "unchanged");
  EXPECT_EQ(macplat::geteuid(), 0u);
  EXPECT_EQ(macplat::euidHistory(), (std::vector<uid_t>{kAliceUid, 0}));
}

// With both folders removed, getTempPath rebuilds the whole chain. The 07777 mask also catches
// set-id and sticky bits, so each folder must carry exactly 0700 and the console user's uid and
// gid.
TEST_F(UserFolderTest, MissingLogFolderIsCreatedOwnedByTheConsoleUser) {
  ASSERT_EQ(machine::rmdir(kLogFolder), 0);
  ASSERT_TRUE(machine::removeTree("/Users/alice/Library"));
  std::string folder;
  ASSERT_TRUE(vesk::getTempPath(folder));
  EXPECT_EQ(folder, kLogFolder);
  for (const char* path : {"/Users/alice/Library", kLogFolder}) {
    SCOPED_TRACE(path);
    struct stat created;
    ASSERT_EQ(machine::lstat(path, &created), 0);
    EXPECT_TRUE(S_ISDIR(created.st_mode));
    EXPECT_EQ(created.st_mode & 07777, 0700u);
    EXPECT_EQ(created.st_uid, kAliceUid);
    EXPECT_EQ(created.st_gid, kAliceGid);
  }
}

// A symbolic link at the log folder's path is refused even though it points at a real folder, and
// so is a plain file at that path.
TEST_F(UserFolderTest, LogFolderThatIsALinkOrAFileIsRefused) {
  image_.folder("/private/elsewhere");
  ASSERT_TRUE(machine::removeTree(kLogFolder));
  image_.link(kLogFolder, "/private/elsewhere");
  std::string folder = "unchanged";
  EXPECT_FALSE(vesk::getTempPath(folder));
  EXPECT_EQ(folder, "unchanged");

  ASSERT_EQ(machine::unlink(kLogFolder), 0);
  image_.file(kLogFolder, "not a folder");
  EXPECT_FALSE(vesk::getTempPath(folder));
}

TEST_F(UserFolderTest, NoHomeFolderGivesNoLogFolder) {
  ASSERT_TRUE(machine::removeTree(kHome));
  std::string folder = "unchanged";
  EXPECT_FALSE(vesk::getTempPath(folder));
  EXPECT_EQ(folder, "unchanged");
}

// A home the run may not work in is not entered: a missing one is not made (nor a folder above
// it), and someone else's folder gets no log folders handed to the console user.
TEST_F(UserFolderTest, HomeTheRunMayNotWorkInGivesNoLogFolder) {
  // One home setup. setUp prepares the image before the home is set, and notMade must still be
  // absent after both lookups.
  struct HomeCase {
    const char* name;
    const char* home;
    void (*setUp)(testing_support::ImageBuilder&);
    const char* notMade;  // the first folder the log folder would have needed
  };
  const HomeCase cases[] = {
      {"MissingWithItsParent", "/opt/alice", [](testing_support::ImageBuilder&) {}, "/opt"},
      {"OnAMissingDisk", "/Volumes/Backup/alice", [](testing_support::ImageBuilder&) {}, "/Volumes/Backup"},
      {"SomeoneElsesFolder", "/Users/guest",
       [](testing_support::ImageBuilder& image) { image.folder("/Users/guest").owner("/Users/guest", 0, 0); },
       "/Users/guest/Library"},
      {"AnotherUsersHomeWithoutLogs", "/Users/bob",
       [](testing_support::ImageBuilder& image) {
         image.addUser("bob", 502, 20);
         std::filesystem::remove_all(image.host("/Users/bob/Library/Logs"));
       },
       "/Users/bob/Library/Logs"},
  };
  for (const HomeCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case builds its own image with the console user and the case's home, then reloads the
    // config and resets the effective user so the lookups see only this setup.
    testing_support::ImageBuilder image;
    image.addUser("alice", kAliceUid, kAliceGid).setConsoleUser("alice");
    test.setUp(image);
    image.setConfig("user alice", "home", test.home);
    machine::reloadMachineConfig();
    macplat::resetEffectiveUser();
    std::string folder = "unchanged";
    std::string home = "unchanged";
    EXPECT_FALSE(vesk::getUserLogFolder(folder, home));
    EXPECT_FALSE(vesk::getUserFolder(home));
    EXPECT_EQ(folder, "unchanged");
    EXPECT_EQ(home, "unchanged");
    // Both lookups give up before any switch, so nothing is recorded.
    EXPECT_TRUE(macplat::euidHistory().empty());
    EXPECT_FALSE(image.exists(test.notMade));
  }
}

// fileExistsAtPath accepts a file and a link to one but not a folder. folderExitsAtPath accepts
// only the folder. createDirectoryPath makes every missing level but fails beneath a file.
TEST_F(UserFolderTest, FileAndFolderTests) {
  image_.file("/Users/alice/f", "x");
  image_.link("/Users/alice/l", "/Users/alice/f");
  EXPECT_TRUE(vesk::fileExistsAtPath("/Users/alice/f"));
  EXPECT_TRUE(vesk::fileExistsAtPath("/Users/alice/l"));
  EXPECT_FALSE(vesk::fileExistsAtPath(kHome));
  EXPECT_FALSE(vesk::fileExistsAtPath("/Users/alice/missing"));
  EXPECT_TRUE(vesk::folderExitsAtPath(kHome));
  EXPECT_FALSE(vesk::folderExitsAtPath("/Users/alice/f"));
  EXPECT_TRUE(vesk::createDirectoryPath("/Users/alice/a/b/c"));
  EXPECT_TRUE(vesk::folderExitsAtPath("/Users/alice/a/b/c"));
  EXPECT_FALSE(vesk::createDirectoryPath("/Users/alice/f/below"));
}

TEST_F(UserFolderTest, SystemVersion) {
  // The configured version string is split at its dots into the three numbers checked below.
  image_.setConfig("machine", "os_version", "10.5.8");
  machine::reloadMachineConfig();
  int major = 0, minor = 0, bugFix = 0;
  ASSERT_TRUE(vesk::utilGetCurrentOSVersion(major, minor, bugFix));
  EXPECT_EQ(major, 10);
  EXPECT_EQ(minor, 5);
  EXPECT_EQ(bugFix, 8);
}

}  // namespace
}  // namespace vesk_test
