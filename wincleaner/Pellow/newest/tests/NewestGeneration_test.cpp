/*
 * Exercises the newest-generation unit and the Palvane hooks on a fixture machine image. Each test
 * writes a ztnuv.db through NuvDatabaseContent and places files and registry keys. It installs the
 * built Ashcombe.dll (or a library lacking its functions), then calls openNuvDb and the listing,
 * question and removal functions. The checks read back files, database rows, exported registry
 * text and exact log entries. The fixture sets the 32-bit Common Files shell folder and writes the
 * product removal list before any test runs. A recorder executable stands in for the uninstall
 * hooks and leaves its runs in hooks.txt.
 */
#include "wincleaner/Pellow/newest/NewestGeneration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "platform/image/MachineConfig.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "wincleaner/Pellow/core/FolderTokens.h"
#include "wincleaner/Pellow/core/Processes.h"
#include "wincleaner/Pellow/newest/PalvaneHooks.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow {
namespace {

using pellow_testing::kCommonFiles;
using pellow_testing::kProgramFolder;
using pellow_testing::kVornFolder;
using testing_support::NuvDatabaseContent;
using testing_support::NuvProduct;

// Written with "/": the fixture writers split folders at "/" only.
constexpr char kDatabase[] = "C:/Program Files (x86)/Common Files/Korvo/vorn/ztnuv.db";
// The same path with backslashes, as the unit writes it into its log lines; the log checks compare
// against this form.
const std::string kDatabaseWindowsPath = "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn\\ztnuv.db";
const std::string kSuite = "C:\\Program Files (x86)\\Korvo\\Suite";
const std::string kShared = "C:\\Program Files (x86)\\Common Files\\Korvo\\Shared";
// Uninstall roots as the data names the keys: code and version with dots as underscores, plus
// "_32" for a 32-bit product, e.g. TOOL 19.0.0 32Bit gives TOOL_19_0_0_32.
const std::string kUninstall32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kUninstall64 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

const std::string kSync = "C:\\Program Files (x86)\\Korvo\\Korvo Sync";
const std::string kCommon = "C:\\Program Files (x86)\\Common Files\\Korvo";
// Fields are code, version and family; "32Bit" is the family the calls pass as 0, "64Bit" the one
// they pass as 1.
const NuvProduct kTool{"TOOL", "19.0.0", "32Bit"};
const NuvProduct kEditor{"EDIT", "2.0", "64Bit"};
// Because Editor still references it after Tool goes, its row and the EDIT>LIBS reference must
// stay.
const NuvProduct kLibraries{"LIBS", "1.0", "64Bit"};       // referenced by both
// Only Tool references it, so removing Tool takes its row along.
const NuvProduct kToolHelper{"THLP", "1.0", "32Bit"};      // referenced by Tool alone

// The product removal list, matched by display name and version. "Tool (32 Bit)" carries the width
// suffix a 32-bit name gets. "Patched (Pro) Tool" holds parentheses of its own so the version must
// come from the last pair. There is no 19.1.0 entry, which forces the base-version fallback.
const char* const kList = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Products>
  <Product productName="Tool (32 Bit)" version="19.0.0">
    <Folders><folder>[INSTALLDIR]\Tool</folder></Folders>
    <Files><file>[INSTALLDIR]\tool.dll</file><file>[KorvoCommon]\Shared\tool.dat</file></Files>
    <RegistryEntry><reg>HKLM\SOFTWARE\Korvo\Tool</reg></RegistryEntry>
  </Product>
  <Product productName="Editor" version="2.0">
    <Folders><folder>[INSTALLDIR]\Editor</folder></Folders>
    <Files><file>[INSTALLDIR]\editor.dll</file><file>[KorvoCommon]\Shared\editor.dat</file></Files>
    <RegistryEntry><reg>HKLM\SOFTWARE\Korvo\Editor</reg></RegistryEntry>
  </Product>
  <Product productName="Patched (Pro) Tool" version="7.0">
    <Files><file>[INSTALLDIR]\patched.dll</file></Files>
  </Product>
</Products>
)xml";

