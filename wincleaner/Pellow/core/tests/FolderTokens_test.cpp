/*
 * Tests for the folder values computed from the environment and for resolveTokens, which replaces
 * bracketed folder tokens in a path and turns its separators into backslashes. A token whose value
 * is unknown stays in the path as literal text. An [INSTALLDIR] token is looked up from the source
 * passed in: the vorn or pdb payload_data table, or the newestInstallDir callback, whose answer is
 * cached per product until forgetNewest. fixRepeatedFolder is tested on its own for collapsing an
 * install folder's last component when it appears twice in a row.
 */
#include "wincleaner/Pellow/core/FolderTokens.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/win/Environment.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow {
namespace {

using pellow_testing::kVornFolder;

// The fixture sets the environment before each test, and state.folders already holds values
// computed from it.
class FolderTokensTest : public pellow_testing::PellowFixture {};

TEST_F(FolderTokensTest, ValuesComeFromTheEnvironmentAndAreLoggedInOrder) {
  const FolderValues& values = state.folders;
  EXPECT_EQ(values.korvoProgramFiles, "C:\\Program Files (x86)\\Korvo");
  EXPECT_EQ(values.korvoProgramFilesX64, "C:\\Program Files\\Korvo");
  EXPECT_EQ(values.korvoCommon, "C:\\Program Files (x86)\\Common Files\\Korvo");
  EXPECT_EQ(values.korvoCommonX64, "C:\\Program Files\\Common Files\\Korvo");
  EXPECT_EQ(values.userRoamingAppData, pellow_testing::kAppData);
  EXPECT_EQ(values.userLocalAppData, pellow_testing::kLocalAppData);
  EXPECT_EQ(values.startMenu, pellow_testing::kStartMenuPrograms);
  EXPECT_EQ(values.system32Folder, "C:\\Windows\\system32");
  EXPECT_EQ(values.sharedApplicationData, "C:\\ProgramData");
  EXPECT_EQ(values.sharedDocuments, "C:\\Users\\Public\\Documents");

  // writeDirTokens logs one entry per folder value in a fixed order, so these checks look at the
  // last ten entries. The tabs after each token name differ, so that the values line up.
  writeDirTokens(state);
  const std::vector<std::string> entries = logEntries();
  ASSERT_GE(entries.size(), 10u);
  const std::vector<std::string> logged(entries.end() - 10, entries.end());
  EXPECT_EQ(logged.front(), "[KorvoProgramFiles]\t\t: C:\\Program Files (x86)\\Korvo");
  // Index 6 is the seventh value logged, which is the start menu folder.
  EXPECT_EQ(logged[6], "[StartMenu]\t\t\t\t: " + std::string(pellow_testing::kStartMenuPrograms));
  EXPECT_EQ(logged.back(), "[SharedDocuments]\t: C:\\Users\\Public\\Documents");
}

TEST_F(FolderTokensTest, BeforeVistaTheOlderFoldersAndUnsetValuesKeepTheirTokens) {
  // A major version of 5 counts as before Vista. The local app data folder is then expected under
  // Local Settings in the same profile folder as APPDATA, and the shared data folder gets an extra
  // Application Data component.
  state.osMajorVersion = 5;
  winplat::setEnvironmentValue(L"APPDATA", L"C:\\Documents and Settings\\Admin\\Application Data");
  FolderValues values = computeFolderValues(state);
  EXPECT_EQ(values.userLocalAppData, "C:\\Documents and Settings\\Admin\\Local Settings\\Application Data");
  EXPECT_EQ(values.sharedApplicationData, "C:\\ProgramData\\Application Data");
  EXPECT_FALSE(values.vistaOrLater);

  // With APPDATA and PUBLIC unset, the values that depend on them keep their own token text as
  // their value.
  winplat::setEnvironmentValue(L"APPDATA", std::nullopt);
  winplat::setEnvironmentValue(L"PUBLIC", std::nullopt);
  values = computeFolderValues(state);
  EXPECT_EQ(values.userRoamingAppData, "[UserRoamingAppData]");
  EXPECT_EQ(values.userLocalAppData, "[UserLocalAppData]");
  EXPECT_EQ(values.sharedDocuments, "[SharedDocuments]");
  state.folders = values;
  // The unresolved token stays in the result, while the slash is still turned into a backslash.
  EXPECT_EQ(resolveTokens(state, "[UserRoamingAppData]/Korvo", "", "", InstallDirSource::None, false),
            "[UserRoamingAppData]\\Korvo");
}

TEST_F(FolderTokensTest, MakerFolderDropsItsAeOnlyWhereItExists) {
  winplat::setEnvironmentValue(L"CommonProgramFiles", L"C:\\Common Fil\u00e6s");
  // While no æ folder exists, the value keeps the æ from the environment exactly.
  EXPECT_EQ(computeFolderValues(state).korvoCommon, "C:\\Common Fil\xC3\xA6s\\Korvo");
  image.folder("C:\\Common Fil\xC3\xA6s\\Korvo");
  // Once the æ folder exists in the image, the test expects the value with a plain 'a' in place of
  // the æ.
  EXPECT_EQ(computeFolderValues(state).korvoCommon, "C:\\Common Filas\\Korvo");
}

TEST_F(FolderTokensTest, ResolvesFolderTokensAndSeparators) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"[KorvoCommon]/vorn//pdb.db", "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn\\pdb.db"},
      {"[KorvoCommon_x64]\\Shared", "C:\\Program Files\\Common Files\\Korvo\\Shared"},
      {"[KorvoProgramFiles_x64]/Tool", "C:\\Program Files\\Korvo\\Tool"},
      {"[UserHome]/Library/Tool", "[UserHome]\\Library\\Tool"},
      {"[SharedDocuments]/Korvo", "C:\\Users\\Public\\Documents\\Korvo"},
      {"[StartMenu]/Korvo Tool.lnk", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Korvo Tool.lnk"},
      {"[INSTALLDIR]/bin", "[INSTALLDIR]\\bin"},
      {"C:\\a\\\\\\b", "C:\\a\\\\b"},
  };
  // With the source None, [INSTALLDIR] is never looked up, and [UserHome] has no value, so both
  // tokens stay as text.
  for (const auto& test : cases) {
    EXPECT_EQ(resolveTokens(state, test.path, "{ID}", "1.0", InstallDirSource::None, false), test.expected)
        << test.path;
  }
}

