/*
 * Tests the application numbering of GetDirectoryPath on a FolderFixture image where alice is the
 * console user and the process runs as kBundle. They cover every value from 0 to 45 and -1 against
 * a table, look-ups without a console user or without a home, the logs folder made for alice,
 * refused or unreversed user switches, and failed base look-ups that must never yield a suffix
 * alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Folders.h"
#include "utils/FileUtils.h"
#include "utils/app/ApplicationPathTypes.h"
#include "utils/tests/FolderFixture.h"
#include "utils/tests/RecordingLogger.h"

namespace VESKUtils {
namespace {

using utils_testing::FolderExpectation;
using utils_testing::FolderFixture;
using utils_testing::kAliceGid;
using utils_testing::kAliceUid;
using utils_testing::RecordingLogger;
namespace A = ApplicationPathTypes;

// runAsBundle makes value 19 give this bundle, and value 20 give its folder, /Applications.
constexpr const char* kBundle = "/Applications/Korvo Skyvault Cleaner Tool.app";
const std::string kAppSupport = "/Library/Application Support";
const std::string kAliceAppSupport = "/Users/alice/Library/Application Support";

const std::vector<FolderExpectation>& applicationNumbering() {
  // Values 1, 4 to 8, 12, 15, 45 and -1 have no entry in the application numbering, so folderOf
  // gives nullopt for them. Pairs such as 2/3, 21/22 and 36/37 share an entry and give the same
  // folder. Value 17 keeps "/../" as written. The third field is true exactly on entries whose
  // base is ConsoleUser or ConsoleUserLogs.
  static const std::vector<FolderExpectation> table = {
      {0, "/Applications", false},
      {1, std::nullopt, false},
      {2, kAppSupport, false},
      {3, kAppSupport, false},
      {4, std::nullopt, false},
      {5, std::nullopt, false},
      {6, std::nullopt, false},
      {7, std::nullopt, false},
      {8, std::nullopt, false},
      {9, "/Users/alice", true},
      {10, "/Users/alice", false},
      {11, "/Users/alice/Documents", true},
      {12, std::nullopt, false},
      {13, kAliceAppSupport, true},
      {14, "/Users/Shared", false},
      {15, std::nullopt, false},
      {16, "/Applications/Utilities", false},
      {17, kAppSupport + "/../LaunchAgents/", false},
      {18, "/tmp", false},
      {19, kBundle, false},
      {20, "/Applications", false},
      {21, kAppSupport + "/Korvo", false},
      {22, kAppSupport + "/Korvo", false},
      {23, kAliceAppSupport + "/Korvo", true},
      {24, "/Users/Shared/Korvo", false},
      {25, kAppSupport + "/Korvo/VESK", false},
      {26, kAliceAppSupport + "/Korvo/VESK", true},
      {27, "/Users/Shared/Korvo/VESK", false},
      {28, "/Applications/Utilities/Korvo Application Manager/", false},
      {29, kAppSupport + "/Korvo/VESK/Tollin", false},
      {30, kAliceAppSupport + "/Korvo/VESK/Tollin", true},
      {31, kAppSupport + "/Korvo/KorvoApplicationManager/YAVRefs", false},
      {32, kAppSupport + "/Korvo/ZULRefs", false},
      {33, kAppSupport + "/Korvo/ZULRefs", false},
      {34, kAppSupport + "/Korvo/Korvo Desktop Common", false},
      {35, kAppSupport + "/Korvo/Korvo Desktop Common", false},
      {36, "/Applications/Utilities/Korvo Skyvault/", false},
      {37, "/Applications/Utilities/Korvo Skyvault/", false},
      {38, "/Library/Preferences", false},
      {39, "/Users/alice/Library/Preferences", true},
      {40, "/Users/alice/Library/Logs", true},
      {41, "/Library", false},
      {42, "/Users/alice/Library", true},
      {43, "/Users/alice/Desktop", true},
      {44, "/Users/alice/Downloads", true},
      {45, std::nullopt, false},
      {-1, std::nullopt, false},
  };
  return table;
}

class ApplicationDirectoryPathTest : public FolderFixture {
 protected:
  // Every test in this class runs as if the executable were kBundle.
  ApplicationDirectoryPathTest() { runAsBundle(kBundle); }
};

TEST_F(ApplicationDirectoryPathTest, EveryValueOfTheApplicationNumberingWithAConsoleUser) {
  expectEveryValue(applicationNumbering());
}

TEST_F(ApplicationDirectoryPathTest, WithoutAConsoleUserTheLookupsRunAsTheCurrentUser) {
  // With no console user, nothing is switched, so every console-user value and value 10 resolve
  // under root's home, /var/root.
  image_.setConsoleUser(std::nullopt);
  macplat::resetEffectiveUser();
  const std::pair<FileUtils::PathType, std::string> cases[] = {
      {A::kHomeFolder, "/var/root"},
      {A::kConsoleUserHomeFolder, "/var/root"},
      {A::kConsoleUserDocumentsFolder, "/var/root/Documents"},
      {A::kVeskUserFolder, "/var/root/Library/Application Support/Korvo/VESK"},
      {A::kConsoleUserLogsFolder, "/var/root/Library/Logs"},
  };
  for (const auto& [type, folder] : cases) {
    std::string out;
    EXPECT_TRUE(FileUtils::GetDirectoryPath(type, out));
    EXPECT_EQ(out, folder);
  }
  // An empty euidHistory shows that no effective-user change was made during these look-ups.
  EXPECT_TRUE(macplat::euidHistory().empty());
}

// A console user without a home of record has no folders: neither the name nor the look-up as
// that user gives one, and root's home stands in for none of them.
TEST_F(ApplicationDirectoryPathTest, AConsoleUserWithoutAHomeHasNoFolders) {
  // carol has a uid and a gid in the image's config but no home of record.
  image_.setConfig("user carol", "uid", "503").setConfig("user carol", "gid", "20").setConsoleUser("carol");
  macplat::resetEffectiveUser();
  for (const auto type : {A::kConsoleUserHomeFolder, A::kHomeFolder, A::kConsoleUserLogsFolder}) {
    std::string out = "untouched";
    // Each of the three values fails and leaves `out` untouched.
    EXPECT_FALSE(FileUtils::GetDirectoryPath(type, out));
    EXPECT_EQ(out, "untouched");
  }
  EXPECT_TRUE(macplat::euidHistory().empty());
  // Root's home did not stand in for carol's, so no Logs folder was made under /var/root.
  EXPECT_FALSE(image_.exists("/var/root/Library/Logs"));
}

TEST_F(ApplicationDirectoryPathTest, AMissingLogsFolderIsMadeForTheConsoleUser) {
  // With alice's Library removed, both Library and Logs must be made by the look-up.
  std::filesystem::remove_all(image_.host("/Users/alice/Library"));
  std::string out;
  ASSERT_TRUE(FileUtils::GetDirectoryPath(A::kConsoleUserLogsFolder, out));
  EXPECT_EQ(out, "/Users/alice/Library/Logs");
  // Both folders are made with mode 0700 and alice's uid and gid, from the exact attributes and
  // effective-user owner set in consoleUserLogs.
  for (const char* path : {"/Users/alice/Library", "/Users/alice/Library/Logs"}) {
    SCOPED_TRACE(path);
    const struct stat status = statusOf(path);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, kAliceUid);
    EXPECT_EQ(status.st_gid, kAliceGid);
  }
  // An existing folder is fine and left as it is.
  ::chmod(image_.host("/Users/alice/Library/Logs").c_str(), 0755);
  ASSERT_TRUE(FileUtils::GetDirectoryPath(A::kConsoleUserLogsFolder, out));
  EXPECT_EQ(statusOf("/Users/alice/Library/Logs").st_mode & 07777, 0755u);
}

TEST_F(ApplicationDirectoryPathTest, ALogsFolderThatCannotBeMadeOrIsALinkFails) {
  std::filesystem::remove_all(image_.host("/Users/alice/Library/Logs"));
  // Logs is made a link to a folder of root's; the look-up fails instead of following it.
  image_.folder("/Library/Keep").link("/Users/alice/Library/Logs", "/Library/Keep");
  std::string out = "untouched";
  EXPECT_FALSE(FileUtils::GetDirectoryPath(A::kConsoleUserLogsFolder, out));
  std::filesystem::remove(image_.host("/Users/alice/Library/Logs"));
  // Logs as a plain file fails as well.
  image_.file("/Users/alice/Library/Logs", "a file");
  EXPECT_FALSE(FileUtils::GetDirectoryPath(A::kConsoleUserLogsFolder, out));
  EXPECT_EQ(out, "untouched");
  // After both failures the process is back at euid 0.
  EXPECT_EQ(macplat::geteuid(), 0u);
}

TEST_F(ApplicationDirectoryPathTest, ARefusedOrUnreversedSwitchIsAFailure) {
  // The switch to alice is made to fail, so each look-up that needs her fails without logging.
  macplat::failSeteuidTo(kAliceUid);
  RecordingLogger logger;
  std::string out = "untouched";
  EXPECT_FALSE(FileUtils::GetDirectoryPath(A::kConsoleUserLibraryFolder, out, &logger));
  EXPECT_FALSE(FileUtils::GetDirectoryPath(A::kHomeFolder, out, &logger));
  macplat::resetEffectiveUser();
  // Now a switch to 0 is made to fail, so the switch back after the look-up as alice fails.
  macplat::failSeteuidTo(0, 1);
  EXPECT_FALSE(FileUtils::GetDirectoryPath(A::kConsoleUserDesktopFolder, out, &logger));
  EXPECT_EQ(out, "untouched");
  // Even so, the process is back at euid 0 when the calls return.
  EXPECT_EQ(macplat::geteuid(), 0u);
  // Only the failed switch back, which left the process running as another user, is logged.
  ASSERT_EQ(logger.records.size(), 1u);
  EXPECT_EQ(logger.records[0].level, 50);
  // An rfind at position 0 tests for a prefix: the one ERROR record begins with the failed switch
  // back.
  EXPECT_EQ(logger.records[0].message.rfind("Failed to switch the effective user back to 0", 0), 0u);
}

TEST_F(ApplicationDirectoryPathTest, AFailedBaseLookupNeverGivesASuffixAlone) {
  // With these base look-ups failing, each listed value must give false and leave `out` as
  // "/stale", never a suffix such as "/Korvo" standing alone.
  macplat::failFolderLookup(macplat::kLocalDomain, macplat::fourCharCode("asup"), macplat::kFnfErr);
  macplat::failFolderLookup(macplat::kLocalDomain, macplat::fourCharCode("apps"), macplat::kFnfErr);
  macplat::failFolderLookup(macplat::kLocalDomain, macplat::fourCharCode("cusr"), macplat::kFnfErr);
  macplat::failFolderLookup(macplat::kUserDomain, macplat::fourCharCode("dlib"), macplat::kIoErr);
  for (const auto type : {A::kCommonFilesX86Folder, A::kKorvoCommonFolder, A::kVeskCommonFolder,
                          A::kLaunchAgentsFolder, A::kUtilitiesFolder, A::kSkyvaultFolder,
                          A::kApplicationManagerFolder, A::kSharedUsersFolder, A::kVeskSharedFolder,
                          A::kConsoleUserPreferencesFolder}) {
    SCOPED_TRACE(static_cast<int>(type));
    std::string out = "/stale";
    EXPECT_FALSE(FileUtils::GetDirectoryPath(type, out));
    EXPECT_EQ(out, "/stale");
  }
}

}  // namespace
}  // namespace VESKUtils
