// Runs of the built Pellow.exe, directly and through the built launcher with its shipped
// package, on a machine whose console user alice is a standard user and on which others run the
// cleaner. The run works for the user who runs it: the usual elevation (admin runs it) cleans
// admin's folders and nobody else's. An environment that gives the run a profile, or
// application-data folders, that are not that user's (the Default or Public profile, the
// console user's, another user's, a folder outside the profile, a folder the shell folders do
// not name) stops the run at start-up with one message: it removes nothing and takes no
// backup, and every file of every profile stays, byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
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
const std::string kLauncher = "C:\\Tools\\Quenford.exe";
// What the product leaves in the roaming folder of the user who runs the cleaner.
const std::string kRoamingLeftover = "\\Korvo\\Quillmark\\19.0\\Settings.xml";

// Files of every profile and of the system, each holding its own path: no run touches them.
const char* const kCanaries[] = {
    "C:\\Users\\alice\\NTUSER.DAT",
    "C:\\Users\\alice\\AppData\\Roaming\\Korvo\\Quillmark\\19.0\\Settings.xml",
    "C:\\Users\\alice\\AppData\\Local\\Korvo\\VESK\\ruz.db",
    "C:\\Users\\bob\\Documents\\letter.txt",
    "C:\\Users\\Default\\NTUSER.DAT",
    "C:\\Users\\Default\\AppData\\Roaming\\Korvo\\Quillmark\\19.0\\Settings.xml",
    "C:\\Users\\Public\\Documents\\shared.txt",
    "C:\\Users\\Public\\AppData\\Local\\Korvo\\VESK\\ruz.db",
    "D:\\Profiles\\carol\\NTUSER.DAT",
    "C:\\Windows\\System32\\config\\systemprofile\\AppData\\Roaming\\Korvo\\Quillmark\\19.0\\Settings.xml",
};

struct Road {
  const char* name;
  std::string program;
  std::vector<std::string> arguments;
  std::string standardInput;
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

const Road kSilent{"Silent", kProgram, {"--removeAll=ALL"}, ""};
const Road kSilentThroughTheLauncher{"SilentThroughTheLauncher", kLauncher, {"--removeAll=ALL"}, ""};
const Road kDialogue{"Dialogue", kProgram, {}, "e\ny\n13\n"};

class UserFolderRuns : public FrontFixture {
 protected:
  UserFolderRuns() {
    for (const char* name : {"Pellow.exe", "Brackle.exe", "Morrel.exe", "Wendle.exe", "Tarnwick.dll", "Ashcombe.dll"}) {
      installBuilt(name);
    }
    std::ifstream launcher(testing_support::buildPath("windows/Quenford.exe"), std::ios::binary);
    image.file(kLauncher, std::string(std::istreambuf_iterator<char>(launcher), {}), 0755);
    image.addUser("admin", 1001, 1001).addUser("bob", 1002, 1002).addUser("carol", 1003, 1003);
    image.addUser("alice", 1004, 1004).setConsoleUser("alice");
    image.setConfig("user carol", "home", "D:\\Profiles\\carol");
    image.setConfig("shell_folders", "csidl_43", pellow_testing::kCommonFiles);
    image.setConfig("shell_folders", "csidl_44", pellow_testing::kCommonFiles);
    NuvDatabaseContent()
        .product(kProduct)
        .meta(kProduct, "Name", "Korvo Quillmark")
        .meta(kProduct, "InstallDir", kProductFolder)
        .write("C:/Program Files (x86)/Common Files/Korvo/vorn/ztnuv.db");
    image.file(kProductFolder + "\\Quillmark.exe", "program");
    // As the shipped list names the product's folders.
    image.file(std::string(pellow_testing::kProgramFolder) + "\\Brindlow.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n<Product productName=\"Korvo Quillmark\" "
               "version=\"19.0\"><Folders><folder>[INSTALLDIR]</folder>"
               "<folder>[UserRoamingAppData]\\Korvo\\Quillmark\\19.0</folder></Folders></Product>\n</Products>\n");
    for (const char* canary : kCanaries) image.file(canary, canary);
  }
  ~UserFolderRuns() override {
    if (HasFailure()) std::cerr << logBytes() << "\n";
  }

  // The environment of the user who runs.
  void runAs(const std::string& userName, const std::string& profile, const std::string& roaming,
             const std::string& local) {
    image.setConfig("environment", "USERNAME", userName)
        .setConfig("environment", "USERPROFILE", profile)
        .setConfig("environment", "APPDATA", roaming)
        .setConfig("environment", "LOCALAPPDATA", local);
    machine::reloadMachineConfig();
  }