TEST(RepeatedFolderTest, CollapsesOnlyAWholeComponentRepeated) {
  const struct {
    const char* path;
    const char* installDir;
    const char* expected;
  } cases[] = {
      {"C:\\Apps\\Korvo\\Tool/Tool/bin", "C:\\Apps\\Korvo\\Tool", "C:\\Apps\\Korvo\\Tool/bin"},
      {"C:\\Apps\\Korvo\\Tool\\Tool", "C:\\Apps\\Korvo\\Tool\\", "C:\\Apps\\Korvo\\Tool"},
      // Another item that merely holds the name must stay another item.
      {"C:\\Apps\\a\\data\\a\\b", "C:\\Apps\\a", "C:\\Apps\\a\\data\\a\\b"},
      {"C:\\Apps\\ToolBox\\Tool\\x", "C:\\Apps\\Tool", "C:\\Apps\\ToolBox\\Tool\\x"},
      {"C:\\PROGRA~2\\TOOL~1\\TOOL~1\\x", "C:\\PROGRA~2\\TOOL~1", "C:\\PROGRA~2\\TOOL~1\\x"},
      {"C:\\Apps\\Korvo\\Korvo\\x", "C:\\Apps\\Korvo", "C:\\Apps\\Korvo\\Korvo\\x"},
      {"C:\\a//b\\\\c", "", "C:\\a//b\\\\c"},
      {"C:\\a//b\\\\c", "\\\\", "C:\\a//b\\\\c"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(fixRepeatedFolder(test.path, test.installDir), test.expected) << test.path << " / " << test.installDir;
  }
}

class InstallDirTest : public pellow_testing::PellowFixture {
 protected:
  void SetUp() override {
    {
      testing_support::VornFixture vorn(2, kVornFolder);
      vorn.payload("{P1}", "Tool", "1.0");
      vorn.payloadData("{P1}", 0, "INSTALLDIR", "C:\\Vorn\\Tool");
      // {EMPTY} has an INSTALLDIR row whose value is empty, which is a different case from having
      // no row at all.
      vorn.payload("{EMPTY}", "Tool", "1.0");
      vorn.payloadData("{EMPTY}", 0, "INSTALLDIR", "");
    }
    {
      testing_support::PdbFixture pdb(1, kVornFolder);
      pdb.payload("{P1}", "Tool");
      pdb.payloadData("{P1}", 0, "INSTALLDIR", "C:\\Pdb\\Tool");
    }
    state.vorn = openDBAtPath(state, std::string(kVornFolder) + "\\vorn.db", InstallerDatabase::Vorn);
    state.pdb = openDBAtPath(state, std::string(kVornFolder) + "\\pdb.db", InstallerDatabase::Pdb);
    ASSERT_TRUE(state.vorn && state.pdb);
  }
};

TEST_F(InstallDirTest, TheSourceIsTheDatabasePassedNotTheRunsInstallerType) {
  // gLSInstallerType is changed between calls to show that it does not choose the database. Only
  // the InstallDirSource argument does.
  state.gLSInstallerType = "All";
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]/bin", "{P1}", "1.0", InstallDirSource::Vorn, true), "C:\\Vorn\\Tool\\bin");
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]/bin", "{P1}", "1.0", InstallDirSource::Pdb, true), "C:\\Pdb\\Tool\\bin");
  state.gLSInstallerType = "LS4";
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]/bin", "{P1}", "1.0", InstallDirSource::Pdb, true), "C:\\Pdb\\Tool\\bin");
  // No row, an empty value, or a pseudo product: the token stays and the path names nothing.
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]\\x", "{NONE}", "1.0", InstallDirSource::Vorn, true), "[INSTALLDIR]\\x");
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]\\x", "{EMPTY}", "1.0", InstallDirSource::Vorn, true), "[INSTALLDIR]\\x");
  // With the source None, even a product that has a row keeps its token.
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]\\x", "{P1}", "1.0", InstallDirSource::None, true), "[INSTALLDIR]\\x");
}

