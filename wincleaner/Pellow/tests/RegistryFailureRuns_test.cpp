// Runs of the built Pellow.exe ("--removeAll=ALL") on a 64-bit machine whose registry fails
// it: a key whose access list refuses the program, a key that cannot be deleted, a registry
// store on a full disk. A failure is never logged as a key that does not exist: it is an error
// with its number, the key stays, and the run ends with the error hint; what lies outside the
// failure is removed or kept as on a healthy machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/MachineConfig.h"
#include "platform/win/Registry.h"
#include "platform/win/Security.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "wincleaner/Pellow/front/tests/FrontTesting.h"

namespace front_testing {
namespace {

using testing_support::exportRegText;

const std::string kZtnuv = "C:/Program Files (x86)/Common Files/Korvo/vorn/ztnuv.db";
const testing_support::NuvProduct kTool{"TOOL", "19.0.0", "64Bit"};
const std::string kToolFolder = "C:\\Program Files (x86)\\Korvo\\Tool";
// The product code that the oldest generation's session recorded.
const std::string kOldCode = "{D0000000-0000-0000-0000-000000000001}";

// The keys where the 32-bit program finds them on this machine: below WOW6432Node.
const std::string kSoftware = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node";
const std::string kUninstall = kSoftware + "\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kOldKey = kUninstall + "\\" + kOldCode;
const std::string kToolUninstallKey = kUninstall + "\\TOOL_19_0_0";
// The key that the product's entry in the removal list names, with two sub-keys.
const std::string kToolKey = kSoftware + "\\Korvo\\Tool";
// The updater's start-up value, which the family-wide clean-up deletes, in the 64-bit view.
const std::string kRunKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRunValue = "KorvoYAVUpdater-1.0";
// Named nowhere: canaries.
const std::string kOtherProductKey = kUninstall + "\\{E0000000-0000-0000-0000-000000000001}";
const std::string kNeighbourKey = kSoftware + "\\Korvo\\Neighbour";

// The same keys as the program names them in its log.
const std::string kUninstallAsNamed = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kNotThere = "RegKey does not exist: " + kUninstallAsNamed + "\\" + kOldCode;

// Gives the key at `path` (a stored path below HKEY_LOCAL_MACHINE) the access list `acl`
// (none: everything granted).
void setAccessList(const std::string& path, const std::optional<winplat::Acl>& acl) {
  const std::string below = path.substr(std::string("HKEY_LOCAL_MACHINE\\").size());
  winplat::RegKey key = 0;
  ASSERT_EQ(winplat::regOpenKey(winplat::HKEY_LOCAL_MACHINE, winplat::utf8ToWide(below),
                                winplat::WRITE_DAC | winplat::KEY_WOW64_64KEY, &key),
            winplat::ERROR_SUCCESS)
      << path;
  EXPECT_EQ(winplat::regSetKeySecurity(key, winplat::DACL_SECURITY_INFORMATION,
                                       winplat::SecurityDescriptor{{}, {}, acl, false}),
            winplat::ERROR_SUCCESS);
  EXPECT_EQ(winplat::regCloseKey(key), winplat::ERROR_SUCCESS);
}

// A key whose access list grants Administrators, whom the program runs as, only `granted`
// besides the right to change the list (with which the test lifts it again to look).
struct Restricted {
  std::string key;
  std::uint32_t granted;
};

struct RegistryFault {
  const char* name;
  std::vector<Restricted> restricted;
  std::function<void()> inject;
  std::map<std::string, std::string> environment;  // for the run
  // The product keys that the fault keeps, each byte for byte; the others go.
  std::vector<std::string> kept;
  // The run's error entries, in order; none: the run ends with "Exit Code: 0".
  std::vector<std::string> errors;
  bool oldKeyMissing = false;  // the oldest generation's key is not there to begin with
};

void PrintTo(const RegistryFault& fault, std::ostream* out) { *out << fault.name; }

class RegistryFailureRun : public FrontFixture, public ::testing::WithParamInterface<RegistryFault> {
 protected:
  RegistryFailureRun() {
    for (const char* name : {"Pellow.exe", "Brackle.exe", "Morrel.exe", "Tarnwick.dll", "Ashcombe.dll"}) {
      installBuilt(name);
    }
    image.copyOf(std::string(pellow_testing::kProgramFolder) + "\\Wendle.exe", RECORDING_WENDLE, 0755);
    image.setConfig("shell_folders", "csidl_43", pellow_testing::kCommonFiles);
    image.setConfig("shell_folders", "csidl_44", pellow_testing::kCommonFiles);
    image.setConfig("shell_folders", "csidl_37", "C:\\Windows\\System32");
    machine::reloadMachineConfig();
    {
      testing_support::VornFixture vorn(2, pellow_testing::kVornFolder);
      const std::string payload = "{A0000000-0000-0000-0000-000000000001}";
      vorn.payload(payload, "Old Suite", "3.0");
      vorn.collection("{C1}", payload);
      vorn.membership("{C1}", payload, 2);
      vorn.collectionData("{C1}", 0, "productName", "Old Suite");
      vorn.collectionData("{C1}", 0, "setupVersion", "2.0");
      vorn.collectionData("{C1}", 0, "ProductCode", kOldCode);
    }
    testing_support::NuvDatabaseContent().product(kTool).meta(kTool, "Name", "Tool").write(kZtnuv);
    image.file(kToolFolder + "\\tool.exe", "tool");
    image.file(std::string(pellow_testing::kProgramFolder) + "\\Brindlow.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n"
               "<Product productName=\"Tool\" version=\"19.0\"><Folders><folder>[KorvoProgramFiles]/Tool</folder>"
               "</Folders><Registry><reg>HKLM\\SOFTWARE\\Korvo\\Tool</reg></Registry></Product>\n</Products>\n");
    testing_support::importRegText("[" + kOldKey + "]\n\"DisplayName\"=\"Old Suite\"\n[" + kToolUninstallKey +
                                   "]\n\"DisplayName\"=\"Tool\"\n[" + kToolKey + "\\Settings]\n\"Level\"=dword:00000003\n[" +
                                   kToolKey + "\\State]\n\"Seen\"=\"1\"\n[" + kRunKey + "]\n\"" + kRunValue +
                                   "\"=\"updater.exe\"\n\"Other\"=\"other.exe\"\n[" + kOtherProductKey +
                                   "]\n\"DisplayName\"=\"Other\"\n[" + kNeighbourKey + "]\n\"Keep\"=\"yes\"\n");
  }
  ~RegistryFailureRun() override {
    if (HasFailure()) std::cerr << logBytes() << "\n";
  }