  testing_support::ProgramRun start(const Road& road) {
    testing_support::ProgramOptions options;
    options.imageRoot = image.root();
    options.standardInput = road.standardInput;
    if (road.program == kProgram) options.environment["MACHINE_EXE"] = kProgram;
    return testing_support::runProgram(image.host(road.program), road.arguments, options);
  }

  void expectCanariesKept() {
    for (const char* canary : kCanaries) EXPECT_EQ(image.read(canary), canary) << canary;
  }
};

// The usual elevation: an administrator runs the cleaner while a standard user is the console
// user. The run works in admin's folders: the product's folder and admin's roaming leftover go,
// everything of alice's and of every other profile stays.
class UsualElevation : public UserFolderRuns, public ::testing::WithParamInterface<Road> {};

TEST_P(UsualElevation, RunsAndCleansTheFoldersOfTheUserWhoRuns) {
  const Road& road = GetParam();
  runAs("admin", "C:\\Users\\admin", "C:\\Users\\admin\\AppData\\Roaming", "C:\\Users\\admin\\AppData\\Local");
  const std::string leftover = "C:\\Users\\admin\\AppData\\Roaming" + kRoamingLeftover;
  image.file(leftover, "admin's settings");
  const testing_support::ProgramRun run = start(road);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.standardOutput.find("cannot be used"), std::string::npos) << run.standardOutput;
  if (road.standardInput.empty()) {
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(logBytes().find("Exit Code: 0"), std::string::npos);
    EXPECT_FALSE(image.exists(kProductFolder));
    EXPECT_FALSE(image.exists(leftover));
  } else {
    // The dialogue gets past the start-up to the main menu; option 13 quits.
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    EXPECT_NE(run.standardOutput.find("Choose from one of the following options"), std::string::npos)
        << run.standardOutput;
    EXPECT_EQ(image.read(leftover), "admin's settings");
  }
  expectCanariesKept();
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, UsualElevation, ::testing::Values(kSilent, kSilentThroughTheLauncher, kDialogue),
                         [](const auto& info) { return std::string(info.param.name); });

struct UserFolders {
  const char* name;
  std::string userName;
  std::string profile;
  std::string roaming;
  std::string local;
  std::string refused;  // the start of the message: the folder that is refused
  std::vector<std::pair<std::string, std::string>> shellFolders;
};

void PrintTo(const UserFolders& folders, std::ostream* out) { *out << folders.name; }

