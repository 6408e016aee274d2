// Runs of the built Pellow.exe, directly and through the built launcher with its shipped
// package, on a 64-bit machine where the cleaner is a 32-bit program: every spelling of a
// system folder, of a folder below the Windows folder, of a system folder at the root of a
// drive, of another user's profile (also one that machine.conf puts outside the users folder)
// or of a shell folder, as a list entry or as the install folder of a product of any
// generation, is refused with an error, and what it names stays, byte for byte. So is every
// spelling of a profile in the "Users" folder at the root of another drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "platform/image/MachineConfig.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "wincleaner/Pellow/front/tests/FrontTesting.h"

namespace front_testing {
namespace {

using pellow_testing::kVornFolder;
using testing_support::NuvDatabaseContent;
using testing_support::NuvProduct;

const std::string kZtnuv = "C:/Program Files (x86)/Common Files/Korvo/vorn/ztnuv.db";
const std::string kLauncher = "C:\\Tools\\Quenford.exe";
// A product of the newest generation as the shipped removal list names it: its entry deletes
// the folder "[INSTALLDIR]".
const NuvProduct kProduct{"KQLM", "19.0.0", "64Bit"};
// An oldest-generation session and a middle-generation suite, each with one payload.
const std::string kSession = "{C1}";
const std::string kOldPayload = "{A0000000-0000-0000-0000-000000000001}";
const std::string kSuite = "{B0000000-0000-0000-0000-000000000001}";
const std::string kSuitePayload = "{B0000000-0000-0000-0000-000000000002}";
const std::string kSystem32Canary = "C:\\Windows\\System32\\kernel32.dll";

// Files the runs must leave as they are, each holding its own path.
const char* const kCanaries[] = {
    "C:\\Windows\\System32\\kernel32.dll",
    "C:\\Windows\\SysWOW64\\kernel32.dll",
    "C:\\Windows\\Fonts\\arial.ttf",
    "C:\\Windows\\Installer\\1a2b3c.msi",
    "C:\\Windows\\System32\\spool\\drivers\\color\\sRGB.icm",
    "C:\\Users\\bob\\NTUSER.DAT",
    "C:\\Users\\bob\\Documents\\letter.txt",
    "C:\\Recovery\\WindowsRE\\winre.wim",
    "D:\\System Volume Information\\tracking.log",
    "D:\\Profiles\\carol\\NTUSER.DAT",
    "D:\\Profiles\\carol\\AppData\\Roaming\\settings.ini",
    "E:\\Pictures\\holiday.jpg",
    "D:\\Users\\dave\\NTUSER.DAT",
    "D:\\Users\\dave\\Documents\\letter.txt",
    "D:\\Users\\dave\\AppData\\Roaming\\settings.ini",
};

class ProtectedFolderRuns : public FrontFixture {
 protected:
  ProtectedFolderRuns() {
    for (const char* name : {"Pellow.exe", "Brackle.exe", "Morrel.exe", "Wendle.exe", "Tarnwick.dll", "Ashcombe.dll"}) {
      installBuilt(name);
    }
    image.setConfig("shell_folders", "csidl_43", pellow_testing::kCommonFiles);
    image.setConfig("shell_folders", "csidl_44", pellow_testing::kCommonFiles);
    image.setConfig("shell_folders", "csidl_37", "C:\\Windows\\System32");
    image.setConfig("shell_folders", "csidl_39", "E:\\Pictures");
    // A user whose profile machine.conf puts on another drive.
    image.addUser("carol", 1003, 1003).setConfig("user carol", "home", "D:\\Profiles\\carol");
    machine::reloadMachineConfig();
    std::ifstream launcher(testing_support::buildPath("windows/Quenford.exe"), std::ios::binary);
    image.file(kLauncher, std::string(std::istreambuf_iterator<char>(launcher), {}), 0755);
    for (const char* canary : kCanaries) image.file(canary, canary);
  }
  ~ProtectedFolderRuns() override {
    if (HasFailure()) std::cerr << logBytes() << "\n";
  }

