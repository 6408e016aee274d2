/*
 * Drives the content removal against a simulated machine image, which holds a removal list written
 * beside the program, installer databases built by fixtures, imported and exported registry text,
 * and a journal of started processes. Each test lays out what it needs and calls one entry point.
 * It then checks what is left in the image and the registry, the run's ledger and the exact log
 * entries. Tests that remove against database state more than once start their own RunState with
 * startRun.
 */
#include "wincleaner/Pellow/content/ContentRemoval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/installdb/SpoiledDatabase.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow {
namespace {

using pellow_testing::kProgramFolder;
using pellow_testing::kVornFolder;
using pellow_testing::PellowFixture;

const std::string kCommon = "C:\\Program Files (x86)\\Common Files\\Korvo";
const std::string kLocal = "C:\\Users\\Admin\\AppData\\Local";
// Uninstall keys are placed and read under WOW6432Node, and the list's HKLM\SOFTWARE\Korvo key is
// looked for there as well, so registry paths in the list land in the 32-bit view.
const std::string kUninstall = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kPayload = "{6D1F2A3B-0C4D-4E5F-8A9B-0C1D2E3F4A5B}";
const std::string kDummy = "{11111111-1111-1111-1111-111111111111}";

// Four entries. LS5Installer is used as a pseudo product and has mixed and doubled separators, a
// trailing blank, a folder listed as a file and the unknown token [UserHome]. Korvo Quillmark LS5
// serves a middle-generation payload's [INSTALLDIR] leaves. Hostile has leaves that resolve to the
// install folder itself or climb out of [KorvoCommon] through "..". Korvo Glassmere (32 Bit)
// serves the newest-generation lookup and has a package name holding a quote and "$(Get-Date)".
const char* const kList = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Products>
	<Product productName="LS5Installer" version="LS5">
		<Folders>
			<folder>[UserLocalAppData]\Korvo\VESK</folder>
		</Folders>
		<Files>
			<file>[KorvoCommon]/vorn//pdb.db</file>
			<file>[KorvoCommon]\vorn\Media_db.db </file>
			<file>[KorvoCommon]\Setup Engine</file>
			<file>[UserHome]\Korvo\setup.ini</file>
		</Files>
		<RegistryEntry>
			<reg>HKLM\SOFTWARE\Korvo\Setup Engine</reg>
		</RegistryEntry>
	</Product>
	<Product productName="Korvo Quillmark LS5" version="1.0">
		<Folders><folder>[INSTALLDIR]\Plug-ins</folder></Folders>
		<Files><file>[INSTALLDIR]\Quillmark.exe</file></Files>
	</Product>
	<Product productName="Hostile" version="1.0">
		<Folders>
			<folder>[INSTALLDIR]</folder>
			<folder>[KorvoCommon]\..\..\..</folder>
			<folder>[KorvoCommon]\..</folder>
		</Folders>
		<Files><file>[INSTALLDIR]\Windows\win.ini</file></Files>
	</Product>
	<Product productName="Korvo Glassmere (32 Bit)" version="20.0">
		<AppxEntry>
			<appx>Korvo.Glassmere_20.0_x86__k0rv0</appx>
			<appx>Korvo.It's $(Get-Date)</appx>
		</AppxEntry>
		<AppxProvisionedEntry><provisionedappx>Korvo.Glassmere.Provisioned</provisionedappx></AppxProvisionedEntry>
	</Product>
</Products>
)xml";

class ContentRemovalTest : public PellowFixture {
 protected:
  // Writes the list where the run looks for it, Brindlow.xml in the program folder; a test that
  // never calls this runs without a list.
  void shipList(std::string_view text = kList) { image.file(std::string(kProgramFolder) + "\\Brindlow.xml", text); }

  // Matches a whole entry as logEntries() gives it; the expectations here leave out the leading
  // blanks the code writes before "ERROR:" and "Warning:".
  bool logged(std::string_view entry) const {
    const std::vector<std::string> entries = logEntries();
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  }
  size_t countLogged(std::string_view prefix) const {
    const std::vector<std::string> entries = logEntries();
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                             [&](const std::string& entry) { return entry.starts_with(prefix); }));
  }
};

// A database file with one table, as an installer's.
void placeDatabase(const std::string& path) {
  testing_support::executeOnNuvDatabase(path, {"CREATE TABLE t (x TEXT)", "INSERT INTO t VALUES ('kept')"});
}