// Copies a built binary byte for byte (binary mode) so it can be placed into the image as
// Ashcombe.dll or as a hook.
std::string builtFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class NewestGenerationTest : public pellow_testing::PellowFixture {
 protected:
  NewestGenerationTest() {
    // Ashcombe finds ztnuv.db below the 32-bit Common Files shell folder.
    image.setConfig("shell_folders", "csidl_44", kCommonFiles);
    machine::reloadMachineConfig();
    // Brindlow.xml in the program folder is the list RemoveZTProductContent reads; every test sees
    // kList.
    image.file(std::string(kProgramFolder) + "\\Brindlow.xml", kList);
  }
  // On failure the whole log is printed to help read the failed checks.
  ~NewestGenerationTest() override {
    if (HasFailure()) std::cerr << logBytes() << "\n";
    // Sessions end with the run, as the program's roads end them.
    if (state.newest && state.newest->session != nullptr) closeNuvDb(state);
  }

  // Two products installed into one folder, sharing a dependency, each with its own private
  // files, keys and a dependent of Tool's own.
  void installTwoProducts() {
    // reference(a, b) makes b reference a, as the EDIT>LIBS row checked later shows. THLP gets no
    // Name, and LIBS and THLP are referenced, so they are not top-level.
    NuvDatabaseContent()
        .product(kTool)
        .meta(kTool, "Name", "Tool")
        .meta(kTool, "InstallDir", kSuite)
        .product(kEditor)
        .meta(kEditor, "Name", "Editor")
        .meta(kEditor, "InstallDir", kSuite)
        .product(kLibraries)
        .meta(kLibraries, "Name", "Libraries")
        .product(kToolHelper)
        .reference(kLibraries, kTool)
        .reference(kLibraries, kEditor)
        .reference(kToolHelper, kTool)
        .write(kDatabase);
    // Tool's files under [INSTALLDIR] (kSuite), including a nested folder that must go as a whole.
    image.file(kSuite + "\\tool.dll", "t").file(kSuite + "\\Tool\\bin\\a.dll", "t");
    image.file(kSuite + "\\editor.dll", "e").file(kSuite + "\\Editor\\bin\\b.dll", "e");
    // [KorvoCommon]\Shared holds each product's private data file; only the removed product's may
    // go.
    image.file(kShared + "\\tool.dat", "t").file(kShared + "\\editor.dat", "e");
    // Tool's 32-bit Uninstall key has a subkey so removal must take the whole tree. A 64-bit key
    // of the same name must survive, and the list's HKLM\SOFTWARE\Korvo keys live under
    // WOW6432Node in the 32-bit view.
    testing_support::importRegText("[" + kUninstall32 + "TOOL_19_0_0_32\\Sub]\n[" + kUninstall32 +
                                   "EDIT_2_0]\n[" + kUninstall64 + "TOOL_19_0_0_32]\n"
                                   "[HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Tool]\n"
                                   "[HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Editor]\n");
  }

  // A failing ASSERT inside a helper returns only from the helper; the calling test goes on
  // running.
  void open() {
    installBuilt("Ashcombe.dll");
    ASSERT_NE(openNuvDb(state), nullptr);
  }

  // Rows are sorted because the query's order is not fixed, so comparisons are as sets.
  std::vector<std::string> rows(const std::string& statement) const {
    std::vector<std::string> values = testing_support::queryNuvDatabase(kDatabase, statement);
    std::sort(values.begin(), values.end());
    return values;
  }
  // A synchronisation hook that notes its working folder and arguments.
  void hook(const std::string& folder) {
    // Mode 0755 lets the image run the recorder as the hook.
    image.file(folder + "\\PalvaneCustomHook.exe", builtFile(PELLOW_HOOK_RECORDER), 0755);
  }
  // Empty when no hook ran: hooks.txt then does not exist and the stream yields no lines.
  std::vector<std::string> hookRuns() const {
    std::ifstream in(image.root() + "/hooks.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Matches a whole log entry; loggedStart below matches only its beginning, for messages with a
  // variable tail.
  bool logged(std::string_view entry) const {
    const std::vector<std::string> entries = logEntries();
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  }
  bool loggedStart(std::string_view prefix) const {
    const std::vector<std::string> entries = logEntries();
    return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  }
};

// The version is the text between the last "(" and the last ")". In "Tool(1.0) trailing" the tail
// after ")" is ignored. ")1.0(" fails because ")" comes first, and "()" fails because nothing lies
// between.
TEST(VersionFromDisplayText, TakesTheLastPairOrNothing) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Tool (32 Bit)(19.0.0)", "19.0.0"},
      {"Patched (Pro) Tool(7.0)", "7.0"},
      {"Tool(1.0) trailing", "1.0"},
      {"Tool", std::nullopt},
      {"Tool (1.0", std::nullopt},
      {"Tool 1.0)", std::nullopt},
      {"Tool )1.0(", std::nullopt},
      {"Tool ()", std::nullopt},
      {"", std::nullopt},
  };
  // The streamed text names the failing case.
  for (const auto& [text, expected] : cases) EXPECT_EQ(versionFromDisplayText(text), expected) << text;
}

TEST(ZtDisplayName, AddsTheWidthOnlyToThirtyTwoBitNamesLackingIt) {
  // Family 0 is 32-bit: a name without "32 Bit" gets " (32 Bit)", one already holding it (even
  // without parentheses) stays, and family 1 never changes.
  EXPECT_EQ(ztDisplayName("Tool", 0), "Tool (32 Bit)");
  EXPECT_EQ(ztDisplayName("Tool 32 Bit", 0), "Tool 32 Bit");
  EXPECT_EQ(ztDisplayName("Tool", 1), "Tool");
}

