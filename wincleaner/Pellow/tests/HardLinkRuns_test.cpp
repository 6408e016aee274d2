// Runs of the built Pellow.exe, Kestle.exe and launcher on a folder they delete as a tree, and of
// Pellow's host-file fix on a hosts backup, where a user planted a second name (a hard link) of
// a system file: the system file keeps its bytes, attributes and access list. A second name of a
// writable file goes by its name; one of a read-only file stays, with an error line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "platform/image/MachineConfig.h"
#include "platform/win/Files.h"
#include "platform/win/Security.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "wincleaner/Pellow/front/tests/FrontTesting.h"

namespace front_testing {
namespace {

using testing_support::NuvDatabaseContent;
using testing_support::NuvProduct;

const std::string kZtnuv = "C:/Program Files (x86)/Common Files/Korvo/vorn/ztnuv.db";
const std::string kLauncher = "C:\\Tools\\Quenford.exe";
const std::string kKestle = std::string(pellow_testing::kProgramFolder) + "\\Kestle.exe";
// The folder that the launcher's shipped package unpacks into, and a run left behind.
const std::string kUnpackFolder = std::string(pellow_testing::kCommonFiles) + "\\Korvo\\KorvoSkyvaultCleanerTool";
const std::string kInstallFolder = "C:\\Program Files (x86)\\Korvo\\Quillmark";
const NuvProduct kProduct{"KQLM", "19.0.0", "64Bit"};
// The system file a second name is planted for, and one beside it.
const std::string kSystemFile = "C:\\Windows\\explorer.exe";
const std::string kBystander = "C:\\Windows\\notepad.exe";
constexpr std::uint32_t kAllSecurity =
    winplat::OWNER_SECURITY_INFORMATION | winplat::GROUP_SECURITY_INFORMATION | winplat::DACL_SECURITY_INFORMATION;

enum class Program { Cleaner, Kestle, Launcher };

struct Road {
  const char* name;
  Program program;
  std::string folder;  // the tree it deletes
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

const Road kRoads[] = {
    // A newest-generation product whose listed folder "[INSTALLDIR]" is its install folder.
    {"Cleaner", Program::Cleaner, kInstallFolder},
    {"Kestle", Program::Kestle, kInstallFolder},
    // What an earlier run left where the launcher unpacks.
    {"Launcher", Program::Launcher, kUnpackFolder},
};

struct Spelling {
  const char* name;
  std::string below;  // the folder of the second name, below the tree's top
  bool readOnly;      // the system file is read-only, else system and hidden
};

void PrintTo(const Spelling& spelling, std::ostream* out) { *out << spelling.name; }

const Spelling kSpellings[] = {
    {"InTheFolderOfAWritableFile", "", false},
    {"InASubFolderOfAWritableFile", "\\bin\\x86", false},
    {"InTheFolderOfAReadOnlyFile", "", true},
    {"InASubFolderOfAReadOnlyFile", "\\bin\\x86", true},
};

class HardLinkRun : public FrontFixture, public ::testing::WithParamInterface<std::tuple<Road, Spelling>> {
 protected:
  HardLinkRun() {
    for (const char* name : {"Pellow.exe", "Brackle.exe", "Morrel.exe", "Wendle.exe", "Tarnwick.dll", "Ashcombe.dll",
                             "Kestle.exe"}) {
      installBuilt(name);
    }
    image.copyOf(kLauncher, testing_support::buildPath("windows/Quenford.exe"), 0755);
    image.setConfig("shell_folders", "csidl_43", pellow_testing::kCommonFiles);
    image.setConfig("shell_folders", "csidl_44", pellow_testing::kCommonFiles);
    machine::reloadMachineConfig();
  }
  ~HardLinkRun() override {
    if (HasFailure()) std::cerr << logBytes() << "\n";
  }

  // The product whose install folder and list entry name kInstallFolder.
  void installProduct() {
    std::filesystem::remove(image.host(kZtnuv));
    NuvDatabaseContent()
        .product(kProduct)
        .meta(kProduct, "Name", "Korvo Quillmark")
        .meta(kProduct, "InstallDir", kInstallFolder)
        .write(kZtnuv);
    image.file(std::string(pellow_testing::kProgramFolder) + "\\Brindlow.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n<Product productName=\"Korvo Quillmark\" "
               "version=\"19.0\"><Folders><folder>[INSTALLDIR]</folder></Folders></Product>\n</Products>\n");
  }

