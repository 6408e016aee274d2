#include "platform/win/ProtectedFolders.h"

#include <gtest/gtest.h>

#include "platform/image/MachineConfig.h"
#include "platform/win/Environment.h"
#include "platform/win/Text.h"
#include "testing/ImageBuilder.h"

namespace winplat {
namespace {

using testing_support::ImageBuilder;

// A 64-bit machine whose programs are 32-bit; the console user admin has the usual profile,
// bob a home on another drive that machine.conf names.
class ProtectedFoldersTest : public ::testing::Test {
 protected:
  ImageBuilder image{ImageBuilder::Os::Windows};

  ProtectedFoldersTest() {
    image.addUser("admin", 1001, 1001).addUser("bob", 1002, 1002).setConsoleUser("admin");
    image.setConfig("user bob", "home", "D:\\Profiles\\bob");
    const char* const environment[][2] = {
        {"WINDIR", "C:\\Windows"},
        {"ProgramFiles", "C:\\Program Files (x86)"},
        {"CommonProgramFiles", "C:\\Program Files (x86)\\Common Files"},
        {"ProgramData", "C:\\ProgramData"},
        {"ALLUSERSPROFILE", "C:\\ProgramData"},
        {"PUBLIC", "C:\\Users\\Public"},
        {"USERPROFILE", "C:\\Users\\admin"},
        {"APPDATA", "C:\\Users\\admin\\AppData\\Roaming"},
        {"LOCALAPPDATA", "C:\\Users\\admin\\AppData\\Local"},
    };
    for (const auto& [name, value] : environment) image.setConfig("environment", name, value);
    image.setConfig("shell_folders", "csidl_39", "E:\\Pictures");
    machine::reloadMachineConfig();
    resetEnvironmentValues();
  }