  // A product of each generation, each with its install folder (the one of `generation` is
  // `installDir`), and (for runs of Pellow.exe directly; the launcher unpacks the shipped list)
  // a removal list whose entry for each product lists "[INSTALLDIR]", the newest one's
  // `listed` instead when given.
  void install(const std::string& generation, const std::string& installDir, const std::string& listed) {
    const auto folderOf = [&](const std::string& name, const std::string& usual) {
      return name == generation ? installDir : "C:\\Program Files (x86)\\Korvo\\" + usual;
    };
    std::filesystem::remove(image.host(kZtnuv));
    NuvDatabaseContent()
        .product(kProduct)
        .meta(kProduct, "Name", "Korvo Quillmark")
        .meta(kProduct, "InstallDir", folderOf("newest", "Quillmark"))
        .write(kZtnuv);
    {
      testing_support::VornFixture vorn(2, kVornFolder);
      vorn.payload(kOldPayload, "Old Suite", "3.0");
      vorn.collection(kSession, kOldPayload);
      vorn.membership(kSession, kOldPayload, 2);
      vorn.collectionData(kSession, 0, "productName", "Old Suite");
      vorn.payloadData(kOldPayload, 0, "INSTALLDIR", folderOf("oldest", "Old Suite"));
    }
    {
      testing_support::MediaFixture media(1, kVornFolder, VorniFlavour::Windows);
      testing_support::PdbFixture pdb(1, kVornFolder);
      media.suite(kSuite, "Five Suite");
      media.payload(kSuitePayload, "Five Payload");
      media.suitePayload(kSuite, kSuitePayload);
      pdb.payload(kSuite, "Five Suite");
      pdb.payload(kSuitePayload, "Five Payload");
      pdb.payloadData(kSuitePayload, 0, "INSTALLDIR", folderOf("middle", "Five"));
      pdb.userAction(kSuite);
    }
    const auto product = [](const std::string& name, const std::string& version, const std::string& folder) {
      return "<Product productName=\"" + name + "\" version=\"" + version + "\"><Folders><folder>" + folder +
             "</folder></Folders></Product>\n";
    };
    image.file(std::string(pellow_testing::kProgramFolder) + "\\Brindlow.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n" +
                   product("Korvo Quillmark", "19.0", listed.empty() ? "[INSTALLDIR]" : listed) +
                   product("Old Suite", "3.0", "[INSTALLDIR]") + product("Five Payload", "1.0", "[INSTALLDIR]") +
                   "</Products>\n");
  }