// Of four products only two are listed: one without a Name row and one whose family "Arm" cannot
// be asked for are left out, neither as an error.
TEST_F(NewestGenerationTest, ListsNamedProductsOfTheNewestBandOnly) {
  const NuvProduct patched{"PTCH", "7.0", "64Bit"};
  const NuvProduct unnamed{"NONM", "1.0", "64Bit"};
  const NuvProduct noFamily{"NOFM", "1.0", "Arm"};
  NuvDatabaseContent()
      .product(kTool).meta(kTool, "Name", "Tool")
      .product(patched).meta(patched, "Name", "Patched (Pro) Tool")
      .product(unnamed)
      .product(noFamily).meta(noFamily, "Name", "No family")
      .write(kDatabase);
  open();

  // Any band other than SV15 gives none and logs the mismatch.
  EXPECT_TRUE(getProductListZT(state, "SV14").empty());
  EXPECT_TRUE(logged("Workflow name does not match SV15"));

  // The 64-bit "Patched (Pro) Tool" keeps its name unchanged; its display text just appends
  // "(7.0)".
  const std::vector<ZtProduct> products = getProductListZT(state, "SV15");
  const std::vector<ZtProduct> expected = {
      {"TOOL", "Tool (32 Bit)", "19.0.0", "Tool (32 Bit)(19.0.0)"},
      {"PTCH", "Patched (Pro) Tool", "7.0", "Patched (Pro) Tool(7.0)"},
  };
  EXPECT_EQ(products, expected);
  EXPECT_TRUE(logged("Following product added for ZT cleanup: with procFamily0Tool0"));
  // The product without a name reads as Ashcombe's 10 and is skipped quietly.
  EXPECT_TRUE(logged("ZT getProductMetaInfo returned code: 10"));
}

// Removing one of two products that share an install folder and a dependency leaves exactly the
// other's files, rows and keys.
TEST_F(NewestGenerationTest, RemovingOneOfTwoProductsLeavesTheOther) {
  // Tool and Editor share kSuite and LIBS, so a removal that went by folder or dependency alone
  // would hit Editor.
  installTwoProducts();
  open();
  ASSERT_TRUE(isZTProductInstalled(state, "TOOL"));

  EXPECT_TRUE(RemoveZTSessionFromDB(state, "TOOL", "Tool (32 Bit)(19.0.0)"));

  for (const std::string& gone : {kSuite + "\\tool.dll", kSuite + "\\Tool", kShared + "\\tool.dat"}) {
    EXPECT_FALSE(image.exists(gone)) << gone;
  }
  for (const std::string& kept : {kSuite + "\\editor.dll", kSuite + "\\Editor\\bin\\b.dll", kShared + "\\editor.dat"}) {
    EXPECT_TRUE(image.exists(kept)) << kept;
  }
  // THLP went with Tool; LIBS stays because EDIT still references it.
  EXPECT_EQ(rows("SELECT QUVCode FROM product_installation_info"), (std::vector<std::string>{"EDIT", "LIBS"}));
  EXPECT_EQ(rows("SELECT ReferencingQUVCode || '>' || QUVCode FROM product_reference_info"),
            std::vector<std::string>{"EDIT>LIBS"});
  // The empty export shows the Uninstall key and its Sub subkey are gone.
  EXPECT_EQ(testing_support::exportRegText(kUninstall32 + "TOOL_19_0_0_32"), "");
  EXPECT_EQ(testing_support::exportRegText("HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Tool"), "");
  EXPECT_NE(testing_support::exportRegText(kUninstall32 + "EDIT_2_0"), "");
  EXPECT_NE(testing_support::exportRegText("HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Editor"), "");
  // The 32-bit program's view: the 64-bit Uninstall key is not its to see.
  EXPECT_NE(testing_support::exportRegText(kUninstall64 + "TOOL_19_0_0_32"), "");

  // Exact log texts are part of what is checked, spelling included.
  EXPECT_TRUE(logged("Removed ZT productID : TOOLValue = TOOL"));
  EXPECT_TRUE(logged("Clenup Started for : TOOL"));
  EXPECT_FALSE(state.log.errorEncountered());
  // The run's copy of the product list follows its own deletion.
  EXPECT_FALSE(isZTProductInstalled(state, "TOOL"));
  EXPECT_TRUE(isZTProductInstalled(state, "EDIT"));
  // EDIT is still top-level, so not all products are removed.
  EXPECT_FALSE(allZTProductsRemoved(state));
}

TEST_F(NewestGenerationTest, SilentRemovalOfTheNewestBandRemovesEveryProductAndClosesTheSession) {
  installTwoProducts();
  open();

  // With "SV15" every listed product is removed and the session is then closed.
  silentRemoveAllZT(state, "SV15");

  EXPECT_EQ(rows("SELECT QUVCode FROM product_installation_info"), std::vector<std::string>{});
  for (const std::string& gone : {kSuite + "\\tool.dll", kSuite + "\\editor.dll", kShared + "\\editor.dat"}) {
    EXPECT_FALSE(image.exists(gone)) << gone;
  }
  EXPECT_EQ(state.newest->session, nullptr);
  // Products are logged numbered from 0 in the session's order, code and display text separated by
  // a tab.
  EXPECT_TRUE(logged("0. TOOL\t Tool (32 Bit)(19.0.0)"));
  EXPECT_TRUE(logged("1. EDIT\t Editor(2.0)"));
  EXPECT_TRUE(logged("*-*-*-*-*-*-* Finished removing product : SV15 *-*-*-*-*-*-*"));
  EXPECT_FALSE(state.log.errorEncountered());
}

