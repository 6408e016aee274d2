// Runs of the built Pellow.exe on machines whose environment gives the console user a profile,
// or application-data folders, that are not that user's: the run stops at start-up with one
// message, removes nothing and takes no backup; the files at those places stay, byte for byte.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/image/MachineConfig.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "wincleaner/Pellow/front/tests/FrontTesting.h"

namespace front_testing {
namespace {

using testing_support::NuvDatabaseContent;
using testing_support::NuvProduct;

const NuvProduct kProduct{"KQLM", "19.0.0", "64Bit"};
const std::string kProductFolder = "C:\\Program Files (x86)\\Korvo\\Quillmark";

struct UserFolders {
  const char* name;
  std::string profile;
  std::string roaming;
  std::string local;
  std::string refused;  // the start of the message: the folder that is refused
};

void PrintTo(const UserFolders& folders, std::ostream* out) { *out << folders.name; }

// Each with the files the run would remove below the folders it was given.
const UserFolders kCases[] = {
    {"TheSystemsOwnProfile", "C:\\Windows\\System32\\config\\systemprofile",
     "C:\\Windows\\System32\\config\\systemprofile\\AppData\\Roaming",
     "C:\\Windows\\System32\\config\\systemprofile\\AppData\\Local", "USERPROFILE"},
    {"ADriveRoot", "C:\\", "C:\\AppData\\Roaming", "C:\\AppData\\Local", "USERPROFILE"},
    {"TheUsersFolderInOtherCase", "c:/USERS/", "C:\\Users\\AppData\\Roaming", "C:\\Users\\AppData\\Local",
     "USERPROFILE"},
    {"AnotherUsersProfile", "C:\\Users\\bob", "C:\\Users\\bob\\AppData\\Roaming", "C:\\Users\\bob\\AppData\\Local",
     "USERPROFILE"},
    {"AFolderBelowTheProgramFolder", "C:\\Program Files (x86)\\Korvo\\admin",
     "C:\\Program Files (x86)\\Korvo\\admin\\AppData\\Roaming", "C:\\Program Files (x86)\\Korvo\\admin\\AppData\\Local",
     "USERPROFILE"},
    {"AnotherUsersRoamingFolder", "C:\\Users\\admin", "D:\\Profiles\\carol\\AppData\\Roaming",
     "C:\\Users\\admin\\AppData\\Local", "[UserRoamingAppData]"},
    {"ASharedDataFolderAsLocalFolder", "C:\\Users\\admin", "C:\\Users\\admin\\AppData\\Roaming", "C:\\ProgramData",
     "[UserLocalAppData]"},
};

struct Road {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;  // -1 reads as 255 on Linux
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

const Road kRoads[] = {
    {"Silent", {"--removeAll=ALL"}, 255},
    {"Dialogue", {}, 1},
};

class UserFolderRun : public FrontFixture, public ::testing::WithParamInterface<std::tuple<UserFolders, Road>> {
 protected:
  UserFolderRun() {
    for (const char* name : {"Pellow.exe", "Brackle.exe", "Morrel.exe", "Wendle.exe", "Tarnwick.dll", "Ashcombe.dll"}) {
      installBuilt(name);
    }
    image.addUser("admin", 1001, 1001).addUser("bob", 1002, 1002).addUser("carol", 1003, 1003);
    image.setConsoleUser("admin")
        .setConfig("user bob", "home", "C:\\Users\\bob")
        .setConfig("user carol", "home", "D:\\Profiles\\carol");
    image.setConfig("shell_folders", "csidl_43", pellow_testing::kCommonFiles);
    image.setConfig("shell_folders", "csidl_44", pellow_testing::kCommonFiles);
    NuvDatabaseContent()
        .product(kProduct)
        .meta(kProduct, "Name", "Korvo Quillmark")
        .meta(kProduct, "InstallDir", kProductFolder)
        .write("C:/Program Files (x86)/Common Files/Korvo/vorn/ztnuv.db");
    image.file(kProductFolder + "\\Quillmark.exe", "program");
    image.file(std::string(pellow_testing::kProgramFolder) + "\\Brindlow.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n<Product productName=\"Korvo Quillmark\" "
               "version=\"19.0\"><Folders><folder>[INSTALLDIR]</folder>"
               "<folder>[UserRoamingAppData]\\Korvo\\Quillmark</folder></Folders></Product>\n</Products>\n");
  }
  ~UserFolderRun() override {
    if (HasFailure()) std::cerr << logBytes() << "\n";
  }
};

TEST_P(UserFolderRun, StopsAtStartUpAndRemovesNothing) {
  const auto& [folders, road] = GetParam();
  image.setConfig("environment", "USERPROFILE", folders.profile)
      .setConfig("environment", "APPDATA", folders.roaming)
      .setConfig("environment", "LOCALAPPDATA", folders.local);
  machine::reloadMachineConfig();
  const std::vector<std::string> kept = {folders.roaming + "\\Korvo\\Quillmark\\Settings.xml",
                                         folders.local + "\\Korvo\\VESK\\ruz.db", kProductFolder + "\\Quillmark.exe"};
  for (const std::string& file : kept) image.file(file, file);

  testing_support::ProgramOptions options;
  options.imageRoot = image.root();
  options.environment["MACHINE_EXE"] = kProgram;
  const testing_support::ProgramRun run = testing_support::runProgram(image.host(kProgram), road.arguments, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, road.exitCode) << run.standardError;
  const std::string message = "The user's folder " + folders.refused + " (";
  EXPECT_NE(run.standardOutput.find(message), std::string::npos) << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("Korvo Skyvault Cleaner Tool cannot continue."), std::string::npos);
  EXPECT_NE(logBytes().find(message), std::string::npos);
  for (const std::string& file : kept) EXPECT_EQ(image.read(file), file);
  EXPECT_FALSE(image.exists(kRunBackup));
}

INSTANTIATE_TEST_SUITE_P(EveryFolderAndRoad, UserFolderRun,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kRoads)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace front_testing
