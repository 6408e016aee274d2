#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "utils/FileUtils.h"
#include "utils/tests/FolderFixture.h"

namespace VESKUtils {
namespace {

using utils_testing::FolderFixture;
using Paths = std::vector<std::string>;

class FileWalkTest : public FolderFixture {
 protected:
  FileWalkTest() {
    image_.file("/data/a.plist", "").file("/data/.plist", "").file("/data/b.txt", "")
        .file("/data/sub/c.plist", "").file("/data/sub/.plist", "").file("/data/sub.plist/d.plist", "")
        .link("/data/link.plist", "/data/sub").link("/data/loop", "/data");
  }

  Paths found(const std::string& extension, bool intoSubfolders, bool expectedResult = true) {
    Paths list{"kept"};
    EXPECT_EQ(FileUtils::GetFilePathsWithExtensionAtPath("/data", extension, list, intoSubfolders),
              expectedResult);
    std::sort(list.begin() + 1, list.end());
    return list;
  }
};

TEST_F(FileWalkTest, TopFolderOnly) {
  const Paths expected{"kept", "/data/a.plist", "/data/link.plist"};
  EXPECT_EQ(found("plist", false), expected);
  EXPECT_EQ(found(".plist", false), expected);
}

TEST_F(FileWalkTest, IntoSubfoldersButNeverThroughLinks) {
  const Paths expected{"kept", "/data/a.plist", "/data/link.plist", "/data/sub.plist",
                       "/data/sub.plist/d.plist", "/data/sub/.plist", "/data/sub/c.plist"};
  EXPECT_EQ(found("plist", true), expected);
}

TEST_F(FileWalkTest, AFolderThatCannotBeListedFails) {
  Paths list;
  EXPECT_FALSE(FileUtils::GetFilePathsWithExtensionAtPath("/missing", "plist", list, true));
  EXPECT_FALSE(FileUtils::GetFilePathsWithExtensionAtPath("/data/b.txt", "plist", list, true));
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace VESKUtils