// The list has no 19.1.0 entry, so the content step falls back to BaseVersion 19.0.0 and uses
// Tool's entry.
TEST_F(NewestGenerationTest, MissingVersionEntryFallsBackToTheBaseVersion) {
  const NuvProduct tool{"TOOL", "19.1.0", "32Bit"};
  NuvDatabaseContent()
      .product(tool).meta(tool, "Name", "Tool").meta(tool, "InstallDir", kSuite).meta(tool, "BaseVersion", "19.0.0")
      .write(kDatabase);
  image.file(kSuite + "\\tool.dll", "t");
  open();

  EXPECT_TRUE(RemoveZTSessionFromDB(state, "TOOL", "Tool (32 Bit)(19.1.0)"));

  EXPECT_TRUE(logged("Following product added for ZT content cleanup BASE:"));
  EXPECT_FALSE(image.exists(kSuite + "\\tool.dll"));
  EXPECT_EQ(rows("SELECT QUVCode FROM product_installation_info"), std::vector<std::string>{});
}

// Without a list entry no content is named, so no Uninstall keys are handed back. The Uninstall
// key stays, yet the record is deleted and the result is true.
TEST_F(NewestGenerationTest, ProductWithoutListEntryKeepsFilesAndKeysButLosesItsRecord) {
  const NuvProduct other{"OTHR", "3.0", "64Bit"};
  NuvDatabaseContent().product(other).meta(other, "Name", "Unlisted").write(kDatabase);
  testing_support::importRegText("[" + kUninstall32 + "OTHR_3_0]\n");
  open();

  EXPECT_TRUE(RemoveZTSessionFromDB(state, "OTHR", "Unlisted(3.0)"));

  EXPECT_NE(testing_support::exportRegText(kUninstall32 + "OTHR_3_0"), "");
  EXPECT_EQ(rows("SELECT QUVCode FROM product_installation_info"), std::vector<std::string>{});
}

// A display text from a cleanup list or a menu without a well-formed version removes nothing.
TEST_F(NewestGenerationTest, DisplayTextWithoutVersionSkipsTheProduct) {
  installTwoProducts();
  open();

  // No parentheses, a reversed pair, an empty pair: each is skipped before anything is touched.
  for (const char* text : {"Tool 32 Bit", "Tool (32 Bit))19.0.0(", "Tool (32 Bit)()"}) {
    EXPECT_FALSE(RemoveZTSessionFromDB(state, "TOOL", text)) << text;
  }

  // All four rows stay, since none of the three attempts reached the record.
  EXPECT_EQ(rows("SELECT QUVCode FROM product_installation_info"),
            (std::vector<std::string>{"EDIT", "LIBS", "THLP", "TOOL"}));
  EXPECT_TRUE(image.exists(kSuite + "\\tool.dll"));
  EXPECT_TRUE(loggedStart("Product TOOL skipped: its display text holds no version"));
  // No product's removal started.
  EXPECT_FALSE(loggedStart("Removing ZT productID"));
}

// A code or version that would reach another key through a separator never becomes a key name.
TEST_F(NewestGenerationTest, CodeHoldingASeparatorKeepsEveryKey) {
  // The code "EDIT\Sub" would turn the key name into a path to a subkey, and the version "2.0/.."
  // carries a separator too.
  const NuvProduct nested{"EDIT\\Sub", "2.0", "64Bit"};
  const NuvProduct climbing{"VERS", "2.0/..", "64Bit"};
  NuvDatabaseContent()
      .product(nested).meta(nested, "Name", "Editor").meta(nested, "InstallDir", kSuite)
      .product(climbing).meta(climbing, "Name", "Editor").meta(climbing, "InstallDir", kSuite)
      .write(kDatabase);
  image.file(kSuite + "\\editor.dll", "e");
  testing_support::importRegText("[" + kUninstall32 + "EDIT\\Sub_2_0]\n");
  open();

  EXPECT_FALSE(RemoveZTSessionFromDB(state, "EDIT\\Sub", "Editor(2.0)"));
  // Called directly with family 1 to reach the version check without the display-text step.
  EXPECT_FALSE(RemoveZTProductContent(state, "VERS", 1, "2.0/..").recordMayGo);

  EXPECT_NE(testing_support::exportRegText(kUninstall32 + "EDIT\\Sub_2_0"), "");
  // The parent key the import created for EDIT\Sub_2_0 is untouched as well.
  EXPECT_NE(testing_support::exportRegText(kUninstall32 + "EDIT"), "");
  EXPECT_TRUE(image.exists(kSuite + "\\editor.dll"));
  EXPECT_TRUE(loggedStart("Product code EDIT\\Sub with version 2.0 cannot name a registry key"));
  EXPECT_TRUE(loggedStart("Product code VERS with version 2.0/.. cannot name a registry key"));
  // Content that cannot be named keeps the record with it: nothing of the product is lost.
  EXPECT_EQ(rows("SELECT QUVCode FROM product_installation_info"), (std::vector<std::string>{"EDIT\\Sub", "VERS"}));
}

