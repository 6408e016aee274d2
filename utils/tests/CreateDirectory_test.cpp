/*
 * Tests CreateDirectoryAtPath on the folder image with the process umask set to 022 for each test.
 * Without the permissions flag, new folders come out 0755 and owned by root. With it, each new
 * folder is 0775 and takes the owner and group of the folder it is made in, unless that parent is
 * reached through a link. Existing folders are left unchanged, while a file in the way or a link
 * on the path makes the call fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "utils/FileUtils.h"
#include "utils/tests/FolderFixture.h"

namespace VESKUtils {
namespace {

using utils_testing::FolderFixture;
using utils_testing::kAliceGid;
using utils_testing::kAliceUid;

class CreateDirectoryTest : public FolderFixture {
 protected:
  // New folders without exact permissions show the mask.
  utils_testing::ScopedUmask mask_{022};
};

TEST_F(CreateDirectoryTest, ExistingEntries) {
  image_.folder("/Library/Korvo", 0700).file("/Library/file", "x");
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath("/Library/Korvo", true));
  EXPECT_EQ(statusOf("/Library/Korvo").st_mode & 07777, 0700u);  // left as it is
  // A file where the folder belongs fails rather than counting as existing.
  EXPECT_FALSE(FileUtils::CreateDirectoryAtPath("/Library/file", true));
  // A path below a file fails too, even without the permissions flag.
  EXPECT_FALSE(FileUtils::CreateDirectoryAtPath("/Library/file/below", false));
}

TEST_F(CreateDirectoryTest, WithoutPermissionsTheUmaskApplies) {
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath("/Library/Application Support/Korvo/vorn"));
  // The intermediate folder is made as well and gets the same masked mode.
  EXPECT_EQ(statusOf("/Library/Application Support/Korvo").st_mode & 07777, 0755u);
  EXPECT_EQ(statusOf("/Library/Application Support/Korvo/vorn").st_mode & 07777, 0755u);
  EXPECT_EQ(statusOf("/Library/Application Support/Korvo/vorn").st_uid, 0u);
}

TEST_F(CreateDirectoryTest, WithPermissionsEveryNewFolderIs0775AndTheParentsOwners) {
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath("/Users/alice/Library/Application Support/Korvo/VESK", true));
  for (const char* path : {"/Users/alice/Library/Application Support/Korvo",
                           "/Users/alice/Library/Application Support/Korvo/VESK"}) {
    SCOPED_TRACE(path);
    const struct stat status = statusOf(path);
    EXPECT_EQ(status.st_mode & 07777, 0775u);
    EXPECT_EQ(status.st_uid, kAliceUid);
    EXPECT_EQ(status.st_gid, kAliceGid);
  }
}

TEST_F(CreateDirectoryTest, AParentThatIsALinkGivesNoOwner) {
  // "/tmp" of the target machine is a link made by the system.
  std::filesystem::remove_all(image_.host("/tmp"));
  // The real folder is owned by the console user with mode 01777, and /tmp is a relative link to
  // it.
  image_.folder("/private/tmp", 01777).owner("/private/tmp", kAliceUid, kAliceGid).link("/tmp", "private/tmp");
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath("/tmp/korvo", true));
  const struct stat status = statusOf("/private/tmp/korvo");
  EXPECT_EQ(status.st_mode & 07777, 0775u);
  // The owner stays root: a parent reached through a link supplies no owner to copy.
  EXPECT_EQ(status.st_uid, 0u);
}

TEST_F(CreateDirectoryTest, APlantedLinkIsNeverFollowed) {
  image_.folder("/Library/Keep").link("/Users/alice/planted", "/Library/Keep");
  // Both a path through the link and the link itself fail, and nothing appears in the link's
  // target.
  EXPECT_FALSE(FileUtils::CreateDirectoryAtPath("/Users/alice/planted/x", true));
  EXPECT_FALSE(FileUtils::CreateDirectoryAtPath("/Users/alice/planted", true));
  EXPECT_FALSE(image_.exists("/Library/Keep/x"));
}

}  // namespace
}  // namespace VESKUtils