  // The entries of the last session's error summary.
  std::vector<std::string> errorSummary() const {
    const std::vector<std::string> entries = logEntries();
    const auto start = std::find(entries.rbegin(), entries.rend(),
                                 "*-*-*-*-*-*-* ::START:: - SUMMARY OF ERRORS *-*-*-*-*-*-*");
    if (start == entries.rend()) return {};
    const auto end = std::find(start.base(), entries.end(), "*-*-*-*-*-*-* :: END :: - SUMMARY OF ERRORS *-*-*-*-*-*-*");
    return {start.base(), end};
  }
};

TEST_P(RegistryFailureRun, IsAnErrorWithItsNumberAndTheKeyStays) {
  const RegistryFault& fault = GetParam();
  fault.inject();
  std::vector<std::string> before;
  for (const std::string& key : fault.kept) {
    before.push_back(exportRegText(key));
    ASSERT_NE(before.back(), "") << key;
  }
  const std::string other = exportRegText(kOtherProductKey);
  const std::string neighbour = exportRegText(kNeighbourKey);
  for (const Restricted& restriction : fault.restricted) {
    setAccessList(restriction.key, winplat::Acl{{winplat::AceType::Allow, winplat::kSidAdministrators,
                                                 restriction.granted | winplat::WRITE_DAC, 0}});
  }

  testing_support::ProgramOptions options;
  options.imageRoot = image.root();
  options.environment = fault.environment;
  options.environment["MACHINE_EXE"] = kProgram;
  const testing_support::ProgramRun run = testing_support::runProgram(image.host(kProgram), {"--removeAll=ALL"}, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  const std::string lastLine =
      fault.errors.empty() ? "\nExit Code: 0\n" : "\nERROR. Refer log at: " + std::string(pellow_testing::kLogPath) + "\n";
  EXPECT_TRUE(run.standardOutput.ends_with(lastLine)) << run.standardOutput;
  EXPECT_EQ(errorSummary(), fault.errors);

  for (const Restricted& restriction : fault.restricted) setAccessList(restriction.key, std::nullopt);
  for (std::size_t index = 0; index < fault.kept.size(); ++index) {
    EXPECT_EQ(exportRegText(fault.kept[index]), before[index]) << fault.kept[index];
  }
  for (const std::string& key : {kOldKey, kToolUninstallKey, kToolKey + "\\Settings", kToolKey + "\\State"}) {
    const bool kept = std::any_of(fault.kept.begin(), fault.kept.end(),
                                  [&](const std::string& stays) { return key.starts_with(stays); });
    if (!kept) {
      EXPECT_EQ(exportRegText(key), "") << key;
    }
  }
  if (std::find(fault.kept.begin(), fault.kept.end(), kRunKey) == fault.kept.end()) {
    EXPECT_EQ(exportRegText(kRunKey), "[" + kRunKey + "]\n\"Other\"=\"other.exe\"\n");
  }
  EXPECT_EQ(exportRegText(kOtherProductKey), other);
  EXPECT_EQ(exportRegText(kNeighbourKey), neighbour);
  EXPECT_FALSE(image.exists(kToolFolder));
  // "does not exist" is said of a key only when it is not there.
  const std::vector<std::string> entries = logEntries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), kNotThere), fault.oldKeyMissing ? 1 : 0);
}