// A record that stays is an error, never reported deleted; ztnuv.db is kept for the run.
TEST_F(NewestGenerationTest, FailedRecordRemovalIsAnErrorNotRemoved) {
  installTwoProducts();
  // The trigger aborts every delete from the product table, so the record deletion fails and is
  // logged with the cause "constraint failed".
  testing_support::executeOnNuvDatabase(
      kDatabase, {"CREATE TRIGGER keep BEFORE DELETE ON product_installation_info BEGIN SELECT RAISE(ABORT, 'kept'); END"});
  open();

  EXPECT_FALSE(RemoveZTSessionFromDB(state, "EDIT", "Editor(2.0)"));

  EXPECT_FALSE(logged("Removed ZT productID : EDITValue = EDIT"));
  EXPECT_TRUE(logged("The record of ZT product EDIT could not be removed from " + kDatabaseWindowsPath +
                     ": constraint failed"));
  EXPECT_TRUE(logged("Product EDIT was not removed completely: what failed stays"));
  // Two errors: the record that stayed and the product removed incompletely.
  EXPECT_EQ(state.log.errorSummaryList().size(), 2u);
  EXPECT_FALSE(logged("Finish : ZT Product deleted : EDIT"));
  EXPECT_FALSE(logged(":: Finish RemoveZTSessionFromDB Product: EDIT ::"));
  // The failed deletion notes ztnuv.db, which blocks every later write and any "all removed"
  // answer.
  EXPECT_TRUE(isUnsettled(state, FactSource::ZtnuvDb));
  EXPECT_FALSE(allZTProductsRemoved(state));
  EXPECT_EQ(rows("SELECT QUVCode FROM product_installation_info"),
            (std::vector<std::string>{"EDIT", "LIBS", "THLP", "TOOL"}));
  // Its Uninstall keys go only with the record.
  EXPECT_NE(testing_support::exportRegText(kUninstall32 + "EDIT_2_0"), "");
  // The database is not written again in the run: the next product keeps everything too.
  EXPECT_FALSE(RemoveZTSessionFromDB(state, "TOOL", "Tool (32 Bit)(19.0.0)"));
  // The second product keeps its files and Uninstall key because ztnuv.db is already noted.
  EXPECT_TRUE(image.exists(kSuite + "\\tool.dll"));
  EXPECT_NE(testing_support::exportRegText(kUninstall32 + "TOOL_19_0_0_32"), "");
}

TEST_F(NewestGenerationTest, SpecialCodesStopTheirProcessOrRunTheHooks) {
  // MERV and SVXP stop a process; TOLP runs the synchronisation hooks of the NewestGeneration
  // variant.
  for (const char* code : {"MERV", "SVXP", "TOLP"}) {
    const NuvProduct product{code, "1.0", "64Bit"};
    NuvDatabaseContent().product(product).meta(product, "Name", code).write(kDatabase);
  }
  hook(kSync + "\\Palvane\\customhook");
  hook(kCommon + "\\PalvaneExtension\\customhook");
  open();

  EXPECT_TRUE(RemoveZTSessionFromDB(state, "MERV", "MERV(1.0)"));
  EXPECT_TRUE(RemoveZTSessionFromDB(state, "SVXP", "SVXP(1.0)"));
  // Neither process code runs a hook.
  EXPECT_TRUE(hookRuns().empty());
  EXPECT_TRUE(RemoveZTSessionFromDB(state, "TOLP", "TOLP(1.0)"));

  // The two processes stopped for MERV and SVXP, in the order the journal recorded them.
  EXPECT_EQ(journal("kill"), (std::vector<std::string>{"SVLibrary.exe", "SVXProcess.exe"}));
  // TOLP ran the component's hook and the extension's hook from [KorvoCommon].
  EXPECT_EQ(hookRuns().size(), 2u);
  EXPECT_TRUE(allZTProductsRemoved(state));
}

// No ztnuv.db: openNuvDb gives null with no warning or error, and nothing creates the file.
TEST_F(NewestGenerationTest, WithoutDatabaseNothingLoadsAndNothingIsLogged) {
  installBuilt("Ashcombe.dll");
  EXPECT_EQ(openNuvDb(state), nullptr);
  EXPECT_TRUE(getProductListZT(state, "SV15").empty());
  EXPECT_FALSE(isZTProductInstalled(state, "TOOL"));
  // Without a database the unit answers false here, not "all removed".
  EXPECT_FALSE(allZTProductsRemoved(state));  // as the program has always answered
  silentRemoveAllZT(state, "SV15");
  EXPECT_TRUE(state.log.warnSummaryList().empty());
  EXPECT_FALSE(state.log.errorEncountered());
  EXPECT_FALSE(image.exists(kDatabase));
}

// Ashcombe.dll is never installed, so loading fails and Ashcombe is noted in the run's ledger.
TEST_F(NewestGenerationTest, MissingLibraryIsOneErrorAndRemovesNothing) {
  installTwoProducts();
  EXPECT_EQ(openNuvDb(state), nullptr);
  EXPECT_TRUE(logged("ZT DLL Handle invalid"));
  EXPECT_TRUE(getProductListZT(state, "SV15").empty());
  // The listing logs its own lowercase message; together with the open's message these are the
  // run's two errors.
  EXPECT_TRUE(logged("ZT dll handle invalid"));
  EXPECT_FALSE(RemoveZTSessionFromDB(state, "TOOL", "Tool (32 Bit)(19.0.0)"));
  silentRemoveAllZT(state, "SV15");
  EXPECT_FALSE(allZTProductsRemoved(state));
  EXPECT_TRUE(isUnsettled(state, FactSource::Ashcombe));
  EXPECT_EQ(state.log.errorSummaryList().size(), 2u);
  EXPECT_TRUE(state.log.warnSummaryList().empty());
  EXPECT_EQ(rows("SELECT QUVCode FROM product_installation_info"),
            (std::vector<std::string>{"EDIT", "LIBS", "THLP", "TOOL"}));
  EXPECT_TRUE(image.exists(kSuite + "\\tool.dll"));
  EXPECT_NE(testing_support::exportRegText(kUninstall32 + "TOOL_19_0_0_32"), "");
}