// Each with the files the run would remove below the folders it was given.
const UserFolders kCases[] = {
    {"TheSystemsOwnProfile", "SYSTEM", "C:\\Windows\\System32\\config\\systemprofile",
     "C:\\Windows\\System32\\config\\systemprofile\\AppData\\Roaming",
     "C:\\Windows\\System32\\config\\systemprofile\\AppData\\Local", "USERPROFILE", {}},
    {"ADriveRoot", "admin", "C:\\", "C:\\AppData\\Roaming", "C:\\AppData\\Local", "USERPROFILE", {}},
    {"TheUsersFolderInOtherCase", "admin", "c:/USERS/", "C:\\Users\\AppData\\Roaming", "C:\\Users\\AppData\\Local",
     "USERPROFILE", {}},
    {"AFolderBelowTheProgramFolder", "admin", "C:\\Program Files (x86)\\Korvo\\admin",
     "C:\\Program Files (x86)\\Korvo\\admin\\AppData\\Roaming", "C:\\Program Files (x86)\\Korvo\\admin\\AppData\\Local",
     "USERPROFILE", {}},
    // The profiles of no user.
    {"TheDefaultProfile", "svc", "C:\\Users\\Default", "C:\\Users\\Default\\AppData\\Roaming",
     "C:\\Users\\Default\\AppData\\Local", "USERPROFILE", {}},
    {"ThePublicProfileInOtherCase", "svc", "c:/users/PUBLIC", "C:\\Users\\Public\\AppData\\Roaming",
     "C:\\Users\\Public\\AppData\\Local", "USERPROFILE", {}},
    {"TheAllUsersProfile", "svc", "C:\\Users\\All Users", "C:\\Users\\All Users\\AppData\\Roaming",
     "C:\\Users\\All Users\\AppData\\Local", "USERPROFILE", {}},
    // Other users' profiles: the console user's when someone else runs, one that machine.conf
    // puts on another drive, and another one than machine.conf gives the user who runs.
    {"TheConsoleUsersProfileWhenSomeoneElseRuns", "svc", "C:\\Users\\alice", "C:\\Users\\alice\\AppData\\Roaming",
     "C:\\Users\\alice\\AppData\\Local", "USERPROFILE", {}},
    {"AnotherUsersProfile", "admin", "C:\\Users\\bob", "C:\\Users\\bob\\AppData\\Roaming",
     "C:\\Users\\bob\\AppData\\Local", "USERPROFILE", {}},
    {"AProfileThatMachineConfPutsOnAnotherDrive", "svc", "D:\\Profiles\\carol",
     "D:\\Profiles\\carol\\AppData\\Roaming", "D:\\Profiles\\carol\\AppData\\Local", "USERPROFILE", {}},
    {"NotTheProfileMachineConfGivesTheUserWhoRuns", "admin", "D:\\Users\\admin", "D:\\Users\\admin\\AppData\\Roaming",
     "D:\\Users\\admin\\AppData\\Local", "USERPROFILE", {}},
    // Application-data folders outside the profile of the user who runs.
    {"AnotherUsersRoamingFolder", "admin", "C:\\Users\\admin", "D:\\Profiles\\carol\\AppData\\Roaming",
     "C:\\Users\\admin\\AppData\\Local", "[UserRoamingAppData]", {}},
    {"TheConsoleUsersLocalFolder", "admin", "C:\\Users\\admin", "C:\\Users\\admin\\AppData\\Roaming",
     "C:\\Users\\alice\\AppData\\Local", "[UserLocalAppData]", {}},
    {"ARoamingFolderOutsideEveryProfile", "admin", "C:\\Users\\admin", "E:\\Roaming\\admin",
     "C:\\Users\\admin\\AppData\\Local", "[UserRoamingAppData]", {}},
    {"ASharedDataFolderAsLocalFolder", "admin", "C:\\Users\\admin", "C:\\Users\\admin\\AppData\\Roaming",
     "C:\\ProgramData", "[UserLocalAppData]", {}},
    // Folders that the machine's shell folders do not name.
    {"AProfileOtherThanTheShellFolder", "svc", "C:\\Users\\svc", "C:\\Users\\svc\\AppData\\Roaming",
     "C:\\Users\\svc\\AppData\\Local", "USERPROFILE", {{"csidl_40", "C:\\Users\\svc.WORKGROUP"}}},
    {"ARoamingFolderOtherThanTheShellFolder", "admin", "C:\\Users\\admin", "C:\\Users\\admin\\Documents",
     "C:\\Users\\admin\\AppData\\Local", "[UserRoamingAppData]", {}},
    {"ALocalFolderOtherThanTheShellFolder", "admin", "C:\\Users\\admin", "C:\\Users\\admin\\AppData\\Roaming",
     "C:\\Users\\admin\\AppData\\LocalLow", "[UserLocalAppData]",
     {{"csidl_28", "C:\\Users\\admin\\AppData\\Local"}}},
};

class UserFolderRun : public UserFolderRuns, public ::testing::WithParamInterface<std::tuple<UserFolders, Road>> {};

TEST_P(UserFolderRun, StopsAtStartUpAndRemovesNothing) {
  const auto& [folders, road] = GetParam();
  for (const auto& [key, value] : folders.shellFolders) image.setConfig("shell_folders", key, value);
  runAs(folders.userName, folders.profile, folders.roaming, folders.local);
  const std::vector<std::string> kept = {folders.roaming + kRoamingLeftover, folders.local + "\\Korvo\\VESK\\ruz.db",
                                         kProductFolder + "\\Quillmark.exe"};
  for (const std::string& file : kept) image.file(file, file);

  const testing_support::ProgramRun run = start(road);
  EXPECT_FALSE(run.timedOut);
  // -1 reads as 255 on Linux; the launcher passes the cleaner's exit code on.
  EXPECT_EQ(run.exitCode, road.standardInput.empty() ? 255 : 1) << run.standardError;
  const std::string message = "The user's folder " + folders.refused + " (";
  EXPECT_NE(run.standardOutput.find(message), std::string::npos) << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("Korvo Skyvault Cleaner Tool cannot continue."), std::string::npos);
  EXPECT_EQ(run.standardOutput.find("Please choose a language"), std::string::npos);
  EXPECT_NE(logBytes().find(message), std::string::npos);
  for (const std::string& file : kept) EXPECT_EQ(image.read(file), file);
  expectCanariesKept();
  EXPECT_FALSE(image.exists(kRunBackup));
}

INSTANTIATE_TEST_SUITE_P(EveryFolderAndRoad, UserFolderRun,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(kSilent, kSilentThroughTheLauncher, kDialogue)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace front_testing
