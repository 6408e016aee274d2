/*
 * Tests the FileUtils rename, delete, directory-delete and file-creation helpers on a machine
 * image. The fixture plants a symbolic link in a user's home that points at a system folder
 * holding one file. Each test then tries to reach through or replace that link, and checks with
 * systemFolderIntact that the system file is unchanged. Failed operations are checked for their
 * log level, category and message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "utils/FileUtils.h"
#include "utils/tests/FolderFixture.h"
#include "utils/tests/RecordingLogger.h"

namespace VESKUtils {
namespace {

using utils_testing::FolderFixture;
using utils_testing::RecordingLogger;

class FileOperationsTest : public FolderFixture {
 protected:
  FileOperationsTest() {
    // A link that alice planted in her home, leading to a folder of the system.
    image_.folder("/Library/Keep").file("/Library/Keep/secret", "system data")
        .link("/Users/alice/planted", "/Library/Keep");
  }

  // True only while the file behind the planted link still holds its original text.
  bool systemFolderIntact() const { return image_.read("/Library/Keep/secret") == "system data"; }
};

TEST_F(FileOperationsTest, RenameReplacesTheDestination) {
  image_.file("/private/etc/hosts", "new").file("/private/etc/hosts_bkup", "old");
  // An existing destination is replaced, not refused.
  EXPECT_TRUE(FileUtils::RenamePathToPath("/private/etc/hosts", "/private/etc/hosts_bkup"));
  EXPECT_FALSE(image_.exists("/private/etc/hosts"));
  EXPECT_EQ(image_.read("/private/etc/hosts_bkup"), "new");
}

TEST_F(FileOperationsTest, FailedRenamesAreLogged) {
  RecordingLogger logger;
  EXPECT_FALSE(FileUtils::RenamePathToPath("/private/etc/none", "/private/etc/x", false, &logger));
  ASSERT_EQ(logger.records.size(), 1u);
  EXPECT_EQ(logger.records[0].level, 50);
  EXPECT_EQ(logger.records[0].category, "FileUtils");
  // The message carries the errno number and its text, here 2 for a missing source.
  EXPECT_EQ(logger.records[0].message,
            "Failed to rename Error code (2:No such file or directory) the directory from "
            "/private/etc/none to /private/etc/x.");

  image_.file("/Users/alice/note", "x");
  // A destination below the planted link is refused, so nothing lands in the system folder.
  EXPECT_FALSE(FileUtils::RenamePathToPath("/Users/alice/note", "/Users/alice/planted/secret",
                                           false, &logger));
  EXPECT_TRUE(systemFolderIntact());
}

TEST_F(FileOperationsTest, DeleteFileLeavesNothingAndNeverFollowsALink) {
  image_.file("/data/file", "x").file("/data/target", "kept").link("/data/to-target", "/data/target")
      .link("/data/dangling", "/data/missing").folder("/data/folder").file("/data/folder/a", "x");
  // A missing path counts as deleted. A link, dangling or not, is removed itself and its target
  // kept, and a folder is removed with its contents. Only the path whose parent is the planted
  // link fails.
  const struct {
    std::string path;
    bool result;
  } cases[] = {
      {"/data/none", true},
      {"/data/file", true},
      {"/data/dangling", true},
      {"/data/to-target", true},
      {"/data/folder", true},
      {"/Users/alice/planted/secret", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileUtils::DeleteFileAtPath(c.path), c.result);
    if (c.result) {
      EXPECT_FALSE(image_.exists(c.path));
    }
  }
  EXPECT_EQ(image_.read("/data/target"), "kept");
  EXPECT_TRUE(systemFolderIntact());
}

TEST_F(FileOperationsTest, DeleteDirectory) {
  image_.folder("/d/empty").folder("/d/full/sub").file("/d/full/sub/f", "x")
      .link("/d/full/outside", "/Library/Keep");
  RecordingLogger logger;
  // An empty path fails. With the third argument false, a folder that has contents is refused and
  // left whole, while an empty one is removed.
  EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath("", "", true, false, &logger));
  EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath("/d/full", "", false, false, &logger));
  EXPECT_TRUE(image_.exists("/d/full/sub/f"));
  EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath("/d/empty", "", false, false, &logger));
  // With the third argument true the whole tree goes, including the link inside it to the system
  // folder, which is removed and not followed.
  EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath("/d/full", "", true, false, &logger));
  EXPECT_FALSE(image_.exists("/d/full"));
  EXPECT_TRUE(systemFolderIntact());
  // None of the calls so far has logged.
  EXPECT_TRUE(logger.records.empty());

  // A missing folder fails with one record at level 40.
  EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath("/d/none", "", true, false, &logger));
  ASSERT_EQ(logger.records.size(), 1u);
  EXPECT_EQ(logger.records[0].level, 40);
  EXPECT_EQ(logger.records[0].message, "Failed to remove file. Error: No such file or directory");

  // Below a planted link nothing is removed; the link itself goes, its target stays.
  EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath("/Users/alice/planted/secret", "", true, false, &logger));
  EXPECT_EQ(logger.records.size(), 2u);
  EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath("/Users/alice/planted", "", true, false, &logger));
  EXPECT_FALSE(image_.exists("/Users/alice/planted"));
  EXPECT_TRUE(systemFolderIntact());
}

TEST_F(FileOperationsTest, CreateFileWritesAtomicallyWithAReadableMode) {
  RecordingLogger logger;
  // The file still comes out 0644 under a 077 mask, so its mode does not follow the umask.
  const mode_t previous = ::umask(077);
  EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath("/private/etc/hosts", "127.0.0.1 localhost\n", &logger));
  ::umask(previous);
  EXPECT_EQ(image_.read("/private/etc/hosts"), "127.0.0.1 localhost\n");
  struct stat status {};
  ASSERT_EQ(::stat(image_.host("/private/etc/hosts").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);

  // Empty content gives an empty file.
  EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath("/private/etc/hosts", "", &logger));
  EXPECT_EQ(image_.read("/private/etc/hosts"), "");
  // An empty path fails without a write being tried, so it is not logged.
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath("", "x", &logger));
  // Only a write that was tried and failed is logged.
  EXPECT_TRUE(logger.records.empty());

  // A missing parent folder and a parent that is the planted link both fail, and each is logged
  // once.
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath("/missing/folder/file", "x", &logger));
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath("/Users/alice/planted/secret", "x", &logger));
  EXPECT_TRUE(systemFolderIntact());
  ASSERT_EQ(logger.records.size(), 2u);
  EXPECT_EQ(logger.records[0].level, 50);
  EXPECT_EQ(logger.records[0].category, "FileUtils");
  EXPECT_EQ(logger.records[0].message.rfind("Failed to write the file /missing/folder/file: ", 0), 0u);

  // A link at the file's own place is replaced, its target left alone.
  image_.link("/Users/alice/hosts", "/Library/Keep/secret");
  EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath("/Users/alice/hosts", "mine"));
  EXPECT_EQ(image_.read("/Users/alice/hosts"), "mine");
  EXPECT_TRUE(systemFolderIntact());
  // FlushFileBuffers succeeds on the file just written.
  EXPECT_TRUE(FileUtils::FlushFileBuffers("/Users/alice/hosts"));
}

}  // namespace
}  // namespace VESKUtils