TEST_F(NewestGenerationTest, LibraryWithoutTheSessionFunctionsOpensNothing) {
  installTwoProducts();
  // The library exports none of the session functions, so the first lookup, nuvDbCreateSession,
  // fails.
  image.file(std::string(kProgramFolder) + "\\Ashcombe.dll", builtFile(PELLOW_EMPTY_LIBRARY), 0755);

  EXPECT_EQ(openNuvDb(state), nullptr);
  EXPECT_TRUE(logged("Not Got a valid ZT Db session get func pointer"));
  EXPECT_TRUE(logged(std::string(kProgramFolder) + "\\Ashcombe.dll cannot be used: nuvDbCreateSession is not exported"));
  EXPECT_TRUE(getProductListZT(state, "SV15").empty());
  // Once Ashcombe is noted, later calls decline and log that the database is not used again.
  EXPECT_TRUE(logged(kDatabaseWindowsPath + " is not used again in this run"));
  EXPECT_FALSE(allZTProductsRemoved(state));
  // Closing without a session must leave the database as it was.
  closeNuvDb(state);
  EXPECT_EQ(rows("SELECT QUVCode FROM product_installation_info").size(), 4u);
}

TEST_F(NewestGenerationTest, StepWhoseFunctionIsMissingDoesNothing) {
  installTwoProducts();
  open();
  // Clearing the two function pointers after the open plays a library lacking those exports.
  state.newest->api.nuvDbDeleteTopLevelProduct = nullptr;
  state.newest->api.nuvDbGetProductMetaInfo = nullptr;

  EXPECT_FALSE(RemoveZTSessionFromDB(state, "TOOL", "Tool (32 Bit)(19.0.0)"));

  // Without its content's facts the record stays with the content.
  EXPECT_TRUE(loggedStart("Exception occured RemoveZTProductContent: Ex: nuvDbGetProductMetaInfo"));
  EXPECT_FALSE(loggedStart("Removing ZT productID : TOOL"));
  EXPECT_TRUE(image.exists(kSuite + "\\tool.dll"));
  EXPECT_EQ(rows("SELECT QUVCode FROM product_installation_info").size(), 4u);
}

// A file that is not SQLite at the database path is an error, unlike a missing file, and is never
// written.
TEST_F(NewestGenerationTest, DatabaseThatCannotBeOpenedRemovesNothing) {
  image.file("C:\\Program Files (x86)\\Common Files\\Korvo\\vorn\\ztnuv.db", "not a database at all");
  installBuilt("Ashcombe.dll");

  EXPECT_EQ(openNuvDb(state), nullptr);
  EXPECT_TRUE(logged("The database " + kDatabaseWindowsPath + " cannot be read: file is not a database"));
  EXPECT_FALSE(loggedStart("Got a valid ZT Db session"));
  EXPECT_TRUE(state.log.errorEncountered());
  EXPECT_TRUE(getProductListZT(state, "SV15").empty());
  EXPECT_FALSE(isZTProductInstalled(state, "TOOL"));
  EXPECT_FALSE(RemoveZTSessionFromDB(state, "TOOL", "Tool (32 Bit)(19.0.0)"));
  // The file's bytes are unchanged.
  EXPECT_EQ(image.read("C:\\Program Files (x86)\\Common Files\\Korvo\\vorn\\ztnuv.db"), "not a database at all");
}

// A database whose schema reads but whose product table SQLite cannot read tells nothing: no
// session is opened on it, no product is listed, none counts as removed, and the run has an
// error.
TEST_F(NewestGenerationTest, AProductListThatCannotBeReadIsNoEmptyDatabase) {
  NuvDatabaseContent().product(kTool).meta(kTool, "Name", "Tool").write(kDatabase);
  // The product table's own page is overwritten; the schema and the version rows stay readable.
  const std::vector<std::string> root = testing_support::queryNuvDatabase(
      kDatabase, "SELECT rootpage FROM sqlite_master WHERE name = 'product_installation_info'");
  ASSERT_EQ(root.size(), 1u);
  std::string bytes = image.read(kDatabase).value_or("");
  // The SQLite header stores the page size as a big-endian two-byte value at offset 16.
  const std::size_t pageSize = static_cast<unsigned char>(bytes.at(16)) * 256u + static_cast<unsigned char>(bytes.at(17));
  // Page numbers start at 1, so root page 2 with 4096-byte pages begins at offset 4096. The page
  // is overwritten with filler bytes while the schema page stays readable.
  bytes.replace((std::stoul(root[0]) - 1) * pageSize, pageSize, std::string(pageSize, '\x5a'));
  image.file(kDatabase, bytes);
  installBuilt("Ashcombe.dll");

  EXPECT_EQ(openNuvDb(state), nullptr);
  EXPECT_TRUE(getProductListZT(state, "SV15").empty());
  EXPECT_FALSE(allZTProductsRemoved(state));
  // The cause text varies with SQLite's report, so only its start is compared.
  EXPECT_TRUE(loggedStart("The database " + kDatabaseWindowsPath + " cannot be read: *** in database main ***"));
  EXPECT_TRUE(state.log.errorEncountered());
}