const std::string kDenied = ": Windows error 5";
const std::string kOldKeyFailed = "Removing RegKey: " + kOldCode + " returned an exception: cannot open ";
const std::string kToolUninstallAsNamed = kUninstallAsNamed + "\\TOOL_19_0_0";
const std::string kToolUninstallInItsView =
    "HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TOOL_19_0_0";
std::string deletionFailed(const std::string& key) { return "Regkey '" + key + "' deletion failed. Error Windows error 5"; }
// The one verdict of a product something of which stayed, and what that keeps of its generation.
std::string notRemoved(const std::string& product) {
  return "Product " + product + " was not removed completely: what failed stays";
}
const std::string kOldestInstallerFilesKept = "The installer files of LS3 and LS4 are kept: a session could not be removed";

INSTANTIATE_TEST_SUITE_P(
    EveryFault, RegistryFailureRun,
    ::testing::Values(
        RegistryFault{"Healthy", {}, [] {}, {}, {}, {}},
        RegistryFault{"MissingKey", {}, [] { testing_support::importRegText("[-" + kOldKey + "]\n"); }, {}, {}, {}, true},
        RegistryFault{"ProductKeyRefusesTheProgram",
                      {{kOldKey, 0}},
                      [] {},
                      {},
                      {kOldKey},
                      {kOldKeyFailed + kUninstallAsNamed + "\\" + kOldCode + kDenied, notRemoved("Old Suite"),
                       kOldestInstallerFilesKept}},
        RegistryFault{"UninstallKeyRefusesToBeRead",
                      {{kUninstall, winplat::READ_CONTROL}},
                      [] {},
                      {},
                      {kOldKey, kToolUninstallKey},
                      {kOldKeyFailed + kUninstallAsNamed + kDenied, notRemoved("Old Suite"), kOldestInstallerFilesKept,
                       "Registry entry " + kToolUninstallAsNamed + " was not deleted: cannot open " + kUninstallAsNamed +
                           kDenied,
                       "Registry entry " + kToolUninstallInItsView +
                           " was not deleted: cannot open HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion"
                           "\\Uninstall" +
                           kDenied,
                       notRemoved("TOOL")}},
        RegistryFault{"SubKeyOfAListedKeyRefusesTheProgram",
                      {{kToolKey + "\\State", 0}},
                      [] {},
                      {},
                      {kToolKey + "\\State"},
                      {"Registry entry HKLM\\SOFTWARE\\Korvo\\Tool was not deleted: cannot open "
                       "HKLM\\SOFTWARE\\Korvo\\Tool\\State" +
                           kDenied,
                       notRemoved("TOOL")}},
        RegistryFault{"ProductKeyMayBeReadButNotDeleted",
                      {{kToolUninstallKey, winplat::KEY_READ}},
                      [] {},
                      {},
                      {kToolUninstallKey},
                      {deletionFailed(kToolUninstallAsNamed), deletionFailed(kToolUninstallInItsView), notRemoved("TOOL")}},
        RegistryFault{"RunKeyMayBeReadButNotWritten",
                      {{kRunKey, winplat::KEY_READ}},
                      [] {},
                      {},
                      {kRunKey},
                      {"Exception during deleting key : cannot open HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run" +
                           kDenied,
                       "Exception during deleting key : cannot open HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run" +
                           kDenied}},
        RegistryFault{"UndeletableSubKey",
                      {},
                      [] { testing_support::importRegText("[" + kToolKey + "\\Settings]\n!undeletable\n"); },
                      {},
                      {kToolKey + "\\Settings"},
                      {deletionFailed("HKLM\\SOFTWARE\\Korvo\\Tool\\Settings"), deletionFailed("HKLM\\SOFTWARE\\Korvo\\Tool"),
                       notRemoved("TOOL")}},
        RegistryFault{"StoreOnAFullDisk",
                      {},
                      [] {},
                      {{"MACHINE_FULL_STATE_FILES", "registry.sqlite"}},
                      {kOldKey, kToolUninstallKey, kToolKey, kRunKey},
                      // The newest generation's products go before the installer files they use.
                      {deletionFailed(kUninstallAsNamed + "\\" + kOldCode), notRemoved("Old Suite"),
                       kOldestInstallerFilesKept, deletionFailed("HKLM\\SOFTWARE\\Korvo\\Tool\\Settings"),
                       deletionFailed("HKLM\\SOFTWARE\\Korvo\\Tool\\State"), deletionFailed("HKLM\\SOFTWARE\\Korvo\\Tool"),
                       deletionFailed(kToolUninstallAsNamed), deletionFailed(kToolUninstallInItsView), notRemoved("TOOL"),
                       "Exception during deleting key : cannot delete value " + kRunValue +
                           " of HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run" + kDenied}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace front_testing