  std::optional<std::string> reason(const char* path, DeleteScope scope,
                                    const std::vector<std::wstring>& own = {}) const {
    return ProtectedFolders(own).reason(utf8ToWide(path), scope);
  }
};

TEST_F(ProtectedFoldersTest, RefusesSystemFoldersProfilesAndWhatLiesAboveThemInEverySpelling) {
  const char* const refused[] = {
      "C:\\",
      "d:/",
      "C:\\Windows",
      "c:/WINDOWS/system32/",
      "C:\\Windows\\Sysnative",
      "C:\\Program Files",
      "C:\\Program Files (x86)\\Common Files",
      "C:\\ProgramData",
      "C:\\Users",
      "C:\\Users\\carol",
      "C:\\Users\\admin\\AppData",
      "C:\\Users\\Public\\Documents",
      "C:\\Users\\carol\\AppData\\Local\\Temp",
      "C:\\Users\\carol\\Documents\\..\\Downloads",
      // bob's home is not in a users folder: machine.conf names it.
      "D:\\Profiles\\bob",
      "d:\\profiles\\BOB\\Documents\\",
      "D:\\Profiles",
      "D:\\Profiles\\bob\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu",
      // A shell folder on any drive, and what lies above it.
      "E:\\Pictures",
      "E:\\",
      // A system folder at the root of any drive.
      "D:\\System Volume Information",
      "D:\\$Recycle.Bin",
      "F:\\windows",
      "F:\\Program Files\\.",
      // A name the target strips or refuses.
      "C:\\Program Files. ",
      "C:\\Windows\\System32\\con",
  };
  for (const char* path : refused) {
    EXPECT_TRUE(reason(path, DeleteScope::Item)) << path;
    EXPECT_TRUE(reason(path, DeleteScope::Tree)) << path;
  }

  const char* const allowed[] = {
      "C:\\Program Files (x86)\\Korvo\\Quillmark",
      "C:\\ProgramData\\Korvo",
      "C:\\Users\\admin\\AppData\\Roaming\\Korvo",
      "C:\\Users\\carol\\Documents\\Korvo\\Presets",
      "D:\\Profiles\\bob\\AppData\\Local\\Korvo",
      "D:\\Program Files\\Korvo",
      "E:\\Pictures\\Korvo",
  };
  for (const char* path : allowed) {
    EXPECT_FALSE(reason(path, DeleteScope::Item)) << path;
    EXPECT_FALSE(reason(path, DeleteScope::Tree)) << path;
  }
}

TEST_F(ProtectedFoldersTest, BelowTheWindowsFolderFilesMayGoButNoTree) {
  for (const char* path : {"C:\\Windows\\Fonts\\Korvo", "C:\\Windows\\Installer\\{4C5E0D10}",
                           "C:\\Windows\\Temp\\Korvo", "c:/windows/SYSWOW64/Korvo",
                           "C:\\Windows\\Sysnative\\spool\\drivers",
                           "C:\\Windows\\System32\\drivers\\..\\Korvo"}) {
    EXPECT_FALSE(reason(path, DeleteScope::Item)) << path;
    EXPECT_EQ(reason(path, DeleteScope::Tree), "the Windows folder or a folder below it") << path;
  }
}

TEST_F(ProtectedFoldersTest, TheCallersOwnFoldersAreProtectedAsTheMachines) {
  const std::vector<std::wstring> own = {L"C:\\Program Files (x86)\\Korvo", L"[UserHome]", L""};
  EXPECT_EQ(reason("C:\\Program Files (x86)\\Korvo", DeleteScope::Tree, own),
            "a system or program folder, or a folder above one");
  EXPECT_FALSE(reason("C:\\Program Files (x86)\\Korvo\\Quillmark", DeleteScope::Tree, own));
  EXPECT_FALSE(reason("C:\\Program Files (x86)\\Korvo", DeleteScope::Tree));
}

// A user plants a junction that leads into the system folder: nothing below it may go, the
// junction itself may.
TEST_F(ProtectedFoldersTest, ALinkOnTheWayIsRefused) {
  image.file("C:\\Windows\\System32\\drivers\\keep.sys", "system");
  image.link("C:\\ProgramData\\Korvo", "C:\\Windows\\System32");
  EXPECT_EQ(reason("C:\\ProgramData\\Korvo\\drivers", DeleteScope::Tree),
            "a link or junction on its way, or outside the machine");
  EXPECT_TRUE(reason("C:\\ProgramData\\Korvo\\drivers\\keep.sys", DeleteScope::Item));
  EXPECT_FALSE(reason("C:\\ProgramData\\Korvo", DeleteScope::Tree));
}

TEST_F(ProtectedFoldersTest, TheConsoleUsersFoldersMustBeTheirsAndNoSystemFolder) {
  const char* const refused[] = {
      "C:\\",
      "C:\\Windows",
      "C:\\Windows\\System32\\config\\systemprofile",
      "C:\\WINDOWS\\ServiceProfiles\\LocalService",
      "C:\\Program Files (x86)",
      "C:\\ProgramData\\admin",
      "C:\\Users",
      "C:\\Users\\Public",
      "C:\\Users\\bob",
      "C:\\Users\\bob\\AppData\\Roaming",
      "D:\\Profiles",
      "D:\\Profiles\\bob",
      "D:\\Profiles\\bob\\AppData\\Local",
      "D:\\Recovery",
      "relative\\admin",
  };
  const ProtectedFolders folders;
  for (const char* folder : refused) EXPECT_TRUE(folders.consoleUserFolderReason(utf8ToWide(folder))) << folder;
  for (const char* folder : {"C:\\Users\\admin", "c:/users/ADMIN/AppData/Roaming", "C:\\Users\\admin\\AppData\\Local",
                             "E:\\Home\\admin"}) {
    EXPECT_FALSE(folders.consoleUserFolderReason(utf8ToWide(folder))) << folder;
  }
}

}  // namespace
}  // namespace winplat
