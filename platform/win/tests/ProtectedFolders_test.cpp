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

// The place of a path that cannot be looked at is refused with the system's error; one that
// names nothing, also through a file on the way, is the callers' to report.
TEST_F(ProtectedFoldersTest, APlaceThatCannotBeLookedAtGivesTheSystemsError) {
  image.file("C:\\ProgramData\\Korvo\\notes.txt", "notes");
  const std::string tooLong = "C:\\ProgramData\\Korvo\\" + std::string(300, 'a');
  EXPECT_EQ(reason(tooLong.c_str(), DeleteScope::Tree), "its place cannot be looked at: File name too long");
  EXPECT_EQ(reason((tooLong + "\\x").c_str(), DeleteScope::Item), "its place cannot be looked at: File name too long");
  EXPECT_FALSE(reason("C:\\ProgramData\\Korvo\\notes.txt\\x", DeleteScope::Item));
  EXPECT_FALSE(reason("C:\\ProgramData\\Korvo\\missing\\x", DeleteScope::Tree));
}

// Every folder of "Users" (or "Documents and Settings") at the root of any drive is a profile.
TEST_F(ProtectedFoldersTest, AUsersFolderAtTheRootOfAnyDriveHoldsProfiles) {
  for (const char* path : {"D:\\Users\\carol", "d:/USERS/Carol/", "D:\\Users\\carol\\Documents",
                           "D:\\Users\\carol\\AppData\\Roaming\\..", "F:\\Documents and Settings\\dave",
                           "F:\\Documents and Settings\\dave\\Application Data"}) {
    EXPECT_EQ(reason(path, DeleteScope::Tree),
              "a user's profile or one of its well-known folders, or a folder above one")
        << path;
  }
  EXPECT_FALSE(reason("D:\\Users\\carol\\Documents\\Korvo", DeleteScope::Tree));
  EXPECT_FALSE(reason("D:\\Data\\Users\\carol", DeleteScope::Tree));
}

constexpr const char* kRefusedSystemFolder = "";  // any reason
constexpr const char* kNotItsHome = "not the profile that machine.conf gives the user who runs (";
constexpr const char* kSharedProfile = "the Default, Public or All Users profile, a folder in one or a folder above one";
constexpr const char* kAnotherUsers = "another user's profile, a folder in one or a folder above one";
constexpr const char* kNotInProfile = "not a folder in the profile of the user who runs (USERPROFILE)";

