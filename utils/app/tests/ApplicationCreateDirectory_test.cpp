/*
 * Tests the application build's folder creation on a FolderFixture machine image. They check the
 * modes and owners of made folders with and without setPermissions, the exact messages and levels
 * the RecordingLogger receives, existing entries, refused files and links, and the
 * nearest-existing-parent walk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "utils/FileUtils.h"
#include "utils/tests/FolderFixture.h"
#include "utils/tests/RecordingLogger.h"

namespace VESKUtils {
namespace {

using utils_testing::FolderFixture;
using utils_testing::kAliceGid;
using utils_testing::kAliceUid;
using utils_testing::RecordingLogger;

class ApplicationCreateDirectoryTest : public FolderFixture {
 protected:
  // New folders without exact permissions show the mask.
  utils_testing::ScopedUmask mask_{022};
};

TEST_F(ApplicationCreateDirectoryTest, WithPermissionsEveryFolderTakesTheNearestExistingOwner) {
  RecordingLogger logger;
  const std::string path = "/Users/alice/Library/Application Support/Korvo/VESK";
  // The nearest existing entry is alice's Application Support, so Korvo and VESK are both made
  // with her uid and gid.
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath(path, true, &logger));
  for (const std::string& folder : {std::string("/Users/alice/Library/Application Support/Korvo"), path}) {
    SCOPED_TRACE(folder);
    const struct stat status = statusOf(folder);
    EXPECT_EQ(status.st_mode & 07777, 0775u);
    EXPECT_EQ(status.st_uid, kAliceUid);
    EXPECT_EQ(status.st_gid, kAliceGid);
  }
  // The first message gives the parent that was found and the second gives its owner; both texts
  // are matched exactly, spaces included.
  EXPECT_EQ(logger.messages(),
            (std::vector<std::string>{
                " shouldSetPermission is true, parent folder found  =  /Users/alice/Library/Application Support ",
                "shouldSetPermission is true,owner =501,group =20"}));
  // The first record comes from the vesk::INFO call, so INFO reaches the logger as level 30, and
  // its category is kCategory.
  EXPECT_EQ(logger.records[0].level, 30);
  EXPECT_EQ(logger.records[0].category, "FileUtils");
}

TEST_F(ApplicationCreateDirectoryTest, WithoutPermissionsDefaultAttributes) {
  RecordingLogger logger;
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPathEx("/Library/Application Support/Korvo/vorn", &logger, false));
  const struct stat status = statusOf("/Library/Application Support/Korvo/vorn");
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  // Without setPermissions no owner is set, so the folder stays uid 0, and nothing is logged on
  // success.
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_TRUE(logger.records.empty());
}

TEST_F(ApplicationCreateDirectoryTest, ExistingEntriesAndRefusedPaths) {
  image_.folder("/Library/Korvo", 0700).file("/Library/file", "x").folder("/Library/Keep")
      .link("/Users/alice/planted", "/Library/Keep");
  RecordingLogger logger;
  // An existing folder passes and keeps its mode of 0700, even with setPermissions.
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath("/Library/Korvo", true, &logger));
  EXPECT_EQ(statusOf("/Library/Korvo").st_mode & 07777, 0700u);
  // The records are cleared so that the loop sees only the failure messages.
  logger.records.clear();

  // One path has a file where a folder should be; the other runs through a link in alice's home to
  // /Library/Keep. Both must fail with an ERROR record at level 50.
  for (const std::string path : {"/Library/file", "/Users/alice/planted/x"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(FileUtils::CreateDirectoryAtPath(path, false, &logger));
    EXPECT_EQ(logger.messages().back(), "Failed to create directory at path ex " + path + " ");
    EXPECT_EQ(logger.records.back().level, 50);
  }
  // The link was not followed, so nothing was made under /Library/Keep.
  EXPECT_FALSE(image_.exists("/Library/Keep/x"));
}

TEST_F(ApplicationCreateDirectoryTest, ANearestAncestorThatIsALinkGivesNoOwner) {
  std::filesystem::remove_all(image_.host("/tmp"));
  // Here /tmp becomes a link in "/" to a /private/tmp that alice owns.
  image_.folder("/private/tmp", 01777).owner("/private/tmp", kAliceUid, kAliceGid).link("/tmp", "private/tmp");
  RecordingLogger logger;
  // The nearest existing entry is the link /tmp itself, which gives no owner. The new folder is
  // therefore 0775 but stays uid 0, and only the first message is logged.
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath("/tmp/korvo", true, &logger));
  const struct stat status = statusOf("/private/tmp/korvo");
  EXPECT_EQ(status.st_mode & 07777, 0775u);
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(logger.messages(),
            std::vector<std::string>{" shouldSetPermission is true, parent folder found  =  /tmp "});
}

TEST_F(ApplicationCreateDirectoryTest, NearestExistingParent) {
  image_.link("/Users/alice/dangling", "/nowhere");
  // "/none" climbs to "/"; a dangling link counts as existing; "" and a relative path give empty.
  const std::pair<std::string, std::string> cases[] = {
      {"/Users/alice", "/Users/alice"},
      {"/Users/alice/a/b/c", "/Users/alice"},
      {"/Users/alice/dangling", "/Users/alice/dangling"},
      {"/none", "/"},
      {"", ""},
      {"relative/path", ""},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(FileUtils::GetExistentParentDirectory(path), parent) << path;
}

}  // namespace
}  // namespace VESKUtils
