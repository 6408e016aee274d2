// Runs of the built Pellow.exe whose removal list names a registry key whose sub-keys belong to
// many products, in different spellings: the key is refused with an error and stays, value for
// value, with every other product's sub-key; the product's own sub-keys below it still go.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "platform/image/MachineConfig.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "wincleaner/Pellow/front/tests/FrontTesting.h"

namespace front_testing {
namespace {

using testing_support::exportRegText;
using testing_support::importRegText;
using testing_support::NuvDatabaseContent;
using testing_support::NuvProduct;

// The only product written to ztnuv.db below; its Name matches the productName of the removal
// list's one Product element.
const NuvProduct kProduct{"KQLM", "19.0.0", "64Bit"};
// Where the 32-bit cleaner's view of HKLM\SOFTWARE lies.
const std::string kMicrosoft = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft";
// The checked keys sit below WOW6432Node, while the list spells them under
// HKLM\SOFTWARE\Microsoft, so the own keys vanishing at the end shows that the cleaner's 32-bit
// view maps one onto the other.
const std::string kInstaller = kMicrosoft + "\\Windows\\CurrentVersion\\Installer";
const std::string kProfileList = kMicrosoft + "\\Windows NT\\CurrentVersion\\ProfileList";
// Built without WOW6432Node, since SYSTEM has no 32-bit view here.
const std::string kServices = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services";
// The keys of other products and of the system, each with a value.
const std::string kShared[] = {
    kInstaller + "\\UpgradeCodes\\0A1B2C3D4E5F60718293A4B5C6D7E8F9",
    kInstaller + "\\UserData\\S-1-5-18\\Products\\1B2C3D4E5F60718293A4B5C6D7E8F90A\\InstallProperties",
    kInstaller + "\\UserData\\S-1-5-18\\Components\\2C3D4E5F60718293A4B5C6D7E8F90A1B",
    kInstaller + "\\UserData\\S-1-5-21-1000-1001\\Products\\3D4E5F60718293A4B5C6D7E8F90A1B2C",
    kProfileList + "\\S-1-5-21-1000-1001",
    kServices + "\\Tcpip\\Parameters",
};
// The product's own keys below them, which its list names as well.
const std::string kOwnUpgradeCode = kInstaller + "\\UpgradeCodes\\01D0E5C4000004008000000000000C54";
// Like kOwnUpgradeCode, the list names this key in the test body, and the run must remove it even
// though a key above it is refused.
const std::string kOwnProduct = kInstaller + "\\UserData\\S-1-5-18\\Products\\45C0E1D000004008000000000000C54";

// One spelling of a protected key: `name` becomes the test case name and `key` is written as a
// <reg> entry.
struct Listed {
  const char* name;
  const char* key;
};

// Makes gtest print the spelled key, not raw bytes, when a case fails.
void PrintTo(const Listed& listed, std::ostream* out) { *out << listed.key; }

class ProtectedKeyRun : public FrontFixture, public ::testing::WithParamInterface<Listed> {
 protected:
  // Installs the built programs, sets the common-files shell folders, then seeds the registry and
  // ztnuv.db that every case starts from.
  ProtectedKeyRun() {
    for (const char* name : {"Pellow.exe", "Brackle.exe", "Morrel.exe", "Wendle.exe", "Tarnwick.dll", "Ashcombe.dll"}) {
      installBuilt(name);
    }
    image.setConfig("shell_folders", "csidl_43", pellow_testing::kCommonFiles);
    image.setConfig("shell_folders", "csidl_44", pellow_testing::kCommonFiles);
    // Must follow the setConfig calls so the new shell folders are read back before anything uses
    // them.
    machine::reloadMachineConfig();
    std::string keys;
    // Every shared key gets a value, so its export is never empty before the run; the check that
    // follows the run relies on this.
    for (const std::string& key : kShared) keys += "[" + key + "]\n\"Owner\"=\"another product\"\n";
    for (const std::string& key : {kOwnUpgradeCode, kOwnProduct}) keys += "[" + key + "]\n\"Owner\"=\"Quillmark\"\n";
    importRegText(keys);
    NuvDatabaseContent()
        .product(kProduct)
        .meta(kProduct, "Name", "Korvo Quillmark")
        .meta(kProduct, "InstallDir", "C:\\Program Files (x86)\\Korvo\\Quillmark")
        .write("C:/Program Files (x86)/Common Files/Korvo/vorn/ztnuv.db");
  }
  // On failure the whole log goes to stderr, since expectations only say whether a line was found.
  ~ProtectedKeyRun() override {
    if (HasFailure()) std::cerr << logBytes() << "\n";
  }
};

TEST_P(ProtectedKeyRun, IsRefusedAndKeepsEveryProductsKeysButTheProductsOwn) {
  const std::string listed = GetParam().key;
  const auto reg = [](const std::string& key) { return "<reg>" + key + "</reg>"; };
  // The listed spelling comes first, ahead of the product's two own keys, so those are still
  // reached after the refusal.
  image.file(std::string(pellow_testing::kProgramFolder) + "\\Brindlow.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n<Product productName=\"Korvo Quillmark\" "
             "version=\"19.0\"><RegistryEntry>" +
                 reg(listed) +
                 reg("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes\\"
                     "01D0E5C4000004008000000000000C54") +
                 reg("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\"
                     "45C0E1D000004008000000000000C54") +
                 "</RegistryEntry></Product>\n</Products>\n");
  // Snapshot taken after the list is written and before the run, in kShared order, so the loop
  // below can compare by index.
  std::vector<std::string> before;
  for (const std::string& key : kShared) before.push_back(exportRegText(key));

  testing_support::ProgramOptions options;
  options.imageRoot = image.root();
  // Matches what ProtectedFolderRuns::start sets for runs of the program directly.
  options.environment["MACHINE_EXE"] = kProgram;
  const testing_support::ProgramRun run =
      testing_support::runProgram(image.host(kProgram), {"--removeAll=ALL"}, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_NE(run.standardOutput.find("ERROR. Refer log at: " + std::string(pellow_testing::kLogPath)), std::string::npos)
      << run.standardOutput;
  // Searches the whole log; each case gets a fresh image from the fixture.
  EXPECT_NE(logBytes().find("ERROR: Refused to delete registry key "), std::string::npos);
  for (size_t index = 0; index < std::size(kShared); ++index) {
    // Guards against a key that never existed, which would make the equality below hold trivially.
    EXPECT_FALSE(before[index].empty());
    EXPECT_EQ(exportRegText(kShared[index]), before[index]) << kShared[index];
  }
  // An empty export means the key is gone, which is where the product's own keys must end up.
  EXPECT_EQ(exportRegText(kOwnUpgradeCode), "");
  EXPECT_EQ(exportRegText(kOwnProduct), "");
}

// Each spelling is one of kShared's keys or a key above one, e.g. UpgradeCodes covers kShared[0]
// and kOwnUpgradeCode.
const Listed kListed[] = {
    {"UpgradeCodes", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes"},
    {"AUsersKeyInOtherCaseAndSlashes", "HKLM/software/microsoft/windows/currentversion/installer/userdata/S-1-5-18"},
    {"ItsProducts", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products"},
    {"ItsComponentsInOtherCase",
     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\s-1-5-18\\COMPONENTS"},
    {"AnotherUsersKeyInThe32BitViewsPlace",
     "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-21-1000-1001"},
    {"AProfileListEntry", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-1000-1001"},
    {"TheServicesKey", "HKLM\\SYSTEM\\CurrentControlSet\\Services"},
};

// The case name comes from `name`, since keys hold backslashes gtest rejects.
INSTANTIATE_TEST_SUITE_P(KeysOfManyProducts, ProtectedKeyRun, ::testing::ValuesIn(kListed),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace front_testing