TEST_F(ContentRemovalTest, PseudoProductLosesItsFilesFoldersAndKeys) {
  shipList();
  placeDatabase(kCommon + "\\vorn\\pdb.db");
  placeDatabase(kCommon + "\\vorn\\Media_db.db");
  image.file(kCommon + "\\Setup Engine\\engine.dll", "dll");
  image.file(kLocal + "\\Korvo\\VESK\\ruz.db", "credentials");
  // Placed with a subkey under WOW6432Node; the listed key is expected to go with everything below
  // it.
  testing_support::importRegText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Korvo\\Setup Engine\\Caches]\n");

  // A listed file that is a folder stays: the removal says so.
  EXPECT_FALSE(removeProductContent(state, kDummy, nullptr, false, "LS5Installer", "LS5"));

  // Listed as "[KorvoCommon]/vorn//pdb.db": the forward slash and the doubled separator still name
  // this file.
  EXPECT_FALSE(image.exists(kCommon + "\\vorn\\pdb.db"));
  EXPECT_FALSE(image.exists(kLocal + "\\Korvo\\VESK"));
  EXPECT_TRUE(image.exists(kLocal + "\\Korvo"));
  // A trailing blank names nothing; a listed file that is a folder cannot be deleted as one.
  EXPECT_TRUE(image.exists(kCommon + "\\vorn\\Media_db.db"));
  EXPECT_TRUE(image.exists(kCommon + "\\Setup Engine\\engine.dll"));
  EXPECT_EQ(testing_support::exportRegText("HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Setup Engine"), "");

  // Consecutive entries from the header line on. Files come in list order before any folder or
  // key, and each logs "Deleting file" or "File does not exist". The unresolved [UserHome] path is
  // reported as not existing, not refused.
  const std::vector<std::string> expected = {
      "Removing content of Product : LS5Installer, Version : LS5",
      "Deleting file : " + kCommon + "\\vorn\\pdb.db",
      "File does not exist: " + kCommon + "\\vorn\\Media_db.db",  // the entry is trimmed, the path was not
      "Deleting file : " + kCommon + "\\Setup Engine",
      "ERROR: Exception while removing file. Ensure files/folder are not locked; then manually remove: " + kCommon +
          "\\Setup Engine",
      "File does not exist: [UserHome]\\Korvo\\setup.ini",
  };
  std::vector<std::string> entries = logEntries();
  const auto first = std::find(entries.begin(), entries.end(), expected.front());
  ASSERT_NE(first, entries.end());
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);
  // Logged once, with the key as the list spells it, though the key was placed under WOW6432Node.
  EXPECT_EQ(countLogged("Deleting Registy Entry : HKLM\\SOFTWARE\\Korvo\\Setup Engine"), 1u);
  // The pdb.db file was deleted while the run held it, so its PdbDb source stays settled; a hold
  // that fails (next test) leaves it unsettled.
  EXPECT_TRUE(state.ledger.isSettled(FactSource::PdbDb));
}

// A listed installer database that another process has open (reading or writing) cannot be
// held: it stays, and so does everything else of the product, with an error naming it; its
// database is not relied on for the rest of the run.
TEST_F(ContentRemovalTest, AListedDatabaseInUseKeepsTheWholeProduct) {
  shipList();
  const std::string pdb = kCommon + "\\vorn\\pdb.db";
  placeDatabase(pdb);
  // Both lock kinds; each pass places the credentials file again and starts its own run.
  for (const auto kind : {testing_support::DatabaseLock::Kind::Shared, testing_support::DatabaseLock::Kind::Exclusive}) {
    SCOPED_TRACE(kind == testing_support::DatabaseLock::Kind::Shared ? "Shared" : "Exclusive");
    image.file(kLocal + "\\Korvo\\VESK\\ruz.db", "credentials");
    const std::optional<std::string> before = image.read(pdb);
    RunState run;
    ASSERT_EQ(startRun(run), 0);
    {
      // The lock lasts only for this block, so it is released once the removal has returned.
      const std::shared_ptr<void> holding = testing_support::heldByAnotherProcess(pdb, kind);
      EXPECT_FALSE(removeProductContent(run, kDummy, nullptr, false, "LS5Installer", "LS5"));
    }
    // Byte-equal, not merely present: the database was not touched.
    EXPECT_TRUE(image.read(pdb) == before);
    EXPECT_TRUE(image.exists(kLocal + "\\Korvo\\VESK\\ruz.db"));
    EXPECT_TRUE(logged("The database " + pdb + " is kept: database is locked"));
    // Every database is held before anything is removed, so a failed hold deletes no file at all.
    EXPECT_EQ(countLogged("Deleting file : "), 0u);
    EXPECT_TRUE(isUnsettled(run, FactSource::PdbDb));
  }
}

