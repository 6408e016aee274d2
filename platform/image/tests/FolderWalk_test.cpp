/*
 * Exercises machine::FolderWalk, which holds one folder at a time. start opens the first folder,
 * enter and leave move one level down or up by name, and list, remove, makeFolder, openFile and
 * pathOf act on names in the folder held. The start folder counts as depth 1, and depth 0 is the
 * folder above it. The tests check that the walk never follows a link, keeps working on the
 * folders it holds when names change around it, and reports failures through errno and
 * machine::lastError.
 */
#include "platform/image/FolderWalk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/image/Faults.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "testing/FolderChain.h"
#include "testing/ImageBuilder.h"

namespace {

using testing_support::ImageBuilder;

class FolderWalkTest : public ::testing::Test {
 protected:
  ImageBuilder image{ImageBuilder::Os::Windows};

  void SetUp() override {
    image.file("C:\\Tree\\Sub\\Deeper\\b.txt", "b")
        .file("C:\\Tree\\a.txt", "a")
        .file("C:\\Outside\\Deeper\\b.txt", "kept")
        .link("C:\\Tree\\Link", "C:\\Outside");
  }
  // Injected faults stay until cleared, so they are cleared before the next test.
  void TearDown() override { machine::clearFaults(); }
};

TEST_F(FolderWalkTest, EntersOnlyFoldersAndComesBackToTheOneItLeft) {
  machine::FolderWalk walk;
  ASSERT_TRUE(walk.start("C:\\Tree\\")) << machine::lastError();
  // In byte order the uppercase names would come first; the expected order puts a.txt first, so
  // names are sorted without regard to case.
  EXPECT_EQ(walk.list(), (std::vector<std::string>{"a.txt", "Link", "Sub"}));
  struct Case {
    const char* name;
    int error;
  };
  // Each refused enter leaves the walk where it was, which is why entering Sub still works
  // afterwards.
  for (const Case& c : {Case{"Link", ELOOP}, Case{"a.txt", ENOTDIR}, Case{"Missing", ENOENT}}) {
    EXPECT_FALSE(walk.enter(c.name)) << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
  }
  ASSERT_TRUE(walk.enter("Sub"));
  ASSERT_TRUE(walk.enter("Deeper"));
  EXPECT_EQ(walk.pathOf("b.txt"), "C:\\Tree\\Sub\\Deeper\\b.txt");
  ASSERT_EQ(walk.remove("b.txt", false), 0);
  ASSERT_TRUE(walk.leave());
  ASSERT_EQ(walk.remove("Deeper", true), 0);
  ASSERT_TRUE(walk.leave());
  // Three leaves from depth 3 (start, Sub, Deeper) reach depth 0, the folder above the start;
  // pathOf then names the start without the trailing separator it was given.
  ASSERT_TRUE(walk.leave());
  EXPECT_EQ(walk.depth(), 0u);
  EXPECT_EQ(walk.pathOf(walk.startName()), "C:\\Tree");
  EXPECT_FALSE(image.exists("C:\\Tree\\Sub\\Deeper"));
  EXPECT_EQ(image.read("C:\\Outside\\Deeper\\b.txt"), "kept");

  // Neither a link at the end nor one on the way starts a walk.
  EXPECT_FALSE(walk.start("C:\\Tree\\Link"));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(walk.start("C:\\Tree\\Link\\Deeper"));
  EXPECT_EQ(errno, ELOOP);
}

// A user moves a folder of the tree away and plants a link in its place while the walk is
// below it: the walk goes on in the folders it holds, and a way back up that was moved ends it.
TEST_F(FolderWalkTest, AFolderMovedDuringTheWalkIsNeverReachedByItsName) {
  machine::afterListing("C:\\Tree\\Sub\\Deeper", [] {
    ASSERT_EQ(machine::rename("C:\\Tree\\Sub", "C:\\Moved"), 0) << machine::lastError();
    ASSERT_EQ(machine::symlink("C:\\Outside", "C:\\Tree\\Sub"), 0) << machine::lastError();
  });
  machine::FolderWalk walk;
  ASSERT_TRUE(walk.start("C:\\Tree"));
  ASSERT_TRUE(walk.enter("Sub"));
  ASSERT_TRUE(walk.enter("Deeper"));
  ASSERT_EQ(walk.list(), std::vector<std::string>{"b.txt"});
  ASSERT_TRUE(image.exists("C:\\Moved\\Deeper\\b.txt"));
  EXPECT_EQ(walk.remove("b.txt", false), 0);
  EXPECT_FALSE(image.exists("C:\\Moved\\Deeper\\b.txt"));
  EXPECT_EQ(image.read("C:\\Outside\\Deeper\\b.txt"), "kept");
  // The first leave reaches Sub, now named Moved, which the walk still holds. The second would
  // need Tree to be its parent, which it no longer is, so the walk ends with ESTALE and list and
  // remove fail after it.
  EXPECT_TRUE(walk.leave());
  EXPECT_FALSE(walk.leave());
  EXPECT_EQ(errno, ESTALE);
  EXPECT_FALSE(walk.list());
  EXPECT_EQ(walk.remove("Deeper", true), -1);
  EXPECT_TRUE(image.exists("C:\\Moved\\Deeper"));
}

TEST_F(FolderWalkTest, RemovalsMeetTheInjectedFaultsAndLockedFiles) {
  // The locked path is written in another case and still matches in-use.txt.
  image.file("C:\\Tree\\in-use.txt", "busy").setConfig("locked_files", "path", "c:\\tree\\IN-USE.txt");
  machine::failRemovalUnder("C:\\Tree\\Sub", EACCES);
  machine::FolderWalk walk;
  ASSERT_TRUE(walk.start("C:\\Tree"));
  EXPECT_EQ(walk.remove("in-use.txt", false), -1);
  EXPECT_EQ(errno, EBUSY);
  ASSERT_TRUE(walk.enter("Sub"));
  ASSERT_TRUE(walk.enter("Deeper"));
  EXPECT_EQ(walk.remove("b.txt", false), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(machine::lastError(), "unlink C:\\Tree\\Sub\\Deeper\\b.txt: " + machine::describeError(EACCES));
  EXPECT_TRUE(image.exists("C:\\Tree\\in-use.txt"));
  EXPECT_TRUE(image.exists("C:\\Tree\\Sub\\Deeper\\b.txt"));
}

// Entries are made by name in the folder held, matched without regard to case as a Windows
// path is, never through a link, and only below where the walk started.
TEST_F(FolderWalkTest, MakesEntriesByNameInTheFolderItHolds) {
  machine::FolderWalk walk;
  ASSERT_TRUE(walk.start("C:\\Tree")) << machine::lastError();
  EXPECT_EQ(walk.makeFolder("sub", 0755), -1);
  EXPECT_EQ(errno, EEXIST);
  ASSERT_TRUE(walk.enter("SUB")) << machine::lastError();
  const int fd = walk.openFile("NEW.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << machine::lastError();
  ::close(fd);
  EXPECT_EQ(walk.openFile("new.TXT", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644), -1);
  EXPECT_EQ(errno, EEXIST);
  ASSERT_TRUE(walk.leave());
  struct Case {
    const char* name;
    int error;
  };
  for (const Case& c : {Case{"Link", ELOOP}, Case{"", EINVAL}, Case{"..", EINVAL}, Case{"a\\b", EINVAL}}) {
    EXPECT_EQ(walk.openFile(c.name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644), -1) << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
  }
  machine::failWritesUnder("C:\\Tree\\Full");
  EXPECT_EQ(walk.makeFolder("Full", 0755), -1);
  EXPECT_EQ(errno, ENOSPC);
  // Leaving depth 1 reaches depth 0, above the start, where no entry may be made.
  ASSERT_TRUE(walk.leave());
  EXPECT_EQ(walk.makeFolder("Beside", 0755), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(image.exists("C:\\Tree\\Sub\\NEW.txt"));
  EXPECT_FALSE(image.exists("C:\\Beside"));
}

TEST_F(FolderWalkTest, ADeepChainTakesOneFolderAtATime) {
  ASSERT_TRUE(testing_support::makeChain(image, "C:\\Deep", 2000, "d")) << std::strerror(errno);
  machine::FolderWalk walk;
  ASSERT_TRUE(walk.start("C:\\Deep"));
  while (walk.list() == std::vector<std::string>{"d"}) ASSERT_TRUE(walk.enter("d"));
  // The start counts as depth 1 and each of the 2000 folders named d adds one, giving 2001.
  EXPECT_EQ(walk.depth(), 2001u);
  ASSERT_EQ(walk.remove("last.txt", false), 0);
  while (walk.depth() > 0) {
    ASSERT_TRUE(walk.leave()) << walk.depth();
    // Each pass removes the folder just left, by name, from its parent; at depth 0 that parent is
    // above the start, so the start itself is removed last.
    ASSERT_EQ(walk.remove(walk.depth() == 0 ? walk.startName() : "d", true), 0) << machine::lastError();
  }
  EXPECT_FALSE(image.exists("C:\\Deep"));
}

}  // namespace
