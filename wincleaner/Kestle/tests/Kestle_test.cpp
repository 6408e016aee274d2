#include "wincleaner/Kestle/Kestle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/image/Faults.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Files.h"
#include "platform/win/WinErrors.h"
#include "testing/FolderChain.h"
#include "testing/ImageBuilder.h"
#include "wintools/testing/StartedProgram.h"

namespace kestle {
namespace {

using testing_support::ImageBuilder;
using namespace winplat;

class KestleTest : public ::testing::Test {
 protected:
  ImageBuilder image{ImageBuilder::Os::Windows};

  void SetUp() override {
    image.file("C:\\Doomed\\a.txt", "a")
        .file("C:\\Doomed\\Sub\\Deeper\\b.txt", "b")
        .file("C:\\Doomed\\readonly.txt", "r")
        .file("C:\\Outside\\kept.txt", "kept")
        .folder("C:\\Outside\\Folder");
    ASSERT_EQ(setAttributes(L"C:\\Doomed\\readonly.txt", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
    ASSERT_EQ(setAttributes(L"C:\\Doomed\\Sub", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  }
};

TEST_F(KestleTest, DeletesTheTreeButNotWhatLinksLeadTo) {
  image.link("C:\\Doomed\\Sub\\junction", "C:\\Outside\\Folder")
      .link("C:\\Doomed\\file-link.txt", "C:\\Outside\\kept.txt")
      .link("C:\\LinkedTop", "C:\\Outside");
  EXPECT_EQ(deleteTree(L"C:\\Doomed"), ERROR_SUCCESS);
  EXPECT_FALSE(image.exists("C:\\Doomed"));
  EXPECT_EQ(deleteTree(L"C:\\LinkedTop"), ERROR_SUCCESS);
  EXPECT_FALSE(image.exists("C:\\LinkedTop"));
  EXPECT_EQ(image.read("C:\\Outside\\kept.txt"), "kept");
  EXPECT_TRUE(image.exists("C:\\Outside\\Folder"));
}

TEST_F(KestleTest, StopsAtTheFirstFailure) {
  image.file("C:\\Doomed\\c.txt", "c").addConfig("locked_files", "path", "C:\\Doomed\\b-in-use.txt");
  image.file("C:\\Doomed\\b-in-use.txt", "in use");
  EXPECT_EQ(deleteTree(L"C:\\Doomed"), ERROR_SHARING_VIOLATION);
  // Listed in order: what came before the file in use is gone, nothing after it was touched.
  EXPECT_FALSE(image.exists("C:\\Doomed\\a.txt"));
  EXPECT_TRUE(image.exists("C:\\Doomed\\b-in-use.txt"));
  EXPECT_TRUE(image.exists("C:\\Doomed\\c.txt"));
  EXPECT_TRUE(image.exists("C:\\Doomed\\Sub\\Deeper\\b.txt"));

  EXPECT_EQ(deleteTree(L"C:\\Missing"), 1);
  EXPECT_EQ(deleteTree(L"C:\\Outside\\kept.txt"), 1);
  EXPECT_EQ(image.read("C:\\Outside\\kept.txt"), "kept");
}

TEST_F(KestleTest, DeletesADeepTreeAndStopsAtAFailureDeepInside) {
  std::string deep = "C:\\Doomed\\Sub";
  for (int level = 0; level < 100; ++level) {
    deep += "\\d";
    image.file(deep + "\\f.txt", "f");
  }
  image.file("C:\\Doomed\\Sub\\e.txt", "e").file("C:\\Doomedx\\kept.txt", "kept");
  image.file(deep + "\\in-use.txt", "in use").setConfig("locked_files", "path", deep + "\\in-use.txt");
  EXPECT_EQ(deleteTree(L"C:\\Doomed\\"), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(image.exists(deep + "\\in-use.txt"));
  EXPECT_FALSE(image.exists(deep + "\\f.txt"));

  image.setConfig("locked_files", "path", "C:\\Nothing");  // unlocked
  EXPECT_EQ(deleteTree(L"C:\\Doomed\\"), ERROR_SUCCESS);
  EXPECT_FALSE(image.exists("C:\\Doomed"));
  EXPECT_EQ(image.read("C:\\Doomedx\\kept.txt"), "kept");
}

// A user moves a folder of the tree away while the walk is below it and plants a link to a
// system folder in its place: the attributes of the system folder's file of the same name stay.
TEST_F(KestleTest, AFolderSwappedForALinkDuringTheWalkIsNeverFollowed) {
  const uint32_t guarded = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
  image.file("C:\\Windows\\Deeper\\b.txt", "system file");
  ASSERT_EQ(setAttributes(L"C:\\Windows\\Deeper\\b.txt", guarded), ERROR_SUCCESS);
  machine::afterListing("C:\\Doomed\\Sub\\Deeper", [&] {
    ASSERT_EQ(machine::rename("C:\\Doomed\\Sub", "C:\\Moved"), 0) << machine::lastError();
    image.link("C:\\Doomed\\Sub", "C:\\Windows");
  });
  EXPECT_NE(deleteTree(L"C:\\Doomed"), ERROR_SUCCESS);
  machine::clearFaults();
  EXPECT_EQ(image.read("C:\\Windows\\Deeper\\b.txt"), "system file");
  uint32_t attributes = 0;
  ASSERT_EQ(getAttributes(L"C:\\Windows\\Deeper\\b.txt", &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes, guarded);
  // What the walk held was the moved folder: its file went there.
  EXPECT_FALSE(image.exists("C:\\Moved\\Deeper\\b.txt"));
}

TEST_F(KestleTest, DeletesAChainOfThousandsOfFolders) {
  ASSERT_TRUE(testing_support::makeChain(image, "C:\\Doomed\\Sub\\Chain", 2000, "d")) << std::strerror(errno);
  EXPECT_EQ(deleteTree(L"C:\\Doomed"), ERROR_SUCCESS);
  EXPECT_FALSE(image.exists("C:\\Doomed"));
}

TEST_F(KestleTest, ProgramIsSilentAndAlwaysExitsWithZero) {
  wintools_testing::installBuiltProgram(image, "Kestle.exe", "C:\\Tools\\Kestle.exe");
  struct Case {
    std::wstring arguments;
    bool doomedGone;
  };
  const Case cases[] = {{L"", false}, {L" C:\\Missing", false}, {L" \"C:\\Doomed\"", true}};
  for (const Case& c : cases) {
    const wintools_testing::StartedProgram run = wintools_testing::startProgram(L"C:\\Tools\\Kestle.exe" + c.arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(image.exists("C:\\Doomed"), !c.doomedGone);
    EXPECT_EQ(image.read("C:\\Outside\\kept.txt"), "kept");
  }
}

}  // namespace
}  // namespace kestle