// A database is known by the file it is, not by how a list spells it: one reached through
// ".." is held as the literal entry is, and a listed folder that holds one is not deleted whole.
TEST_F(ContentRemovalTest, ADatabaseIsKnownHoweverTheListSpellsIt) {
  // Reaches pdb.db through "Setup Engine\..". It lists vorn, the folder holding pdb.db, and
  // reaches VESK, which holds nuv.db two levels down, through ".." as well.
  shipList(R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Products>
	<Product productName="LS5Installer" version="LS5">
		<Folders>
			<folder>[KorvoCommon]\vorn</folder>
			<folder>[KorvoCommon]\Setup Engine\..\VESK</folder>
		</Folders>
		<Files><file>[KorvoCommon]\Setup Engine\..\vorn\pdb.db</file></Files>
	</Product>
</Products>
)xml");
  const std::string pdb = kCommon + "\\vorn\\pdb.db";
  const std::string nuv = kCommon + "\\VESK\\TOLLIN\\nuv.db";
  placeDatabase(pdb);
  placeDatabase(nuv);
  image.file(kCommon + "\\Setup Engine\\engine.dll", "dll");
  const std::optional<std::string> before = image.read(pdb);
  {
    const std::shared_ptr<void> holding = testing_support::heldByAnotherProcess(pdb);
    EXPECT_FALSE(removeProductContent(state, kDummy, nullptr, false, "LS5Installer", "LS5"));
  }
  EXPECT_TRUE(image.read(pdb) == before);
  // The error keeps the list's spelling of the path, though the hold matched the file itself.
  EXPECT_TRUE(logged("The database " + kCommon + "\\Setup Engine\\..\\vorn\\pdb.db is kept: database is locked"));
  EXPECT_EQ(countLogged("Deleting file : "), 0u);

  // Held by nobody: the file goes, and the folders that hold databases stay with an error each.
  RunState run;
  // A new run, so nothing the locked attempt noted in state carries over.
  ASSERT_EQ(startRun(run), 0);
  EXPECT_FALSE(removeProductContent(run, kDummy, nullptr, false, "LS5Installer", "LS5"));
  EXPECT_FALSE(image.exists(pdb));
  // nuv.db lies in TOLLIN below VESK: a folder is refused for a database anywhere beneath it, not
  // only directly in it.
  EXPECT_TRUE(image.exists(nuv));
  EXPECT_TRUE(image.exists(kCommon + "\\vorn"));
  EXPECT_TRUE(logged("ERROR: Refused to delete " + kCommon + "\\Setup Engine\\..\\VESK: it holds the installer database " +
                     nuv));
}

TEST_F(ContentRemovalTest, MissingListIsOneErrorPerLookupAndKeepsTheUninstallKey) {
  { testing_support::PdbFixture pdb(1, kVornFolder); pdb.payload(kPayload, "Korvo Quillmark LS5"); }
  testing_support::importRegText("[" + kUninstall + kPayload + "]\n");
  state.pdb = Db::openExisting(std::string(kVornFolder) + "\\pdb.db", InstallerDatabase::Pdb);

  // Each of these four calls looks the list up again, and a failed read is not kept, so each call
  // logs the error once more.
  EXPECT_FALSE(removeProductContent(state, kPayload, state.pdb.get()));
  EXPECT_FALSE(removePayloadUninstallKey(state, kPayload));
  EXPECT_FALSE(removeProductContent(state, kDummy, nullptr, false, "LS5Installer", "LS5"));
  std::vector<std::string> a, b, c, d, e;
  EXPECT_FALSE(loadpathsFromXML(state, "Korvo Glassmere", "20.0.1", 0, a, b, c, d, e));

  const std::string error = "Error : Could not open or parse file : " + std::string(kProgramFolder) +
                            "\\Brindlow.xml. It should be present adjacent to KorvoSkyvaultCleanerTool.exe";
  EXPECT_EQ(countLogged(error), 4u);
  // The name and version come from the payload's row even though the list is missing.
  EXPECT_TRUE(logged("Removing content of Product : Korvo Quillmark LS5, Version : 1.0"));
  // Without the list nothing is removed, the Uninstall key included.
  EXPECT_NE(testing_support::exportRegText(kUninstall + kPayload), "");
}