TEST_F(NewestGenerationTest, AllRemovedFollowsTheSession) {
  const NuvProduct only{"ONLY", "1.0", "64Bit"};
  NuvDatabaseContent().product(only).write(kDatabase);
  open();
  EXPECT_FALSE(allZTProductsRemoved(state));
  // The last top-level product is deleted through the record step alone, with family 1 for 64Bit.
  EXPECT_TRUE(RemoveZTProductfromDB(state, "ONLY", 1, "1.0"));
  EXPECT_TRUE(allZTProductsRemoved(state));  // 10: nothing left
  closeNuvDb(state);
  // After closing, Ashcombe answers 20 for no session, which also counts as none.
  EXPECT_TRUE(allZTProductsRemoved(state));  // 20: no open session
}

// A ztnuv.db the installers' layout is not found in (an empty file, a file without one of the
// product tables) is no empty database: no session is opened, so nothing is ever written into
// it, and nothing of the generation counts as removed.
TEST_F(NewestGenerationTest, AFileWithoutTheInstallersTablesIsUnusableAndStaysAsItIs) {
  installBuilt("Ashcombe.dll");
  // Each case places its own file and expects the cause SQLite reports for the missing table.
  const struct {
    const char* name;
    std::function<void()> place;
    std::string cause;
  } cases[] = {
      {"Empty", [&] { image.file(kDatabase, ""); }, "no such table: product_installation_info"},
      {"WithoutMetaInformation",
       [&] {
         NuvDatabaseContent().product(kTool).meta(kTool, "Name", "Tool").write(kDatabase);
         testing_support::executeOnNuvDatabase(kDatabase, {"DROP TABLE product_installation_meta_info"});
       },
       "no such table: product_installation_meta_info"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the host file first keeps the previous case's file from leaking into this one.
    std::filesystem::remove(image.host(kDatabase));
    c.place();
    // The bytes are captured to prove afterwards that no session wrote into the file.
    const std::optional<std::string> before = image.read(kDatabase);
    RunState run;
    // A fresh run each time, because once ztnuv.db is noted in a ledger no session would be opened
    // again in that run.
    ASSERT_EQ(startRun(run), 0);
    EXPECT_EQ(openNuvDb(run), nullptr);
    EXPECT_TRUE(logged("The database " + kDatabaseWindowsPath + " cannot be read: " + c.cause));
    EXPECT_TRUE(isUnsettled(run, FactSource::ZtnuvDb));
    EXPECT_FALSE(allZTProductsRemoved(run));
    // The generation is not known to be empty, so the step that removes shared parts must not run.
    EXPECT_FALSE(newestGenerationEmpty(run));
    EXPECT_TRUE(image.read(kDatabase) == before) << "ztnuv.db changed";
  }
}

// A product whose name cannot be read (not: has none) is left out as an error: the generation
// is not known to be empty, and its record and files stay.
TEST_F(NewestGenerationTest, ANameThatCannotBeReadIsAnErrorAndSettlesNothing) {
  installTwoProducts();
  open();
  // Gone after the session was opened: every meta read now fails.
  testing_support::executeOnNuvDatabase(kDatabase, {"DROP TABLE product_installation_meta_info"});

  EXPECT_TRUE(getProductListZT(state, "SV15").empty());
  // Dropping the meta table after the open makes every name read fail with "SQL logic error", an
  // error unlike a missing name.
  EXPECT_TRUE(logged("The name of ZT product TOOL cannot be read from " + kDatabaseWindowsPath + ": SQL logic error"));
  EXPECT_TRUE(isUnsettled(state, FactSource::ZtnuvDb));
  EXPECT_FALSE(allZTProductsRemoved(state));
  EXPECT_FALSE(newestGenerationEmpty(state));
  EXPECT_FALSE(RemoveZTSessionFromDB(state, "TOOL", "Tool (32 Bit)(19.0.0)"));
  EXPECT_TRUE(image.exists(kSuite + "\\tool.dll"));
  EXPECT_EQ(rows("SELECT QUVCode FROM product_installation_info"),
            (std::vector<std::string>{"EDIT", "LIBS", "THLP", "TOOL"}));
}

// Ashcombe finds ztnuv.db by a folder lookup of its own: where that names another folder than
// the run's, its answers are about another database, and nothing is asked of it.
TEST_F(NewestGenerationTest, AnAshcombeThatReadsAnotherFolderIsNotAsked) {
  installTwoProducts();
  // Moving the shell folder to D: makes Ashcombe's own lookup name another folder than the run's
  // vorn folder.
  image.setConfig("shell_folders", "csidl_44", "D:\\Common Files");
  machine::reloadMachineConfig();
  installBuilt("Ashcombe.dll");

  EXPECT_EQ(openNuvDb(state), nullptr);
  EXPECT_TRUE(logged(std::string(kProgramFolder) +
                     "\\Ashcombe.dll cannot be used: it reads ztnuv.db in D:\\Common Files\\Korvo\\vorn, not in " +
                     std::string(kVornFolder)));
  EXPECT_TRUE(isUnsettled(state, FactSource::Ashcombe));
  EXPECT_FALSE(newestGenerationEmpty(state));
  // Nothing is created on D:, as no session was opened there.
  EXPECT_FALSE(image.exists("D:\\Common Files\\Korvo\\vorn\\ztnuv.db"));
}

// Asked after the road closed its session, the question opens one of its own and closes it.
TEST_F(NewestGenerationTest, WhetherTheGenerationIsEmptyIsAskedOfTheDatabase) {
  installBuilt("Ashcombe.dll");
  // No ztnuv.db means the generation is empty.
  EXPECT_TRUE(newestGenerationEmpty(state));  // no ztnuv.db
  const NuvProduct only{"ONLY", "1.0", "64Bit"};
  NuvDatabaseContent().product(only).write(kDatabase);
  // The question opens its own session and closes it again, leaving no session behind.
  EXPECT_FALSE(newestGenerationEmpty(state));
  EXPECT_TRUE(state.newest->session == nullptr);
  ASSERT_NE(openNuvDb(state), nullptr);
  // The road's own session deletes the only product, then closes.
  EXPECT_TRUE(RemoveZTProductfromDB(state, "ONLY", 1, "1.0"));
  closeNuvDb(state);
  // Asked again with no session open, it opens one, finds no product and closes it.
  EXPECT_TRUE(newestGenerationEmpty(state));
  EXPECT_TRUE(state.newest->session == nullptr);
  EXPECT_FALSE(state.log.errorEncountered());
}

TEST_F(NewestGenerationTest, InstallFolderComesFromTheSessionWithTheRepeatedFolderFix) {
  installTwoProducts();
  open();
  // The session gives kSuite for Tool; the token then followed by "/Suite" would repeat the last
  // folder, so "\Suite" is dropped and "/" becomes "\". "[INSTALLDIR]/Suite/x.dll" becomes kSuite
  // + "\x.dll".
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]/Suite/x.dll", "TOOL", "19.0.0", InstallDirSource::Newest, false, 0),
            kSuite + "\\x.dll");
  // Not a top-level product of the session: no folder, the token stays.
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]\\x.dll", "LIBS", "1.0", InstallDirSource::Newest, false, 1),
            "[INSTALLDIR]\\x.dll");
}