  testing_support::ProgramRun start(const Road& road) {
    testing_support::ProgramOptions options;
    options.imageRoot = image.root();
    switch (road.program) {
      case Program::Cleaner:
        options.environment["MACHINE_EXE"] = kProgram;
        return testing_support::runProgram(image.host(kProgram), {"--removeAll=ALL"}, options);
      case Program::Kestle:
        return testing_support::runProgram(image.host(kKestle), {road.folder}, options);
      case Program::Launcher:
        // The player's option alone: the cleaner it starts ends at once.
        return testing_support::runProgram(image.host(kLauncher), {"--removeQP=1"}, options);
    }
    return {};
  }

  struct Facts {
    std::optional<std::string> bytes;
    std::uint32_t attributes = 0;
    winplat::SecurityDescriptor security;
    bool operator==(const Facts&) const = default;
  };

  Facts factsOf(const std::string& path) const {
    Facts facts;
    facts.bytes = image.read(path);
    const std::wstring wide = winplat::utf8ToWide(path);
    EXPECT_EQ(winplat::getAttributes(wide, &facts.attributes), winplat::ERROR_SUCCESS) << path;
    EXPECT_EQ(winplat::getNamedSecurity(wide, kAllSecurity, &facts.security), winplat::ERROR_SUCCESS) << path;
    return facts;
  }
};

TEST_P(HardLinkRun, TheSystemFileStaysAsItWas) {
  const auto& [road, spelling] = GetParam();
  if (road.program == Program::Cleaner) installProduct();
  image.file(kSystemFile, "system program").file(kBystander, "another system program");
  winplat::SecurityDescriptor guarded;
  guarded.dacl = winplat::Acl{{winplat::AceType::Allow, winplat::kSidSystem, winplat::GENERIC_ALL, 0},
                              {winplat::AceType::Allow, winplat::kSidUsers, winplat::GENERIC_READ, 0}};
  for (const std::string& system : {kSystemFile, kBystander}) {
    const std::wstring wide = winplat::utf8ToWide(system);
    ASSERT_EQ(winplat::setNamedSecurity(wide, winplat::DACL_SECURITY_INFORMATION, guarded), winplat::ERROR_SUCCESS);
    ASSERT_EQ(winplat::setAttributes(wide, spelling.readOnly ? winplat::FILE_ATTRIBUTE_READONLY | winplat::FILE_ATTRIBUTE_SYSTEM
                                                             : winplat::FILE_ATTRIBUTE_SYSTEM | winplat::FILE_ATTRIBUTE_HIDDEN),
              winplat::ERROR_SUCCESS);
  }
  const std::string secondName = road.folder + spelling.below + "\\explorer.exe";
  image.file(road.folder + "\\readme.txt", "product").file(road.folder + spelling.below + "\\own.dll", "product");
  ASSERT_EQ(::link(image.host(kSystemFile).c_str(), image.host(secondName).c_str()), 0);
  const Facts system = factsOf(kSystemFile);
  const Facts bystander = factsOf(kBystander);
  const std::string logBefore = logBytes();

  const testing_support::ProgramRun run = start(road);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(factsOf(kSystemFile), system);
  EXPECT_EQ(factsOf(kBystander), bystander);
  EXPECT_EQ(image.exists(secondName), spelling.readOnly);
  EXPECT_EQ(image.exists(road.folder), spelling.readOnly);
  // Kestle stops at the first entry it cannot delete; the others go on.
  EXPECT_EQ(image.exists(road.folder + "\\readme.txt"), road.program == Program::Kestle && spelling.readOnly);

  // The error line, where each program reports.
  const std::string stays = " has more than one name (a hard link) and could not be deleted by this one (error 5); it "
                            "stays, its attributes unchanged.\n";
  switch (road.program) {
    case Program::Cleaner:
      EXPECT_EQ(run.exitCode, 0) << run.standardError;
      EXPECT_EQ(run.standardOutput, spelling.readOnly
                                        ? "\nERROR. Refer log at: " + std::string(pellow_testing::kLogPath) + "\n"
                                        : "\nExit Code: 0\n");
      EXPECT_EQ(logBytes().find("ERROR: File with more than one name (a hard link) could not be deleted by this name "
                                "and stays, its attributes unchanged: " +
                                    secondName + ": Access is denied.",
                                logBefore.size()) != std::string::npos,
                spelling.readOnly);
      break;
    case Program::Kestle:
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(run.standardError, spelling.readOnly ? "Kestle: " + secondName + stays : "");
      break;
    case Program::Launcher:
      // A folder that an earlier run left and that cannot go keeps the cleaner from starting.
      EXPECT_EQ(run.exitCode, spelling.readOnly ? 3 : 0) << run.standardError;
      EXPECT_EQ(run.standardError.find("Quenford: " + secondName + stays) != std::string::npos, spelling.readOnly)
          << run.standardError;
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryProgramAndSpelling, HardLinkRun,
                         ::testing::Combine(::testing::ValuesIn(kRoads), ::testing::ValuesIn(kSpellings)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

class HardLinkHostFileRun : public FrontFixture {
 protected:
  HardLinkHostFileRun() {
    for (const char* name : {"Pellow.exe", "Tarnwick.dll"}) installBuilt(name);
    // Tarnwick finds the hosts file below the system folder.
    image.setConfig("shell_folders", "csidl_37", "C:\\Windows\\System32");
    machine::reloadMachineConfig();
  }
  ~HardLinkHostFileRun() override {
    if (HasFailure()) std::cerr << logBytes() << "\n";
  }
};

// "Fix Host File" (option 12) backs the hosts file up first, deleting the old backup; a backup
// that is a second name of a read-only, hidden system file cannot go without clearing that
// file's attributes. They stay, with the file's owner, access list and bytes: the backup fails,
// the hosts file is not rewritten, and the run reports the error instead of a count of fixed
// entries.
TEST_F(HardLinkHostFileRun, FixHostFileLeavesASystemFileBehindTheBackupAsItWas) {
  const std::string systemFile = "C:\\Windows\\win.ini";
  const std::string hosts = "C:\\Windows\\System32\\drivers\\etc\\hosts";
  const std::string backup = hosts + "_bkup";
  const std::string hostsBytes = "127.0.0.1 localhost\r\n127.0.0.1 activate.korvo.example\r\n";
  image.file(systemFile, "; for 16-bit app support\r\n[fonts]\r\n").file(hosts, hostsBytes);
  const std::wstring wide = winplat::utf8ToWide(systemFile);
  winplat::SecurityDescriptor guarded;
  guarded.dacl = winplat::Acl{{winplat::AceType::Allow, winplat::kSidSystem, winplat::GENERIC_ALL, 0},
                              {winplat::AceType::Allow, winplat::kSidUsers, winplat::GENERIC_READ, 0}};
  ASSERT_EQ(winplat::setNamedSecurity(wide, winplat::DACL_SECURITY_INFORMATION, guarded), winplat::ERROR_SUCCESS);
  const std::uint32_t attributes =
      winplat::FILE_ATTRIBUTE_READONLY | winplat::FILE_ATTRIBUTE_HIDDEN | winplat::FILE_ATTRIBUTE_SYSTEM;
  ASSERT_EQ(winplat::setAttributes(wide, attributes), winplat::ERROR_SUCCESS);
  ASSERT_EQ(::link(image.host(systemFile).c_str(), image.host(backup).c_str()), 0);
  std::uint32_t attributesBefore = 0;
  winplat::SecurityDescriptor securityBefore;
  ASSERT_EQ(winplat::getAttributes(wide, &attributesBefore), winplat::ERROR_SUCCESS);
  ASSERT_EQ(winplat::getNamedSecurity(wide, kAllSecurity, &securityBefore), winplat::ERROR_SUCCESS);
  const std::optional<std::string> systemBytes = image.read(systemFile);

  testing_support::ProgramOptions options;
  options.imageRoot = image.root();
  options.environment["MACHINE_EXE"] = kProgram;
  options.standardInput = "e\ny\n12\ny\n\n";
  const testing_support::ProgramRun run = testing_support::runProgram(image.host(kProgram), {}, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;

  std::uint32_t attributesAfter = 0;
  winplat::SecurityDescriptor securityAfter;
  EXPECT_EQ(winplat::getAttributes(wide, &attributesAfter), winplat::ERROR_SUCCESS);
  EXPECT_EQ(attributesAfter, attributesBefore);
  EXPECT_EQ(winplat::getNamedSecurity(wide, kAllSecurity, &securityAfter), winplat::ERROR_SUCCESS);
  EXPECT_EQ(securityAfter, securityBefore);
  EXPECT_EQ(image.read(systemFile), systemBytes);
  EXPECT_EQ(image.read(backup), systemBytes);
  EXPECT_EQ(image.read(hosts), hostsBytes);
  // The failure is reported, and no success line follows it.
  EXPECT_NE(logBytes().find("] Error occurred while fixing HF entries: 8\r\n"), std::string::npos);
  EXPECT_EQ(logBytes().find("Number of entries fixed"), std::string::npos);
  EXPECT_EQ(run.standardOutput.find("entries were fixed"), std::string::npos) << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("Korvo Skyvault Cleaner Tool completed with ERRORS!"), std::string::npos)
      << run.standardOutput;
}

}  // namespace
}  // namespace front_testing
