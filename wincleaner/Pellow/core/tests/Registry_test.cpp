/*
 * Runs the registry layer against a fake registry filled from .reg text. It covers removeRegistry
 * over a list of paths, RegKey with its existence test and recursive DeleteSubKey,
 * WhackProductCodeKey on the Uninstall key, and RegGetValue in either view. Each test seeds keys
 * with importRegText and calls the code through the fixture's RunState. It then checks the outcome
 * by exporting keys and reading the log back. The cases fix which names are refused before
 * anything is deleted, which failures count as errors, and that the default view is the 32-bit one
 * under WOW6432Node.
 */
#include "wincleaner/Pellow/core/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/win/WinErrors.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow {
namespace {

using testing_support::exportRegText;
using testing_support::importRegText;

// Where HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall lands in the default 32-bit
// view. Most checks look here.
constexpr const char* kUninstall32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class RegistryTest : public pellow_testing::PellowFixture {
 protected:
  // Seeds every test with products under Uninstall, one of them with nested sub-keys and one name
  // ending in a blank, plus class keys whose siblings must survive.
  void SetUp() override {
    importRegText(R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{A}\Sub\Deeper]
[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{A}\Other]
[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{B}]
[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\x ]
[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Korvo\Tool]
[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\MIME\Database\Content Type\application/x-girdlon-url]
[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\MIME\Database\Content Type\application]
[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\.qnl\Shell]
[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\.dnw]
)");
  }

  // A key counts as present when exporting it gives any text.
  bool exists(const std::string& path) { return !exportRegText(path).empty(); }
  // Matches a whole log entry, which the log stores trimmed.
  bool logged(const std::string& text) {
    const std::vector<std::string> entries = logEntries();
    return std::find(entries.begin(), entries.end(), text) != entries.end();
  }
};

