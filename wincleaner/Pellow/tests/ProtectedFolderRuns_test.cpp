// Runs of the built Pellow.exe, directly and through the built launcher with its shipped
// package, on a 64-bit machine where the cleaner is a 32-bit program: every spelling of a
// system folder or of another user's profile, as a list entry or as a product's install
// folder, is refused with an error, and what it names stays.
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
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "wincleaner/Pellow/front/tests/FrontTesting.h"

namespace front_testing {
namespace {

using testing_support::NuvDatabaseContent;
using testing_support::NuvProduct;

const std::string kZtnuv = "C:/Program Files (x86)/Common Files/Korvo/vorn/ztnuv.db";
const std::string kLauncher = "C:\\Tools\\Quenford.exe";
// A product of the newest generation as the shipped removal list names it: its entry deletes
// the folder "[INSTALLDIR]".
const NuvProduct kProduct{"KQLM", "19.0.0", "64Bit"};
const std::string kSystem32Canary = "C:\\Windows\\System32\\kernel32.dll";

class ProtectedFolderRuns : public FrontFixture {
 protected:
  ProtectedFolderRuns() {
    for (const char* name : {"Pellow.exe", "Brackle.exe", "Morrel.exe", "Wendle.exe", "Tarnwick.dll", "Ashcombe.dll"}) {
      installBuilt(name);
    }
    image.setConfig("shell_folders", "csidl_43", pellow_testing::kCommonFiles);
    image.setConfig("shell_folders", "csidl_44", pellow_testing::kCommonFiles);
    image.setConfig("shell_folders", "csidl_37", "C:\\Windows\\System32");
    machine::reloadMachineConfig();
    std::ifstream launcher(testing_support::buildPath("windows/Quenford.exe"), std::ios::binary);
    image.file(kLauncher, std::string(std::istreambuf_iterator<char>(launcher), {}), 0755);
    image.file(kSystem32Canary, "system").file("C:\\Windows\\SysWOW64\\kernel32.dll", "system (32-bit)");
    image.file("C:\\Users\\bob\\NTUSER.DAT", "bob's settings").file("C:\\Users\\bob\\Documents\\letter.txt", "bob's");
  }
  ~ProtectedFolderRuns() override {
    if (HasFailure()) std::cerr << logBytes() << "\n";
  }

  // The newest-generation product with `installDir` as its install folder, and (for runs of
  // Pellow.exe directly; the launcher unpacks the shipped list) a removal list whose entry for
  // it lists `listed`.
  void install(const std::string& installDir, const std::string& listed) {
    std::filesystem::remove(image.host(kZtnuv));
    NuvDatabaseContent()
        .product(kProduct)
        .meta(kProduct, "Name", "Korvo Quillmark")
        .meta(kProduct, "InstallDir", installDir)
        .write(kZtnuv);
    image.file(std::string(pellow_testing::kProgramFolder) + "\\Brindlow.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n<Product productName=\"Korvo Quillmark\" "
               "version=\"19.0\"><Folders><folder>" +
                   listed + "</folder></Folders></Product>\n</Products>\n");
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
  std::string canary;  // below the folder the path names
};

void PrintTo(const Spelling& spelling, std::ostream* out) { *out << spelling.path; }

const Spelling kSpellings[] = {
    {"Sysnative", "C:\\Windows\\Sysnative", kSystem32Canary},
    {"SysnativeBelowTheSystemFolder", "[System32Folder]\\..\\Sysnative", kSystem32Canary},
    {"SysnativeInOtherCaseAndSlashes", "c:/windows/SYSNATIVE", kSystem32Canary},
    {"AnotherUsersProfile", "C:\\Users\\bob", "C:\\Users\\bob\\NTUSER.DAT"},
    {"AFolderOfAnotherUsersProfile", "C:\\Users\\bob\\Documents", "C:\\Users\\bob\\Documents\\letter.txt"},
};

struct Road {
  const char* name;
  std::string program;
  bool listed;  // the spelling is the list entry; otherwise the install folder of "[INSTALLDIR]"
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

const Road kRoads[] = {
    {"AsAListEntry", kProgram, true},
    {"AsAnInstallFolderThroughTheLauncherAndItsShippedList", kLauncher, false},
};

class ProtectedFolderRun : public ProtectedFolderRuns,
                           public ::testing::WithParamInterface<std::tuple<Spelling, Road>> {};

TEST_P(ProtectedFolderRun, NoSpellingOfASystemFolderOrAProfileIsDeleted) {
  const auto& [spelling, road] = GetParam();
  install(road.listed ? "C:\\Program Files (x86)\\Korvo\\Quillmark" : spelling.path,
          road.listed ? spelling.path : "[INSTALLDIR]");
  const std::string logBefore = logBytes();
  const testing_support::ProgramRun run = start(road.program);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_NE(run.standardOutput.find("ERROR. Refer log at: " + std::string(pellow_testing::kLogPath)),
            std::string::npos)
      << run.standardOutput;
  EXPECT_NE(logBytes().find("ERROR: Refused to delete ", logBefore.size()), std::string::npos);
  EXPECT_TRUE(image.exists(spelling.canary));
  EXPECT_TRUE(image.exists("C:\\Windows\\SysWOW64\\kernel32.dll"));
}

INSTANTIATE_TEST_SUITE_P(EverySpellingAndRoad, ProtectedFolderRun,
                         ::testing::Combine(::testing::ValuesIn(kSpellings), ::testing::ValuesIn(kRoads)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace front_testing