TEST_F(NewestGenerationTest, EachVariantRunsBothHooksFromTheirFoldersAndComesBack) {
  hook(kSync + "\\Palvane\\customhook");
  hook(kCommon + "\\PalvaneExtension\\customhook");
  hook(kSync + "\\PalvaneExtension\\customhook");
  // The working folder starts at the program folder so it can be checked to come back after the
  // hooks.
  ASSERT_EQ(setWorkingFolder(state, kProgramFolder), 0);

  runPalvaneHooks(state, PalvaneHookVariant::NewestGeneration);
  runPalvaneHooks(state, PalvaneHookVariant::DesktopApplication);

  // The component's hook and its arguments are the same in both variants; only the extension's
  // folder and target differ.
  const std::string component = kSync + "\\Palvane\\customhook|--uninstall=" + kSync + " --component=Palvane --mode=uninstall";
  EXPECT_EQ(hookRuns(), (std::vector<std::string>{
                            component,
                            kCommon + "\\PalvaneExtension\\customhook|--uninstall=" + kCommon +
                                " --component=PalvaneExtension --mode=uninstall",
                            component,
                            kSync + "\\PalvaneExtension\\customhook|--uninstall=" + kSync +
                                " --component=PalvaneExtension --mode=uninstall",
                        }));
  // Both variants set the working folder back to the program folder.
  EXPECT_EQ(winplat::wideToUtf8(winplat::currentDirectory()), kProgramFolder);
  const std::vector<std::string> entries = logEntries();
  // Each variant reached its stop line once.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "Stop: Removing PalvaneExtension"), 2);
}

TEST_F(NewestGenerationTest, MissingHooksAreLoggedAndTheFolderComesBack) {
  ASSERT_EQ(setWorkingFolder(state, kProgramFolder), 0);
  // The first call finds no component hook and logs that.
  runPalvaneHooks(state, PalvaneHookVariant::NewestGeneration);
  hook(kSync + "\\Palvane\\customhook");  // the extension's hook is missing
  // The second runs the component's hook, then fails to start the missing extension hook and logs
  // the exception.
  runPalvaneHooks(state, PalvaneHookVariant::NewestGeneration);

  const std::vector<std::string> entries = logEntries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Palvane custom hook not found"), entries.end());
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                          [](const std::string& e) { return e.starts_with("Exception during remove Palvane : "); }));
  // Only the component's hook ran, once.
  EXPECT_EQ(hookRuns().size(), 1u);
  // The working folder is restored on the exception path too.
  EXPECT_EQ(winplat::wideToUtf8(winplat::currentDirectory()), kProgramFolder);
}

}  // namespace
}  // namespace pellow