// Worked through: the long root "HKEY_LOCAL_MACHINE" and a path with no root are passed over with
// no log entry. A trailing backslash or blank, "HKLM" and "HKLM\\" leave no key name and are
// refused. Slashes and doubled separators read as single backslashes, so the {A} path removes {A}
// with its sub-keys. HKCR paths resolve under HKLM\\SOFTWARE\\Classes. The call still returns
// true.
TEST_F(RegistryTest, RemoveRegistryDeletesListedKeysAndRefusesEmptyKeyNames) {
  const size_t entriesBefore = logEntries().size();
  // What was refused was never a listed key to remove; what is not there needs no removing.
  EXPECT_TRUE(removeRegistry(state, {
                            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvo\\Tool",
                            "SOFTWARE\\Korvo\\Tool",
                            "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
                            "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\  ",
                            "HKLM",
                            "HKLM\\",
                            "HKLM/SOFTWARE//Microsoft/Windows/CurrentVersion/Uninstall/{A}",
                            "HKCR\\MIME\\Database\\Content Type\\application/x-girdlon-url",
                            "HKCR\\.qnl",
                            "HKLM\\SOFTWARE\\Korvo\\Missing",
                            // A blank belongs to the key's name: these name "{B} " and "x ".
                            "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{B} ",
                            "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\x ",
                        }));
  EXPECT_FALSE(exists(std::string(kUninstall32) + "\\{A}"));
  // The blank stays in the name: "{B} " misses {B}, while "x " matches the key of that exact name.
  EXPECT_TRUE(exists(std::string(kUninstall32) + "\\{B}"));
  EXPECT_FALSE(exists(std::string(kUninstall32) + "\\x "));
  EXPECT_TRUE(exists("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Korvo\\Tool"));
  // Only the named class keys go. application/x-girdlon-url leaves its sibling application, and
  // .qnl goes with its Shell sub-key while .dnw stays.
  EXPECT_FALSE(exists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\MIME\\Database\\Content Type\\application/x-girdlon-url"));
  EXPECT_TRUE(exists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\MIME\\Database\\Content Type\\application"));
  EXPECT_FALSE(exists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.qnl"));
  EXPECT_TRUE(exists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.dnw"));

  const std::vector<std::string> entries = logEntries();
  // The banner entries written before the call are dropped.
  const std::vector<std::string> written(entries.begin() + static_cast<long>(entriesBefore), entries.end());
  const std::string refused = "Registry entry without a key name refused: ";
  // Every refusal is logged before the first deletion, although {A} comes before "HKLM" in the
  // list, so the names are checked as a whole first. A missing key is logged as deleted like any
  // other.
  EXPECT_EQ(written, (std::vector<std::string>{
                         refused + "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
                         refused + "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
                         refused + "HKLM",
                         refused + "HKLM\\",
                         "Deleting Registy Entry : HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{A}",
                         "Deleting Registy Entry : HKCR\\MIME\\Database\\Content Type\\application/x-girdlon-url",
                         "Deleting Registy Entry : HKCR\\.qnl",
                         "Deleting Registy Entry : HKLM\\SOFTWARE\\Korvo\\Missing",
                         // The log trims its entries; the keys kept their blanks.
                         "Deleting Registy Entry : HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{B}",
                         "Deleting Registy Entry : HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\x",
                     }));
}

// A listed key (or one built from a row) that is a hive, a well-known key or a key above one
// is refused with an error, whatever else the list names.
TEST_F(RegistryTest, ProtectedKeysAreRefusedWithAnError) {
  // Keys below the protected ones, which must outlive the refused list along with the fixture's
  // keys.
  importRegText(R"([HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Tcpip]
[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\Installer\Products\{P}]
[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run]
[HKEY_USERS\.DEFAULT\Software\Keep]
[HKEY_CURRENT_USER\Software\Keep]
)");
  const std::vector<std::string> keys = {
      "HKLM\\SOFTWARE",
      "HKLM\\SYSTEM",
      "HKLM\\SYSTEM\\CurrentControlSet",
      "HKCR\\Installer",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
      "HKLM\\software\\microsoft",
      "HKLM\\SOFTWARE\\Wow6432Node",
      "HKU\\.DEFAULT",
      "HKCU\\Software",
  };
  // Every listed key is protected, so the call returns false and nothing below any of them goes.
  EXPECT_FALSE(removeRegistry(state, keys));
  for (const char* kept : {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip",
                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Installer\\Products\\{P}",
                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Korvo\\Tool", kUninstall32,
                           "HKEY_USERS\\.DEFAULT\\Software\\Keep", "HKEY_CURRENT_USER\\Software\\Keep"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
  // Each refusal also raises the log's error flag.
  EXPECT_TRUE(state.log.errorEncountered());
  // Each refusal names the key as it was given, lower case included, before its reason.
  for (const std::string& key : keys) {
    const std::vector<std::string> entries = logEntries();
    const auto refusal = std::find_if(entries.begin(), entries.end(), [&](const std::string& entry) {
      return entry.starts_with("ERROR: Refused to delete registry key " + key + ": ");
    });
    EXPECT_NE(refusal, entries.end()) << key;
  }
  // System and machine keys share one reason. A user hive under HKU gets another.
  EXPECT_TRUE(logged("ERROR: Refused to delete registry key HKLM\\SOFTWARE: a hive or a key of the system, or a "
                     "key above one"));
  EXPECT_TRUE(logged("ERROR: Refused to delete registry key HKU\\.DEFAULT: a user's registry hive"));
}

// DeleteSubKey removes sub-keys before their parent and goes on after a failure. Loose goes, Held
// fails with error 5 and stays, so {U} cannot go either. Both failures are logged, giving two
// entries in the error summary, and the result is false.
TEST_F(RegistryTest, AKeyThatCannotBeDeletedIsLoggedAndTheWalkGoesOn) {
  importRegText(R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{U}\Held]
!undeletable
[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{U}\Loose]
)");
  // A root key has no parent and takes a short hive name.
  const RegKey root(nullptr, "HKLM");
  RegKey uninstall(&root, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
  EXPECT_FALSE(uninstall.DeleteSubKey(state, "{U}"));
  EXPECT_FALSE(exists(std::string(kUninstall32) + "\\{U}\\Loose"));
  EXPECT_TRUE(exists(std::string(kUninstall32) + "\\{U}\\Held"));
  EXPECT_TRUE(logged("Regkey 'HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{U}\\Held' deletion "
                     "failed. Error Windows error 5"));
  EXPECT_TRUE(logged("Regkey 'HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{U}' deletion failed. "
                     "Error Windows error 5"));
  EXPECT_EQ(state.log.errorSummaryList().size(), 2u);
  // The one key-name check: nothing of the parent goes for an empty or blank name.
  EXPECT_THROW((void)uninstall.DeleteSubKey(state, ""), RegistryError);
  EXPECT_THROW((void)uninstall.DeleteSubKey(state, " \\ "), RegistryError);
  EXPECT_TRUE(exists(std::string(kUninstall32) + "\\{B}"));
  // A root given by its long name, or a sub-key that is not there, throws from the constructor.
  EXPECT_THROW(RegKey(nullptr, "HKEY_LOCAL_MACHINE"), RegistryError);
  EXPECT_THROW(RegKey(&root, "SOFTWARE\\Nothing"), RegistryError);
}

// Returns true when the Uninstall key of that code was removed or was never there ("RegKey does
// not exist" is logged). Returns false when the code is refused as a name: empty, holding a
// backslash, or ending in a blank. A refused "x " leaves the existing key "x " in place, and
// "{B}\\.." never reaches {B}.
TEST_F(RegistryTest, WhackProductCodeKeyTakesOnlyASingleKeyName) {
  const struct {
    std::string code;
    bool deleted;
    std::string logLine;
  } cases[] = {
      {"{A}", true, ""},
      {"{Z}", false, "RegKey does not exist: HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Z}"},
      {"", false, "Product code refused as a registry key name: ''"},
      {"{B}\\..", false, "Product code refused as a registry key name: '{B}\\..'"},
      {"x ", false, "Product code refused as a registry key name: 'x '"},
  };
  for (const auto& test : cases) {
    // Gone or never there: true; refused: false, the key of that name (if any) stays.
    EXPECT_EQ(WhackProductCodeKey(state, test.code), test.deleted || test.logLine.starts_with("RegKey"))
        << test.code;
    if (!test.logLine.empty()) {
      EXPECT_EQ(logEntries().back(), test.logLine) << test.code;
    }
  }
  EXPECT_FALSE(exists(std::string(kUninstall32) + "\\{A}"));
  EXPECT_TRUE(exists(std::string(kUninstall32) + "\\{B}"));
  EXPECT_TRUE(exists(std::string(kUninstall32) + "\\x "));
}

// Only a key or value that is not there is passed over quietly: a failure to open or read one
// that may be there is an error with its number, and never taken for its absence.
TEST_F(RegistryTest, FailuresOtherThanNotFoundAreErrorsWithTheirNumber) {
  // Both keys sit in the 32-bit node. Refused is then given an empty access list through the
  // platform layer, so every later open of it is denied.
  importRegText(R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Haldermont\Refused]
"Version"="10.2"
[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Haldermont\Open]
"Version"="10.2"
)");
  // Opened without a view flag, the platform call also reaches the WOW6432Node copy.
  winplat::RegKey refused = 0;
  ASSERT_EQ(winplat::regOpenKey(winplat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Haldermont\\Refused", winplat::WRITE_DAC,
                                &refused),
            winplat::ERROR_SUCCESS);
  // An Acl with no entries grants nobody access, so the key can no longer be opened to read.
  ASSERT_EQ(winplat::regSetKeySecurity(refused, winplat::DACL_SECURITY_INFORMATION,
                                       winplat::SecurityDescriptor{{}, {}, winplat::Acl{}, false}),
            winplat::ERROR_SUCCESS);
  EXPECT_EQ(winplat::regCloseKey(refused), winplat::ERROR_SUCCESS);

  const RegKey root(nullptr, "HKLM");
  // RegKeyExists answers false only for a key that is not there. A denied open is thrown as
  // RegistryError carrying the status and the path.
  EXPECT_TRUE(root.RegKeyExists("SOFTWARE\\Haldermont\\Open"));
  EXPECT_FALSE(root.RegKeyExists("SOFTWARE\\Haldermont\\Missing"));
  try {
    (void)root.RegKeyExists("SOFTWARE\\Haldermont\\Refused");
    ADD_FAILURE() << "a refused open was taken for an answer";
  } catch (const RegistryError& failure) {
    EXPECT_EQ(failure.status(), winplat::ERROR_ACCESS_DENIED);
    EXPECT_STREQ(failure.what(), "cannot open HKLM\\SOFTWARE\\Haldermont\\Refused: Windows error 5");
  }

  const struct {
    const char* key;
    const char* value;
    const char* status;
    bool error;
  } reads[] = {
      {"SOFTWARE\\Haldermont\\Missing", "Version", "Windows error 2", false},
      {"SOFTWARE\\Haldermont\\Open", "Missing", "Windows error 2", false},
      {"SOFTWARE\\Haldermont\\Refused", "Version", "Windows error 5", true},
  };
  // RegGetValue returns an empty text and type 0 for all three reads and logs each with its
  // status. Only the denied read adds to the error summary; not found (error 2), for a key or for
  // a value, does not.
  for (const auto& read : reads) {
    const std::size_t errorsBefore = state.log.errorSummaryList().size();
    EXPECT_EQ(RegGetValue(state, "HKEY_LOCAL_MACHINE", read.key, read.value, false),
              (std::pair<std::string, std::uint32_t>{"", 0}));
    const std::string entry = "Exception raised while querying registry HKEY_LOCAL_MACHINE\\" + std::string(read.key) +
                              " with name " + read.value + ": " + read.status + ":";
    EXPECT_EQ(logEntries().back(), entry);
    EXPECT_EQ(state.log.errorSummaryList().size(), errorsBefore + (read.error ? 1 : 0)) << read.key;
  }
}

// RegGetValue's last argument picks the view: true reads the 64-bit key, false the WOW6432Node
// copy.
TEST_F(RegistryTest, DefaultViewIs32BitAndRegGetValueChoosesItsView) {
  importRegText(R"([HKEY_LOCAL_MACHINE\SOFTWARE\Haldermont\GlimraPlayerPlugin]
"Version"="10.2.152.26"
"Count"=dword:0000002a
[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Haldermont\GlimraPlayerPlugin]
"Version"="10.1"
[HKEY_LOCAL_MACHINE\SOFTWARE\Only64]
)");
  const RegKey root(nullptr, "HKLM");
  // RegKey defaults to the 32-bit view. Only64 is unseen, while the seeded 32-bit Tool key is
  // found under its plain SOFTWARE path.
  EXPECT_FALSE(root.RegKeyExists("SOFTWARE\\Only64"));
  EXPECT_TRUE(root.RegKeyExists("SOFTWARE\\Korvo\\Tool"));
  const std::string key = "SOFTWARE\\Haldermont\\GlimraPlayerPlugin";
  EXPECT_EQ(RegGetValue(state, "HKEY_LOCAL_MACHINE", key, "Version", true),
            (std::pair<std::string, std::uint32_t>{"10.2.152.26", winplat::REG_SZ}));
  EXPECT_EQ(RegGetValue(state, "HKEY_LOCAL_MACHINE", key, "Version", false),
            (std::pair<std::string, std::uint32_t>{"10.1", winplat::REG_SZ}));
  // A DWORD comes back as decimal text: 0x2a gives "42" with type REG_DWORD.
  EXPECT_EQ(RegGetValue(state, "HKEY_LOCAL_MACHINE", key, "Count", true),
            (std::pair<std::string, std::uint32_t>{"42", winplat::REG_DWORD}));
  // Count exists only in the 64-bit key, so the 32-bit read logs error 2 and returns empty.
  EXPECT_EQ(RegGetValue(state, "HKEY_LOCAL_MACHINE", key, "Count", false),
            (std::pair<std::string, std::uint32_t>{"", 0}));
  EXPECT_EQ(logEntries().back(),
            "Exception raised while querying registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Haldermont\\GlimraPlayerPlugin "
            "with name Count: Windows error 2:");
  // Unlike RegKey, RegGetValue takes only the long hive name here: "HKLM" gives an empty result.
  EXPECT_EQ(RegGetValue(state, "HKLM", key, "Version", true), (std::pair<std::string, std::uint32_t>{"", 0}));

  // A key opened in the 64-bit view deletes in that view, and its sub-keys follow it.
  RegKey root64(nullptr, "HKLM", false, winplat::KEY_WOW64_64KEY);
  RegKey haldermont(&root64, "SOFTWARE\\Haldermont");
  EXPECT_TRUE(haldermont.DeleteSubKey(state, "GlimraPlayerPlugin"));
  EXPECT_FALSE(exists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Haldermont\\GlimraPlayerPlugin"));
  EXPECT_TRUE(exists("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Haldermont\\GlimraPlayerPlugin"));
  // Opened in the 64-bit view, the root sees Only64, which the default root could not.
  EXPECT_TRUE(root64.RegKeyExists("SOFTWARE\\Only64"));
}

}  // namespace
}  // namespace pellow