TEST_F(ContentRemovalTest, MiddleGenerationPayloadLosesItsListedContentAndUninstallKey) {
  shipList();
  const std::string installDir = "C:\\Program Files (x86)\\Korvo\\Quillmark LS5";
  {
    testing_support::PdbFixture pdb(1, kVornFolder);
    pdb.payload(kPayload, "Korvo Quillmark LS5");
    // The INSTALLDIR row resolves [INSTALLDIR] in this payload's leaves.
    pdb.payloadData(kPayload, 0, "INSTALLDIR", installDir);
  }
  image.file(installDir + "\\Quillmark.exe", "exe").file(installDir + "\\Plug-ins\\a.8bf", "x");
  image.file(installDir + "\\Other.dll", "stays");
  // The payload's key has a subkey and an unrelated neighbour {Other}: the whole subtree goes and
  // the neighbour stays.
  testing_support::importRegText("[" + kUninstall + kPayload + "\\Sub]\n[" + kUninstall + "{Other}]\n");
  state.pdb = Db::openExisting(std::string(kVornFolder) + "\\pdb.db", InstallerDatabase::Pdb);

  EXPECT_TRUE(removeProductContent(state, kPayload, state.pdb.get()));

  EXPECT_FALSE(image.exists(installDir + "\\Quillmark.exe"));
  EXPECT_FALSE(image.exists(installDir + "\\Plug-ins"));
  // Only listed leaves go; unlisted files and the install folder itself stay.
  EXPECT_TRUE(image.exists(installDir + "\\Other.dll"));
  // The Uninstall key goes apart, once the payload's rows are gone.
  EXPECT_NE(testing_support::exportRegText(kUninstall + kPayload), "");
  EXPECT_TRUE(removePayloadUninstallKey(state, kPayload));
  EXPECT_EQ(testing_support::exportRegText(kUninstall + kPayload), "");
  EXPECT_NE(testing_support::exportRegText(kUninstall + "{Other}"), "");
}

TEST_F(ContentRemovalTest, OldestPayloadWithoutEntryLosesOnlyItsPatchFolder) {
  shipList();
  const std::string installDir = "C:\\Program Files (x86)\\Korvo\\Lumenpress LS3";
  const std::string bare = "{7E2A3B4C-1D5E-4F60-9B1C-2D3E4F5A6B7C}";
  {
    testing_support::VornFixture vorn(2, kVornFolder);
    vorn.payload(kPayload, "Korvo Lumenpress LS3", "5.0");
    vorn.payloadData(kPayload, 0, "INSTALLDIR", installDir);
    // The second payload has no INSTALLDIR row, so its patch folder cannot be located.
    vorn.payload(bare, "Korvo Lumenpress LS3 Extras", "5.0");
  }
  image.file(installDir + "\\KorvoPatchFiles\\" + kPayload + "\\patch.msp", "patch");
  image.file(installDir + "\\KorvoPatchFiles\\" + bare + "\\patch.msp", "other patch");
  image.file(installDir + "\\Lumenpress.exe", "stays");
  testing_support::importRegText("[" + kUninstall + kPayload + "]\n");
  state.vorn = Db::openExisting(std::string(kVornFolder) + "\\vorn.db", InstallerDatabase::Vorn);

  // Korvo Lumenpress LS3 has no list entry, so only its KorvoPatchFiles\<code> folder goes. The
  // bare payload also gives true, though nothing of it is removed and only a warning is logged.
  EXPECT_TRUE(removeProductContent(state, kPayload, state.vorn.get()));
  EXPECT_TRUE(removeProductContent(state, bare, state.vorn.get()));

  EXPECT_FALSE(image.exists(installDir + "\\KorvoPatchFiles\\" + kPayload));
  // The bare payload's patch folder stays: without an install folder there is no path to it.
  EXPECT_TRUE(image.exists(installDir + "\\KorvoPatchFiles\\" + bare + "\\patch.msp"));
  EXPECT_TRUE(image.exists(installDir + "\\Lumenpress.exe"));
  EXPECT_NE(testing_support::exportRegText(kUninstall + kPayload), "");  // only the middle generation's goes
  EXPECT_TRUE(logged("Warning: Payload with ID : " + bare +
                     " does not have an InstallDir value. Deletion of patch files (if any) may not happen."));
}