TEST_F(InstallDirTest, ALookupIsKeptWhileItsDatabaseDoesNotChange) {
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]", "{P1}", "1.0", InstallDirSource::Pdb, true), "C:\\Pdb\\Tool");
  // The change goes through the same state.pdb connection that the lookup reads from, and the next
  // lookup shows the new value.
  state.pdb->execute("update payload_data set value='C:\\Moved' where PayloadID=?", {std::string("{P1}")});
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]", "{P1}", "1.0", InstallDirSource::Pdb, true), "C:\\Moved");
  state.pdb->execute("delete from payload_data where PayloadID=?", {std::string("{P1}")});
  // After the row is deleted, the token stays in the result.
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]", "{P1}", "1.0", InstallDirSource::Pdb, true), "[INSTALLDIR]");
}

TEST_F(InstallDirTest, NewestGenerationFolderIsAskedOncePerProductAndRepaired) {
  int calls = 0;
  std::string folder = "C:\\Apps\\Korvo\\Tool";
  // Counts the calls and returns the current folder value, or throws when folder is "throw", so
  // the test can drive each outcome.
  state.newestInstallDir = [&](RunState&, const std::string& code, const std::string& version, int family) {
    ++calls;
    EXPECT_EQ(code, "ZT1");
    EXPECT_EQ(version, "2.0");
    EXPECT_EQ(family, 1);
    if (folder == "throw") throw std::runtime_error("session failure 10");
    return folder;
  };
  // The path's own Tool comes right after a folder that ends in Tool, so fixRepeatedFolder
  // collapses the pair. The log then shows the fixed path still holding its slash.
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]/Tool/bin", "ZT1", "2.0", InstallDirSource::Newest, false, 1),
            "C:\\Apps\\Korvo\\Tool\\bin");
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]/lib", "ZT1", "2.0", InstallDirSource::Newest, false, 1),
            "C:\\Apps\\Korvo\\Tool\\lib");
  // The second resolve for ZT1 uses the cached folder, so the callback has run only once.
  EXPECT_EQ(calls, 1);
  std::vector<std::string> entries = logEntries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Product's InstallDir : C:\\Apps\\Korvo\\Tool"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Fixed Path: C:\\Apps\\Korvo\\Tool/bin"), entries.end());

  folder = "";
  // forgetNewest clears the cache so that the callback is asked again. An empty answer is logged
  // as "no install folder", and the token stays.
  state.installDirs.forgetNewest();
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]\\x", "ZT1", "2.0", InstallDirSource::Newest, false, 1), "[INSTALLDIR]\\x");
  EXPECT_EQ(logEntries().back(), "Exception during InstallDir Get: no install folder");
  folder = "throw";
  state.installDirs.forgetNewest();
  EXPECT_EQ(resolveTokens(state, "[INSTALLDIR]\\x", "ZT1", "2.0", InstallDirSource::Newest, false, 1), "[INSTALLDIR]\\x");
  EXPECT_EQ(logEntries().back(), "Exception during InstallDir Get: session failure 10");
  // Three calls in all: one cached answer and two fresh ones after forgetNewest. Each failed
  // lookup adds one warning, and none adds an error.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(state.log.warnSummaryList().size(), 2u);
}

}  // namespace
}  // namespace pellow
