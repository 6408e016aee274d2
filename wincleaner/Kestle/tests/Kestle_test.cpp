#include "wincleaner/Kestle/Kestle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/image/Faults.h"
#include "platform/image/MachineConfig.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Files.h"
#include "platform/win/WinErrors.h"
#include "testing/FolderChain.h"
#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"
#include "testing/StartedProgram.h"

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
  testing_support::installBuiltProgram(image, "Kestle.exe", "C:\\Tools\\Kestle.exe");
  struct Case {
    std::wstring arguments;
    bool doomedGone;
  };
  const Case cases[] = {{L"", false}, {L" C:\\Missing", false}, {L" \"C:\\Doomed\"", true}};
  for (const Case& c : cases) {
    const testing_support::StartedProgram run = testing_support::startProgram(L"C:\\Tools\\Kestle.exe" + c.arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(image.exists("C:\\Doomed"), !c.doomedGone);
    EXPECT_EQ(image.read("C:\\Outside\\kept.txt"), "kept");
  }
}

// The built program given a folder whose tree no delete may take, in any spelling: one line on
// standard error, exit code 0, and every file stays as it was.
TEST_F(KestleTest, ProgramRefusesEverySpellingOfAProtectedFolderWithOneLine) {
  image.addUser("admin", 1001, 1001).addUser("carol", 1003, 1003).setConsoleUser("admin");
  image.setConfig("user carol", "home", "D:\\Profiles\\carol");
  image.setConfig("environment", "USERPROFILE", "C:\\Users\\admin")
      .setConfig("environment", "ProgramFiles", "C:\\Program Files (x86)")
      .setConfig("shell_folders", "csidl_39", "E:\\Pictures");
  machine::reloadMachineConfig();
  const char* const canaries[] = {
      "C:\\Windows\\Fonts\\arial.ttf",
      "C:\\Windows\\Installer\\1a2b3c.msi",
      "C:\\Windows\\System32\\spool\\drivers\\color\\sRGB.icm",
      "C:\\Windows\\SysWOW64\\kernel32.dll",
      "C:\\Users\\bob\\NTUSER.DAT",
      "D:\\System Volume Information\\x.log",
      "D:\\Profiles\\carol\\AppData\\Roaming\\settings.ini",
      "E:\\Pictures\\holiday.jpg",
      "C:\\Program Files (x86)\\Korvo\\Quillmark\\q.exe",
  };
  for (const char* canary : canaries) image.file(canary, canary);
  image.link("C:\\Temp\\Windows", "C:\\Windows");
  testing_support::installBuiltProgram(image, "Kestle.exe", "C:\\Tools\\Kestle.exe");
  const std::string systemFolder = "a system or program folder, or a folder above one";
  const std::string profile = "a user's profile or one of its well-known folders, or a folder above one";
  const std::string windowsTree = "the Windows folder or a folder below it";
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\", "a drive root"},
      {"c:/windows/SYSNATIVE/spool", windowsTree},
      {"C:\\Windows\\Fonts\\", systemFolder},  // a shell folder
      {"C:\\WINDOWS\\Installer\\", windowsTree},
      {"C:\\Windows\\SysWOW64\\..", systemFolder},
      {"D:\\System Volume Information", "a system folder at the root of a drive"},
      {"C:\\Users\\bob", profile},
      {"d:\\profiles\\CAROL\\AppData\\Roaming", profile},
      {"D:\\Profiles", profile},
      {"E:\\Pictures\\.", systemFolder},
      {"C:\\Tools\\..\\Program Files (x86)", systemFolder},
      {"C:\\Temp\\Windows\\Fonts", "a link or junction on its way, or outside the machine"},
  };
  testing_support::ProgramOptions options;
  options.imageRoot = image.root();
  for (const auto& [folder, reason] : cases) {
    const testing_support::ProgramRun run =
        testing_support::runProgram(image.host("C:\\Tools\\Kestle.exe"), {folder}, options);
    EXPECT_EQ(run.exitCode, 0) << folder;
    EXPECT_EQ(run.standardOutput, "") << folder;
    EXPECT_EQ(run.standardError, "Kestle: refused to delete " + folder + ": " + reason + "\n");
    for (const char* canary : canaries) EXPECT_EQ(image.read(canary), canary) << folder;
  }
}

}  // namespace
}  // namespace kestle