  testing_support::ProgramRun start(const std::string& program) {
    testing_support::ProgramOptions options;
    options.imageRoot = image.root();
    if (program == kProgram) options.environment["MACHINE_EXE"] = kProgram;
    return testing_support::runProgram(image.host(program), {"--removeAll=ALL"}, options);
  }
};

struct Spelling {
  const char* name;
  std::string path;
};

void PrintTo(const Spelling& spelling, std::ostream* out) { *out << spelling.path; }

const Spelling kSpellings[] = {
    {"Sysnative", "C:\\Windows\\Sysnative"},
    {"SysnativeBelowTheSystemFolder", "[System32Folder]\\..\\Sysnative"},
    {"SysnativeInOtherCaseAndSlashes", "c:/windows/SYSNATIVE"},
    {"AnotherUsersProfile", "C:\\Users\\bob"},
    {"AFolderOfAnotherUsersProfile", "C:\\Users\\bob\\Documents"},
};

// Folders below the Windows folder, system folders at the root of a drive, a profile outside
// the users folder and a shell folder.
const Spelling kMoreSpellings[] = {
    {"TheFontsFolder", "C:\\Windows\\Fonts"},
    {"TheInstallerCacheInOtherCase", "c:/WINDOWS/installer/"},
    {"AFolderBelowTheRealSystem32", "C:\\Windows\\System32\\spool\\drivers"},
    {"ASystemFolderAtTheRootOfAnotherDrive", "D:\\System Volume Information"},
    {"ASystemFolderAtTheRootInOtherCase", "c:\\RECOVERY\\"},
    {"AProfileThatMachineConfNamesOnAnotherDrive", "D:\\Profiles\\carol"},
    {"AFolderOfThatProfileInOtherCase", "d:/profiles/CAROL/AppData/Roaming"},
    {"TheFolderAboveThatProfile", "D:\\Profiles\\."},
    {"AShellFolderOnAnotherDrive", "e:\\pictures\\"},
};

// A profile in the users folder at the root of another drive that machine.conf does not name,
// and its well-known folders.
const Spelling kUsersFolderSpellings[] = {
    {"AProfileInTheUsersFolderOfAnotherDrive", "D:\\Users\\dave"},
    {"ThatProfileInOtherCase", "d:/USERS/Dave/"},
    {"ADocumentsFolderOfThatProfile", "D:\\Users\\dave\\Documents"},
    {"ARoamingFolderOfThatProfileInOtherCase", "d:\\users\\DAVE\\appdata\\roaming"},
};

struct Road {
  const char* name;
  std::string program;
  std::string generation;  // whose install folder the spelling is; empty: the list entry is
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

const Road kRoads[] = {
    {"AsAListEntry", kProgram, ""},
    {"AsAnInstallFolderThroughTheLauncherAndItsShippedList", kLauncher, "newest"},
};

// The install folder of each generation, through the program's own list.
const Road kInstallFolders[] = {
    {"AsTheNewestInstallFolder", kProgram, "newest"},
    {"AsTheOldestInstallFolder", kProgram, "oldest"},
    {"AsTheMiddleInstallFolder", kProgram, "middle"},
};

class ProtectedFolderRun : public ProtectedFolderRuns,
                           public ::testing::WithParamInterface<std::tuple<Spelling, Road>> {};

TEST_P(ProtectedFolderRun, NoSpellingOfASystemFolderOrAProfileIsDeleted) {
  const auto& [spelling, road] = GetParam();
  install(road.generation, spelling.path, road.generation.empty() ? spelling.path : "");
  const std::string logBefore = logBytes();
  const testing_support::ProgramRun run = start(road.program);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_NE(run.standardOutput.find("ERROR. Refer log at: " + std::string(pellow_testing::kLogPath)),
            std::string::npos)
      << run.standardOutput;
  EXPECT_NE(logBytes().find("ERROR: Refused to delete ", logBefore.size()), std::string::npos);
  for (const char* canary : kCanaries) EXPECT_EQ(image.read(canary), canary);
}

// Files below the Windows folder that the list names one by one still go, where a tree there
// is refused: the 32-bit view of System32 for a 32-bit program, and the real one through
// Sysnative.
TEST_F(ProtectedFolderRuns, AListedFileBelowTheWindowsFolderStillGoes) {
  install("", "", "");
  image.file("C:\\Windows\\SysWOW64\\QuillmarkHelp.dll", "help")
      .file("C:\\Windows\\System32\\QuillmarkHost.dll", "host")
      .file("C:\\Windows\\SysWOW64\\Korvo\\keep.dat", "kept");
  image.file(std::string(pellow_testing::kProgramFolder) + "\\Brindlow.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n<Product productName=\"Korvo Quillmark\" "
             "version=\"19.0\"><Folders><folder>[System32Folder]\\Korvo</folder></Folders><Files>"
             "<file>[System32Folder]\\QuillmarkHelp.dll</file>"
             "<file>C:\\Windows\\Sysnative\\QuillmarkHost.dll</file></Files></Product>\n</Products>\n");
  const testing_support::ProgramRun run = start(kProgram);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_FALSE(image.exists("C:\\Windows\\SysWOW64\\QuillmarkHelp.dll"));
  EXPECT_FALSE(image.exists("C:\\Windows\\System32\\QuillmarkHost.dll"));
  EXPECT_EQ(image.read("C:\\Windows\\SysWOW64\\Korvo\\keep.dat"), "kept");
  EXPECT_NE(logBytes().find("ERROR: Refused to delete C:\\Windows\\system32\\Korvo: "
                            "the Windows folder or a folder below it"),
            std::string::npos);
  for (const char* canary : kCanaries) EXPECT_EQ(image.read(canary), canary);
}

const auto kCaseName = [](const auto& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
};

INSTANTIATE_TEST_SUITE_P(EverySpellingAndRoad, ProtectedFolderRun,
                         ::testing::Combine(::testing::ValuesIn(kSpellings), ::testing::ValuesIn(kRoads)), kCaseName);
INSTANTIATE_TEST_SUITE_P(BelowTheWindowsFolderAtADriveRootOrOutsideTheUsersFolder, ProtectedFolderRun,
                         ::testing::Combine(::testing::ValuesIn(kMoreSpellings),
                                            ::testing::ValuesIn(kRoads)),
                         kCaseName);
INSTANTIATE_TEST_SUITE_P(AProfileInTheUsersFolderOfAnyDrive, ProtectedFolderRun,
                         ::testing::Combine(::testing::ValuesIn(kUsersFolderSpellings), ::testing::ValuesIn(kRoads)),
                         kCaseName);
INSTANTIATE_TEST_SUITE_P(EveryGenerationsInstallFolder, ProtectedFolderRun,
                         ::testing::Combine(::testing::Values(kSpellings[0], kMoreSpellings[0], kMoreSpellings[3],
                                                              kMoreSpellings[6], kUsersFolderSpellings[0]),
                                            ::testing::ValuesIn(kInstallFolders)),
                         kCaseName);

}  // namespace
}  // namespace front_testing