// Install folders from database rows that name a drive root or a system folder, and list
// entries that climb out of their token's folder: refused, nothing outside the product goes.
TEST_F(ContentRemovalTest, HostileInstallFoldersAndEntriesDeleteNothing) {
  shipList();
  image.file("C:\\Windows\\win.ini", "system").file("C:\\Program Files\\Other\\app.exe", "other");
  image.file("C:\\Program Files (x86)\\Other\\app.exe", "other").file(kCommon + "\\vorn\\pdb.db", "db");
  // The rows are a drive root, a machine program folder, a path that climbs from "...\Korvo"
  // through "..\.." to C:\, and blanks only. The [KorvoCommon] leaves climb on their own:
  // "\..\..\.." goes from ...\Common Files\Korvo to C:\, and "\.." names Common Files.
  for (const char* installDir : {"C:\\", "C:\\Program Files", "C:\\Program Files (x86)\\Korvo\\..\\..", "  "}) {
    // The database is rebuilt on each pass, so its row holds that pass's install folder.
    ASSERT_TRUE(machine::removeTree(std::string(kVornFolder) + "\\pdb.db")) << machine::lastError();
    {
      testing_support::PdbFixture pdb(1, kVornFolder);
      pdb.payload(kPayload, "Hostile");
      pdb.payloadData(kPayload, 0, "INSTALLDIR", installDir);
    }
    state.pdb = Db::openExisting(std::string(kVornFolder) + "\\pdb.db", InstallerDatabase::Pdb);
    EXPECT_FALSE(removeProductContent(state, kPayload, state.pdb.get())) << installDir;
    state.pdb.reset();
    // Dropping the database and the install folders found so far keeps this pass's value out of
    // the next pass.
    state.installDirs.clear();
    EXPECT_TRUE(image.exists("C:\\Windows\\win.ini")) << installDir;
    EXPECT_TRUE(image.exists("C:\\Program Files\\Other\\app.exe")) << installDir;
    EXPECT_TRUE(image.exists("C:\\Program Files (x86)\\Other\\app.exe")) << installDir;
    EXPECT_TRUE(image.exists(std::string(kVornFolder))) << installDir;
  }
  EXPECT_GE(countLogged("ERROR: Refused to delete "), 8u);
}

TEST_F(ContentRemovalTest, NewestProductLookupLogsTheMatchAndAppends) {
  shipList();
  // regs starts non-empty to show that leaves are appended; the Glassmere entry lists no key, so
  // regs stays as it was.
  std::vector<std::string> folders, files, regs{"HKLM\\first"}, appx, provisioned;
  // Family 0 applies the " (32 Bit)" rule, so "Korvo Glassmere" finds "Korvo Glassmere (32 Bit)",
  // and version "20.0.1" contains the entry's "20.0".
  EXPECT_TRUE(loadpathsFromXML(state, "Korvo Glassmere", "20.0.1", 0, folders, files, regs, appx, provisioned));
  EXPECT_TRUE(logged("::Product RemoveZTProductContent: Found Product\"Korvo Glassmere (32 Bit)\", \"20.0.1\" Action: Remove::"));
  EXPECT_EQ(regs, std::vector<std::string>{"HKLM\\first"});
  EXPECT_EQ(appx.size(), 2u);
  EXPECT_EQ(provisioned, std::vector<std::string>{"Korvo.Glassmere.Provisioned"});
  // Family 1 has no " (32 Bit)" rule, so the same name finds nothing.
  EXPECT_FALSE(loadpathsFromXML(state, "Korvo Glassmere", "20.0.1", 1, folders, files, regs, appx, provisioned));
}