// The run's own folders on a machine whose console user is alice, a standard user: admin's
// profile, and carol's, who has no entry in machine.conf.
TEST_F(ProtectedFoldersTest, TheRunsOwnFoldersAreThoseOfTheUserWhoRuns) {
  image.addUser("alice", 1003, 1003).setConsoleUser("alice");
  machine::reloadMachineConfig();
  const struct Case {
    const char* userName;
    const char* profile;  // nullptr: USERPROFILE not set
    UserFolder which;
    const char* folder;
    std::optional<std::string> expected;  // the start of the reason
  } cases[] = {
      // The usual elevation: admin runs while alice is the console user.
      {"admin", "C:\\Users\\admin", UserFolder::Profile, "C:\\Users\\admin", std::nullopt},
      {"ADMIN", "c:/users/ADMIN/", UserFolder::Profile, "c:/users/ADMIN/", std::nullopt},
      {"admin", "C:\\Users\\admin", UserFolder::RoamingAppData, "c:/users/ADMIN/AppData/Roaming", std::nullopt},
      {"admin", "C:\\Users\\admin", UserFolder::LocalAppData, "C:\\Users\\admin\\AppData\\Local", std::nullopt},
      // System and shared folders, whoever runs.
      {"admin", "C:\\Users\\admin", UserFolder::Profile, "C:\\", kRefusedSystemFolder},
      {"admin", "C:\\Users\\admin", UserFolder::Profile, "C:\\Windows\\System32\\config\\systemprofile",
       kRefusedSystemFolder},
      {"admin", "C:\\Users\\admin", UserFolder::Profile, "C:\\WINDOWS\\ServiceProfiles\\LocalService",
       kRefusedSystemFolder},
      {"admin", "C:\\Users\\admin", UserFolder::Profile, "C:\\Program Files (x86)", kRefusedSystemFolder},
      {"admin", "C:\\Users\\admin", UserFolder::Profile, "C:\\ProgramData\\admin", kRefusedSystemFolder},
      {"admin", "C:\\Users\\admin", UserFolder::Profile, "C:\\Users", kRefusedSystemFolder},
      {"admin", "C:\\Users\\admin", UserFolder::Profile, "D:\\Recovery", kRefusedSystemFolder},
      {"admin", "C:\\Users\\admin", UserFolder::Profile, "relative\\admin", kRefusedSystemFolder},
      {"admin", "C:\\Users\\admin", UserFolder::LocalAppData, "C:\\ProgramData", kRefusedSystemFolder},
      // The profiles of no user.
      {"admin", "C:\\Users\\admin", UserFolder::Profile, "C:\\Users\\Default", kSharedProfile},
      {"carol", "C:\\Users\\Default", UserFolder::Profile, "C:\\Users\\Default", kSharedProfile},
      {"carol", "C:\\Users\\Public", UserFolder::Profile, "c:/users/PUBLIC", kSharedProfile},
      {"carol", "C:\\Users\\All Users", UserFolder::Profile, "C:\\Users\\All Users", kSharedProfile},
      {"carol", "C:\\Users\\Default User", UserFolder::Profile, "C:\\Users\\Default User\\AppData", kSharedProfile},
      {"carol", "D:\\Users\\Default", UserFolder::Profile, "D:\\Users\\Default", kSharedProfile},
      {"carol", "C:\\Users\\Default", UserFolder::RoamingAppData, "C:\\Users\\Default\\AppData\\Roaming",
       "a folder in a profile that cannot be used (" + std::string(kSharedProfile) + ")"},
      // Another user's profile: the console user's when someone else runs, one that
      // machine.conf names, what lies in or above one.
      {"admin", "C:\\Users\\admin", UserFolder::Profile, "C:\\Users\\alice", kNotItsHome},
      {"carol", "C:\\Users\\alice", UserFolder::Profile, "C:\\Users\\alice", kAnotherUsers},
      {"carol", "C:\\Users\\bob", UserFolder::Profile, "C:\\Users\\bob\\AppData\\Roaming", kAnotherUsers},
      {"carol", "D:\\Profiles\\bob", UserFolder::Profile, "D:\\Profiles\\bob", kAnotherUsers},
      {"carol", "D:\\Profiles", UserFolder::Profile, "D:\\Profiles", kAnotherUsers},
      {"carol", "D:\\Users\\dave\\carol", UserFolder::Profile, "D:\\Users\\dave\\carol", kAnotherUsers},
      {"admin", "D:\\Profiles\\bob", UserFolder::Profile, "D:\\Profiles\\bob", kNotItsHome},
      // A profile of carol's own, in a users folder on another drive or elsewhere.
      {"carol", "D:\\Users\\carol", UserFolder::Profile, "D:\\Users\\carol", std::nullopt},
      {"carol", "E:\\Home\\carol", UserFolder::LocalAppData, "E:\\Home\\carol\\AppData\\Local", std::nullopt},
      // Application-data folders outside the profile of the user who runs.
      {"admin", "C:\\Users\\admin", UserFolder::RoamingAppData, "C:\\Users\\alice\\AppData\\Roaming", kNotInProfile},
      {"admin", "C:\\Users\\admin", UserFolder::LocalAppData, "D:\\Profiles\\bob\\AppData\\Local", kNotInProfile},
      {"admin", "C:\\Users\\admin", UserFolder::RoamingAppData, "C:\\Users\\admin", kNotInProfile},
      {"admin", "C:\\Users\\admin", UserFolder::RoamingAppData, "E:\\Roaming", kNotInProfile},
      {"admin", nullptr, UserFolder::RoamingAppData, "C:\\Users\\admin\\AppData\\Roaming",
       "no profile of the user who runs is known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.userName) + " " + (c.profile ? c.profile : "-") + " " + c.folder);
    setEnvironmentValue(L"USERNAME", utf8ToWide(c.userName));
    setEnvironmentValue(L"USERPROFILE", c.profile ? std::optional(utf8ToWide(c.profile)) : std::nullopt);
    const std::optional<std::string> refused = ProtectedFolders().userFolderReason(c.which, utf8ToWide(c.folder));
    if (!c.expected) {
      EXPECT_FALSE(refused) << *refused;
    } else {
      ASSERT_TRUE(refused);
      EXPECT_TRUE(refused->starts_with(*c.expected)) << *refused;
    }
  }
}

// A user who runs and whom machine.conf lists twice (names differing in case only) has no
// profile of its own.
TEST_F(ProtectedFoldersTest, AUserListedTwiceHasNoProfile) {
  image.setConfig("user ADMIN", "uid", "1007").setConfig("user ADMIN", "gid", "1007");
  image.setConfig("user ADMIN", "home", "C:\\Users\\admin");
  machine::reloadMachineConfig();
  setEnvironmentValue(L"USERNAME", L"admin");
  EXPECT_EQ(ProtectedFolders().userFolderReason(UserFolder::Profile, L"C:\\Users\\admin"),
            "machine.conf lists the user who runs (admin) more than once");
}

// The profile and the application-data folders must be the ones the machine's shell folders
// name, in any spelling; a machine without such a shell folder has nothing to disagree with.
TEST_F(ProtectedFoldersTest, TheRunsOwnFoldersAgreeWithTheShellFolders) {
  image.setConfig("shell_folders", "csidl_26", "C:\\Users\\admin\\AppData\\Roaming");
  image.setConfig("shell_folders", "csidl_28", "").setConfig("shell_folders", "csidl_28_default", "");
  machine::reloadMachineConfig();
  const ProtectedFolders folders;
  EXPECT_FALSE(folders.shellFolderDisagreement(UserFolder::Profile, L"c:/users/ADMIN/"));
  EXPECT_FALSE(folders.shellFolderDisagreement(UserFolder::RoamingAppData, L"C:\\Users\\admin\\AppData\\Roaming"));
  EXPECT_EQ(folders.shellFolderDisagreement(UserFolder::RoamingAppData, L"C:\\Users\\admin\\Roaming"),
            "the machine's shell folder for it is C:\\Users\\admin\\AppData\\Roaming");
  EXPECT_EQ(folders.shellFolderDisagreement(UserFolder::Profile, L"C:\\Users\\admin\\Profile"),
            "the machine's shell folder for it is C:\\Users\\admin");
  EXPECT_FALSE(folders.shellFolderDisagreement(UserFolder::LocalAppData, L"C:\\Users\\admin\\Local"));
}

}  // namespace
}  // namespace winplat
