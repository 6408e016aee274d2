/*
 * Tests FileUtils::GetFilePathsWithExtensionAtPath, which appends to a list the paths under a
 * folder whose names end in an extension, optionally descending into subfolders. The fixture tree
 * mixes matching files and folders, names that are only the extension, a link to a subfolder and a
 * link back to the root. The expected lists show which entries count, and that links are listed
 * but never entered. Other tests cover folders that cannot be listed and a chain deeper than a
 * small thread stack could recurse through.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/image/UniqueFd.h"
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
    // The preset first entry shows that results are appended, so only the found part is sorted.
    std::sort(list.begin() + 1, list.end());
    return list;
  }
};

TEST_F(FileWalkTest, TopFolderOnly) {
  const Paths expected{"kept", "/data/a.plist", "/data/link.plist"};
  EXPECT_EQ(found("plist", false), expected);
  // A leading dot on the extension makes no difference.
  EXPECT_EQ(found(".plist", false), expected);
}

TEST_F(FileWalkTest, IntoSubfoldersButNeverThroughLinks) {
  const Paths expected{"kept", "/data/a.plist", "/data/link.plist", "/data/sub.plist",
                       "/data/sub.plist/d.plist", "/data/sub/.plist", "/data/sub/c.plist"};
  // link.plist is listed but not entered, /data/sub is reached only directly, and loop is never
  // followed, so the walk ends.
  EXPECT_EQ(found("plist", true), expected);
}

TEST_F(FileWalkTest, AFolderThatCannotBeListedAddsNothing) {
  Paths list;
  // A missing root, or a file given as the root, still returns true with nothing added.
  EXPECT_TRUE(FileUtils::GetFilePathsWithExtensionAtPath("/missing", "plist", list, true));
  EXPECT_TRUE(FileUtils::GetFilePathsWithExtensionAtPath("/data/b.txt", "plist", list, true));
  EXPECT_TRUE(list.empty());
}

TEST_F(FileWalkTest, AnUnreadableSubfolderLeavesTheRestOfTheWalk) {
  // Mode 0311 lets the owner enter the folder but not list it.
  ASSERT_EQ(::chmod(image_.host("/data/sub").c_str(), 0311), 0);
  // Root reads every folder: the walk runs in a child that has given up root.
  const pid_t child = ::fork();
  if (child == 0) {
    // Exit 3 if root cannot be given up, since the walk would otherwise list the folder anyway.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
    // The entries of sub are missing, yet the walk still returns true with the rest.
    const Paths expected{"kept", "/data/a.plist", "/data/link.plist", "/data/sub.plist",
                         "/data/sub.plist/d.plist"};
    Paths list{"kept"};
    if (!FileUtils::GetFilePathsWithExtensionAtPath("/data", "plist", list, true)) ::_exit(1);
    std::sort(list.begin() + 1, list.end());
    ::_exit(list == expected ? 0 : 2);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: false returned, 2: other paths found, 3: setuid failed";
}

// A chain of nested folders that a user made is walked on a small stack: the walk keeps its
// own, so the depth of the tree never reaches the call stack.
TEST_F(FileWalkTest, AChainDeeperThanTheCallStackFollowsIsWalked) {
  constexpr int kDepth = 500;
  // Each level is made and opened relative to the previous descriptor, so building the chain never
  // needs a long path. O_NOFOLLOW keeps each step on a real folder.
  machine::UniqueFd folder(::open(image_.host("/data").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  for (int level = 0; level < kDepth; ++level) {
    ASSERT_EQ(::mkdirat(folder.get(), "d", 0755), 0);
    folder.reset(::openat(folder.get(), "d", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
  }
  machine::UniqueFd file(::openat(folder.get(), "deep.conf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(file.valid());

  struct Walk {
    Paths list;
  } walk;
  const auto run = [](void* argument) -> void* {
    FileUtils::GetFilePathsWithExtensionAtPath("/data", "conf", static_cast<Walk*>(argument)->list, true);
    return nullptr;
  };
  pthread_attr_t attributes;
  ASSERT_EQ(::pthread_attr_init(&attributes), 0);
  // The walk runs on a thread with only 96 KiB of stack.
  ASSERT_EQ(::pthread_attr_setstacksize(&attributes, 96 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(::pthread_create(&thread, &attributes, run, &walk), 0);
  ::pthread_attr_destroy(&attributes);
  // Joining before the check ensures the list is complete.
  ASSERT_EQ(::pthread_join(thread, nullptr), 0);

  std::string expected = "/data";
  // Example: 500 levels give /data followed by /d 500 times, 1005 characters before /deep.conf.
  for (int level = 0; level < kDepth; ++level) expected += "/d";
  EXPECT_EQ(walk.list, Paths{expected + "/deep.conf"});
}

}  // namespace
}  // namespace VESKUtils
