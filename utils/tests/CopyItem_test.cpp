/*
 * Tests CopyFileFromSourceToDestination against a folder image that holds a source file, a folder
 * of data under /Library/Keep and a link in the user's home pointing at that folder. The cases
 * cover overwrite on and off, links at or above the destination, a missing source and a recursive
 * folder copy. After each link case, systemFolderIntact confirms that nothing was written through
 * the link. Failures log one message, and image_.host gives the real host path of an image path
 * for direct system calls.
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

// Builds the exact message logged when the copy itself fails.
std::string copyFailed(const std::string& source, const std::string& destination) {
  return "Error Failed to copy src file '" + source + "' to dst file '" + destination + "'.";
}

class CopyItemTest : public FolderFixture {
 protected:
  CopyItemTest() {
    image_.file("/private/etc/hosts", "hosts v2").folder("/Library/Keep")
        .file("/Library/Keep/secret", "system data").link("/Users/alice/planted", "/Library/Keep");
  }
  // True only while the file inside the linked folder still holds its original text.
  bool systemFolderIntact() const { return image_.read("/Library/Keep/secret") == "system data"; }
};

TEST_F(CopyItemTest, OverwriteReplacesTheDestinationAndMakesItsFolder) {
  image_.file("/backup/hosts", "hosts v1");
  EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination("/private/etc/hosts", "/backup/hosts", true));
  EXPECT_EQ(image_.read("/backup/hosts"), "hosts v2");
  // Overwrite also creates the missing parent folders of the destination.
  EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination("/private/etc/hosts", "/new/deep/hosts", true));
  EXPECT_EQ(image_.read("/new/deep/hosts"), "hosts v2");
  EXPECT_EQ(image_.read("/private/etc/hosts"), "hosts v2");
}

TEST_F(CopyItemTest, WithoutOverwriteAnExistingDestinationFails) {
  image_.file("/backup/hosts", "hosts v1");
  RecordingLogger logger;
  EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination("/private/etc/hosts", "/backup/hosts", false,
                                                          false, false, &logger));
  EXPECT_EQ(image_.read("/backup/hosts"), "hosts v1");
  EXPECT_EQ(logger.messages(), std::vector<std::string>{copyFailed("/private/etc/hosts", "/backup/hosts")});
  // A failed copy is logged at level 50.
  EXPECT_EQ(logger.records[0].level, 50);
}

TEST_F(CopyItemTest, ALinkAtTheDestinationIsNeverWrittenThrough) {
  // The destination is a link to a file in the kept folder; without overwrite the copy fails
  // instead of writing to the link's target.
  image_.link("/Users/alice/hosts_bkup", "/Library/Keep/secret");
  EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination("/private/etc/hosts", "/Users/alice/hosts_bkup",
                                                          false));
  EXPECT_TRUE(systemFolderIntact());
  // With overwrite the link itself is replaced by the copy.
  EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination("/private/etc/hosts", "/Users/alice/hosts_bkup",
                                                         true));
  // With overwrite the link is replaced by a regular file, so the read sees the new text while the
  // old target stays as it was.
  EXPECT_EQ(image_.read("/Users/alice/hosts_bkup"), "hosts v2");
  EXPECT_TRUE(systemFolderIntact());

  RecordingLogger logger;
  // Here a link is a parent of the destination: even with overwrite, the entry cannot be deleted
  // through it, so the copy stops before writing.
  EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination("/private/etc/hosts",
                                                          "/Users/alice/planted/secret", true,
                                                          false, false, &logger));
  EXPECT_TRUE(systemFolderIntact());
  EXPECT_EQ(logger.messages(),
            std::vector<std::string>{"Unable to delete destination file '/Users/alice/planted/secret'."});
}

TEST_F(CopyItemTest, AMissingSourceFails) {
  RecordingLogger logger;
  EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination("/private/etc/none", "/backup/none", true,
                                                          false, false, &logger));
  EXPECT_EQ(logger.messages(), std::vector<std::string>{copyFailed("/private/etc/none", "/backup/none")});
}

TEST_F(CopyItemTest, AFolderIsCopiedWithItsLinksAsLinks) {
  // The source holds a link to the kept folder beside its plain files.
  image_.folder("/src/sub").file("/src/sub/a", "A").file("/src/b", "B").link("/src/link", "/Library/Keep");
  // Entries after a nested folder, at each level, land beside it again.
  image_.file("/src/sub/inner/c", "C").file("/src/sub/z", "Z").file("/src/z", "Z2");
  // No overwrite is needed, since the destination does not exist yet.
  EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination("/src", "/dst/copy", false));
  EXPECT_EQ(image_.read("/dst/copy/sub/a"), "A");
  EXPECT_EQ(image_.read("/dst/copy/b"), "B");
  EXPECT_EQ(image_.read("/dst/copy/sub/inner/c"), "C");
  EXPECT_EQ(image_.read("/dst/copy/sub/z"), "Z");
  EXPECT_EQ(image_.read("/dst/copy/z"), "Z2");
  struct stat status {};
  // lstat rather than stat, so the copied entry itself is checked and not what it points to.
  ASSERT_EQ(::lstat(image_.host("/dst/copy/link").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

}  // namespace
}  // namespace VESKUtils