TEST_F(ContentRemovalTest, NewestProductFilesAndFoldersUseItsInstallFolder) {
  const std::string installDir = "C:\\Program Files\\Korvo\\Glassmere";
  // newestInstallDir gives installDir for code GLSM and an empty string for any other code.
  state.newestInstallDir = [&](RunState&, const std::string& code, const std::string&, int) {
    return code == "GLSM" ? installDir : std::string();
  };
  image.file(installDir + "\\Glassmere.exe", "exe").file(installDir + "\\Data\\cache.bin", "x");
  image.file(installDir + "\\Presets\\a.dat", "x").file(installDir + "\\Keep.txt", "stays");

  // False because "[INSTALLDIR]/Data" is a folder listed as a file, so it stays with its content.
  EXPECT_FALSE(
      removeFiles(state, "GLSM", 1, {"[INSTALLDIR]\\Glassmere.exe", "[INSTALLDIR]/Data", "[INSTALLDIR]\\gone.dll"}, "20.0"));
  EXPECT_FALSE(image.exists(installDir + "\\Glassmere.exe"));
  EXPECT_TRUE(image.exists(installDir + "\\Data\\cache.bin"));
  EXPECT_TRUE(removeFolders(state, "GLSM", 1, {"[INSTALLDIR]\\Presets"}, "20.0"));
  EXPECT_FALSE(image.exists(installDir + "\\Presets"));
  EXPECT_TRUE(image.exists(installDir + "\\Keep.txt"));
  // "[INSTALLDIR]" alone removes the whole install folder when that folder is no drive root; its
  // parent stays.
  EXPECT_TRUE(removeFolders(state, "GLSM", 1, {"[INSTALLDIR]"}, "20.0"));
  EXPECT_FALSE(image.exists(installDir));
  EXPECT_TRUE(image.exists("C:\\Program Files\\Korvo"));

  // A listed file that is a folder: the error, then the failure's own text.
  const std::vector<std::string> entries = logEntries();
  const auto error = std::find(entries.begin(), entries.end(),
                               "ERROR: Exception while removing file. Ensure files/folder are not locked; then manually "
                               "remove: " + installDir + "\\Data");
  ASSERT_NE(error, entries.end());
  ASSERT_NE(error + 1, entries.end());
  // The entry after the error carries the status text, here that of deleting a folder as a file.
  EXPECT_EQ(error[1], "Access is denied.");
  EXPECT_TRUE(logged("File does not exist: " + installDir + "\\gone.dll"));

  // A session that gives a drive root as install folder: its leaves reach nothing.
  image.file("C:\\Windows\\win.ini", "system");
  state.newestInstallDir = [](RunState&, const std::string&, const std::string&, int) { return std::string("C:\\"); };
  EXPECT_FALSE(removeFiles(state, "ROOT", 0, {"[INSTALLDIR]\\Windows\\win.ini"}, "1.0"));
  EXPECT_FALSE(removeFolders(state, "ROOT", 0, {"[INSTALLDIR]\\Windows"}, "1.0"));
  EXPECT_TRUE(image.exists("C:\\Windows\\win.ini"));
  // This refusal gives the install-folder reason, not one of the path check's own reasons.
  EXPECT_TRUE(logged("ERROR: Refused to delete C:\\Windows\\win.ini: the install folder is a drive root or no full path"));
}

TEST_F(ContentRemovalTest, StorePackagesGoToPowerShellInSingleQuotes) {
  // Any program that ends at once plays PowerShell: the journal shows what it was given.
  std::ifstream quiet("/bin/true", std::ios::binary);
  // Placed under SysWOW64, the system folder this run uses, and marked executable (0755).
  image.file("C:\\Windows\\SysWOW64\\WindowsPowerShell\\v1.0\\powershell.exe",
             std::string(std::istreambuf_iterator<char>(quiet), {}), 0755);
  removeAppx(state, {"Korvo.Glassmere_20.0_x86__k0rv0", "Korvo.It's $(Get-Date)"});
  removeProvisionedAppx(state, {"Korvo.Glassmere.Provisioned"});

  const std::string powershell = "C:\\Windows\\SysWOW64\\WindowsPowerShell\\v1.0\\powershell.exe";
  const std::vector<std::string> started = journal("process");
  ASSERT_EQ(started.size(), 3u);
  EXPECT_NE(started[0].find("\"Remove-AppxPackage -Package 'Korvo.Glassmere_20.0_x86__k0rv0' -AllUsers \""),
            std::string::npos)
      << started[0];
  // The quote is doubled, as in "It''s", and "$(Get-Date)" is passed as it is; each argument keeps
  // its trailing blank after -AllUsers.
  EXPECT_NE(started[1].find("\"Remove-AppxPackage -Package 'Korvo.It''s $(Get-Date)' -AllUsers \""), std::string::npos)
      << started[1];
  EXPECT_NE(started[2].find("\"Remove-AppxProvisionedPackage -Online -PackageName 'Korvo.Glassmere.Provisioned'\""),
            std::string::npos)
      << started[2];
  EXPECT_TRUE(logged("Executing command \"Remove-AppxPackage -Package 'Korvo.It''s $(Get-Date)' -AllUsers \""));

  // Without PowerShell: a warning per package, the next one still tried.
  ASSERT_TRUE(machine::removeTree("C:\\Windows\\SysWOW64\\WindowsPowerShell")) << machine::lastError();
  removeAppx(state, {"a", "b"});
  // One warning per package: a failed start does not stop the next package.
  EXPECT_EQ(countLogged("Exception in running command Remove-AppxPackage -Package '"), 2u);
}

}  // namespace
}  // namespace pellow
