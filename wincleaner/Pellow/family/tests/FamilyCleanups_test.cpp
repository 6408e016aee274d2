/*
 * Tests the family cleanup steps against a simulated machine image: the middle generation's
 * installer files, the manager's database rows, the credential store, the desktop application, and
 * the updater's registry values and scheduled tasks. FamilyFixture supplies the image, the run
 * state, scripted programs and log inspection. FamilyCleanupsTest adds SQLite helpers, file
 * locking through the machine config and a builder for the middle generation's files, and
 * DesktopApplicationTest adds the desktop application's files. Several tests loop over cases and
 * rebuild the files each round, so each round must undo whatever it left that would change the
 * next round's outcome.
 */
#include "wincleaner/Pellow/family/FamilyCleanups.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/MachineConfig.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Environment.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/installdb/SpoiledDatabase.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/family/tests/FamilyFixture.h"
#include "wincleaner/Pellow/newest/NewestGeneration.h"

namespace pellow {
namespace {

using pellow_testing::FamilyFixture;
using pellow_testing::kProgramFolder;
using pellow_testing::kSystem32Seen;
using testing_support::exportRegText;
using testing_support::importRegText;

// The pattern's two %s are filled in order with domain then user, and empty values still give a
// name ("T--"). A value holding a quote, &, |, <, > or % gives no name at all, whichever of the
// two places it fills.
TEST(ScheduledTaskNameTest, NamesHoldingInterpreterCharactersAreRefused) {
  EXPECT_EQ(scheduledTaskName("KorvoUpdater Task-%s-%s", "WORKGROUP", "Ann Lee"), "KorvoUpdater Task-WORKGROUP-Ann Lee");
  EXPECT_EQ(scheduledTaskName("T-%s-%s", "", ""), "T--");
  for (const char* hostile : {"a\"b", "a&b", "a|b", "a<b", "a>b", "%PATH%"}) {
    EXPECT_FALSE(scheduledTaskName("T-%s-%s", hostile, "user")) << hostile;
    EXPECT_FALSE(scheduledTaskName("T-%s-%s", "DOMAIN", hostile)) << hostile;
  }
}

class FamilyCleanupsTest : public FamilyFixture {
 protected:
  std::string common() const { return state.folders.korvoCommon; }
  std::string local() const { return state.folders.userLocalAppData; }
  // The conflict text in the run's language. Tests compare the whole console output to it, so a
  // conflict must print exactly this and nothing else.
  std::string conflictingApp() const { return std::string(lookup(state, Msg::INFO_CONFLICTING_APP)); }

  // Runs SQL directly on the host file behind an image path. The error text is freed before the
  // status is checked, and an ASSERT failure here returns only from this helper, not from the
  // test.
  static void sql(const std::string& hostPath, const std::string& statements) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(hostPath.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int status = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error);
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(status, SQLITE_OK) << statements;
  }
  // Returns the first column of each row as text, with the database opened read-only. A query that
  // fails to prepare gives an empty list, so an empty result cannot tell a missing table from a
  // table with no rows.
  static std::vector<std::string> column(const std::string& hostPath, const std::string& query) {
    std::vector<std::string> values;
    sqlite3* db = nullptr;
    sqlite3_open_v2(hostPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
      }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return values;
  }

  // Adds the path to the machine config's locked files and reloads it, so the image treats the
  // file as held by another program until unlockAll.
  void lock(const std::string& path) {
    image.addConfig("locked_files", "path", path);
    machine::reloadMachineConfig();
  }
  // Replaces the whole list with a path that matches nothing, which lifts every earlier lock at
  // once.
  void unlockAll() {
    image.setConfig("locked_files", "path", "C:\\nothing-locked");
    machine::reloadMachineConfig();
  }

  // The middle generation's installer files, the updater's and the framework's.
  void middleGenerationInstallerFiles() {
    installBuilt("Brindlow.xml");
    const std::string inventories = common() + "\\YAVUpdaterInventory\\1.0";
    // There are three inventories: the application manager's own one, which is SelfUpdate and
    // kept, and two ZELP ones that are deleted. The YAVRef folder holds no RefCount.txt, so it
    // counts as no reference, and ruz.db is the credential file of the pseudo product.
    image.file(inventories + "\\KorvoApplicationManager-1.0\\inventory.xml", "self")
        .file(inventories + "\\Loomset Photo-5.0\\inventory.xml", "a")
        .file(inventories + "\\Loomset Type-5.0\\inventory.xml", "b")
        .file(common() + "\\KorvoApplicationManager\\YAVRefs\\empty.yavref\\other.txt", "no count")
        .file(common() + "\\VESK\\TOLLIN\\SVM\\svm.dll", "svm")
        .file(local() + "\\Korvo\\YAVUpdater\\1.0\\state.xml", "u")
        .file(local() + "\\Korvo\\VESK\\ruz.db", "credentials")
        .file(std::string(pellow_testing::kVornFolder) + "\\vorn.db", "");
    { testing_support::PdbFixture pdb(1, pellow_testing::kVornFolder); }
    { testing_support::MediaFixture media(1, pellow_testing::kVornFolder, VorniFlavour::Windows); }
    // schtasks answers 0, so both task deletions succeed. The 64-bit Run key gets two updater
    // values to delete and one to keep, plus a 32-bit copy that the step must leave alone.
    scriptedProgram(std::string(kSystem32Seen) + "\\schtasks.exe", 0);
    importRegText(
        "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
        "\"KorvoYAVUpdater-1.0\"=\"updater\"\n\"KORVO_UPDATER_STARTUP_UTILITY\"=\"utility\"\n\"Other\"=\"kept\"\n"
        "[HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
        "\"KorvoYAVUpdater-1.0\"=\"32-bit copy\"\n");
  }
};

TEST_F(FamilyCleanupsTest, InstallerFilesGoAfterTheDatabasesAreClosed) {
  middleGenerationInstallerFiles();
  // Both databases are opened on the run state so the test can show the step closes them before
  // deleting their files: both handles are empty afterwards.
  state.pdb = openDBAtPath(state, std::string(pellow_testing::kVornFolder) + "\\pdb.db", InstallerDatabase::Pdb);
  state.media = openDBAtPath(state, std::string(pellow_testing::kVornFolder) + "\\Media_db.db", InstallerDatabase::Media);
  ASSERT_TRUE(state.pdb && state.media);
  EXPECT_TRUE(removeLS5InstallerFiles(state));

  EXPECT_FALSE(state.pdb);
  EXPECT_FALSE(state.media);
  const std::string inventories = common() + "\\YAVUpdaterInventory\\1.0";
  const std::vector<std::string> expected{
      ":: Cleaning-up left over inventories ::",
      "Inventory: '" + inventories + "\\KorvoApplicationManager-1.0' Type: SelfUpdate, Action: NoDelete",
      "Inventory: '" + inventories + "\\Loomset Photo-5.0', Type: ZELP, Action: Delete",
      "Inventory: '" + inventories + "\\Loomset Type-5.0', Type: ZELP, Action: Delete",
      "Atleast one Non-ZELP Inventory : False, Atleast one YAVRef: False",
      "::Start:: Removing ZOK contents",
  };
  // The expected lines must appear in this order, though other entries may fall between them. Each
  // search starts where the previous line was found, so "at" only moves forward.
  const std::vector<std::string> entries = logEntries();
  auto at = std::find(entries.begin(), entries.end(), expected[0]);
  ASSERT_NE(at, entries.end());
  for (const std::string& line : expected) {
    at = std::find(at, entries.end(), line);
    EXPECT_NE(at, entries.end()) << line;
  }

  // Updater: its start-up values in the 64-bit view (the 32-bit copy is not its), its tasks,
  // its folder; the framework; then the pseudo product with both databases and ruz.db.
  EXPECT_EQ(exportRegText("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
            "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n\"Other\"=\"kept\"\n");
  EXPECT_NE(exportRegText("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"), "");
  const std::string cwd = winplat::wideToUtf8(winplat::currentDirectory());
  // Task names are built from the pattern with domain WORKGROUP and user Admin. A recorded start
  // is "working folder|arguments" with the name unquoted, while the logged command line shows it
  // in quotes.
  EXPECT_EQ(starts("C:\\Windows\\System32\\schtasks.exe"),
            (std::vector<std::string>{cwd + "|/delete /TN KorvoYAVUpdater-1.0-WORKGROUP-Admin /F",
                                      cwd + "|/delete /TN KorvoUpdater Task-WORKGROUP-Admin /F"}));
  EXPECT_TRUE(logHas("Executing command: C:\\Windows\\System32\\schtasks.exe /delete /TN "
                     "\"KorvoYAVUpdater-1.0-WORKGROUP-Admin\" /F"));
  // The notifier is the only process this step ends.
  EXPECT_EQ(journal("kill"), std::vector<std::string>{"YAV Updates Notifier.exe"});
  for (const std::string& gone :
       {inventories, local() + "\\Korvo\\YAVUpdater\\1.0", common() + "\\VESK", common() + "\\KorvoApplicationManager",
        local() + "\\Korvo\\VESK", std::string(pellow_testing::kVornFolder) + "\\pdb.db",
        std::string(pellow_testing::kVornFolder) + "\\Media_db.db"}) {
    EXPECT_FALSE(image.exists(gone)) << gone;
  }
  // vorn.db is not one of the databases the step deletes, so it must survive.
  EXPECT_TRUE(image.exists(std::string(pellow_testing::kVornFolder) + "\\vorn.db"));
}

// What stands for "no product of the middle or newest generation is left" stays while the run
// cannot know it: a database or helper of either generation noted in the run's ledger, a
// product of the newest generation still installed, or a database the step deletes that
// another process has open. The application manager's framework alone stays while the run
// could not read its package database.
TEST_F(FamilyCleanupsTest, InstallerFilesStayWhileTheGenerationsAreNotKnownToBeEmpty) {
  const std::string pdb = std::string(pellow_testing::kVornFolder) + "\\pdb.db";
  const std::string ztnuv = std::string(pellow_testing::kVornFolder) + "\\ztnuv.db";
  const std::string managerDatabase = common() + "\\VESK\\TOLLIN\\nuv.db";
  using Spoiler = std::function<std::shared_ptr<void>(RunState&)>;
  // The run's ledger holds `source` unsettled for `cause`.
  const auto unsettled = [](FactSource source, const char* cause) -> Spoiler {
    return [source, cause](RunState& run) {
      noteUnsettled(run, source, cause);
      return nullptr;
    };
  };
  // spoil sets up the cause and returns whatever must stay alive while the step runs: a lock
  // holder, or null. error is the log line expected for the case. frameworkOnly marks the case
  // where only the updater and framework stay, while ruz.db and pdb.db still go.
  struct Case {
    const char* name;
    Spoiler spoil;
    std::string error;
    bool frameworkOnly;
  };
  const Case cases[] = {
      {"BrackleUnsettled", unsettled(FactSource::Brackle, "it exited with code 14"),
       "The installer files of LS5 and later are kept: what " + std::string(kProgramFolder) +
           "\\Brackle.exe tells is not known in this run (it exited with code 14)",
       false},
      {"ZtnuvUnsettled", unsettled(FactSource::ZtnuvDb, "database is locked"),
       "The installer files of LS5 and later are kept: what " + ztnuv +
           " tells is not known in this run (database is locked)",
       false},
      {"PdbHeld",
       [&](RunState&) { return testing_support::heldByAnotherProcess(pdb, testing_support::DatabaseLock::Kind::Shared); },
       "The database " + pdb + " is kept: database is locked", false},
      {"ManagerUnsettled", unsettled(FactSource::ManagerDb, "no such table: x"),
       "The updater and the installer framework are kept: what " + managerDatabase +
           " tells is not known in this run (no such table: x)",
       true},
      {"ManagerDatabaseHeld",
       [&](RunState&) {
         // The manager database is created with a table so there is a real database file to hold
         // open; the step then finds it locked.
         testing_support::executeOnNuvDatabase(managerDatabase, {"CREATE TABLE journal (pkg_name TEXT)"});
         return testing_support::heldByAnotherProcess(managerDatabase, testing_support::DatabaseLock::Kind::Shared);
       },
       "The database " + managerDatabase + " is kept: database is locked", false},
  };
  // Each round deletes both installer databases before rebuilding, so the fixtures write them
  // afresh. Otherwise the previous round's deletions or contents would decide the result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(machine::removeTree(pdb)) << machine::lastError();
    ASSERT_TRUE(machine::removeTree(std::string(pellow_testing::kVornFolder) + "\\Media_db.db")) << machine::lastError();
    middleGenerationInstallerFiles();
    const std::optional<std::string> before = image.read(pdb);
    // A fresh run for each round, because noteUnsettled marks the run's ledger and the fixture's
    // own state would keep marks from earlier rounds.
    RunState run;
    ASSERT_EQ(startRun(run), 0);
    {
      // holding lives only until the block closes, so any lock is released before the checks and
      // before the next round begins.
      const std::shared_ptr<void> holding = c.spoil(run);
      EXPECT_FALSE(removeLS5InstallerFiles(run));
    }
    EXPECT_TRUE(logHas(c.error));
    EXPECT_TRUE(image.exists(common() + "\\VESK\\TOLLIN\\SVM\\svm.dll"));
    EXPECT_TRUE(image.exists(local() + "\\Korvo\\YAVUpdater\\1.0\\state.xml"));
    // ruz.db is removed only when frameworkOnly is set. In every other case pdb.db must also read
    // exactly as it did before the step.
    EXPECT_EQ(image.exists(local() + "\\Korvo\\VESK\\ruz.db"), !c.frameworkOnly);
    if (!c.frameworkOnly) {
      EXPECT_TRUE(image.read(pdb) == before);
    }
    // The manager database is deleted every round so that no round sees one left behind by
    // another.
    ASSERT_TRUE(machine::removeTree(managerDatabase)) << machine::lastError();
  }
}

// The newest generation's products use the same engine and uninstall folder: while one is
// installed, they stay, and no error is made of it.
TEST_F(FamilyCleanupsTest, InstallerFilesStayWhileANewestProductIsInstalled) {
  middleGenerationInstallerFiles();
  installBuilt("Ashcombe.dll");
  // A single newest-generation product recorded in ztnuv.db is enough to keep every installer
  // file.
  const testing_support::NuvProduct tool{"TOOL", "19.0.0", "64Bit"};
  testing_support::NuvDatabaseContent().product(tool).meta(tool, "Name", "Tool").write(
      std::string(pellow_testing::kVornFolder) + "\\ztnuv.db");

  // The step returns false yet records no error: a newest product still installed is an expected
  // reason to keep the files, not a failure.
  EXPECT_FALSE(removeLS5InstallerFiles(state));

  EXPECT_TRUE(logHas("The installer files of LS5 and later are kept: a product of the newest generation is left, or "
                     "ztnuv.db could not tell"));
  EXPECT_TRUE(image.exists(std::string(pellow_testing::kVornFolder) + "\\pdb.db"));
  EXPECT_TRUE(image.exists(local() + "\\Korvo\\VESK\\ruz.db"));
  EXPECT_FALSE(state.log.errorEncountered());
  // The newest generation's state was loaded during the step, and its session was closed again
  // afterwards.
  EXPECT_TRUE(state.newest && state.newest->session == nullptr);
}

TEST_F(FamilyCleanupsTest, AnotherInstallersInventoryOrAManagerReferenceKeepsTheUpdater) {
  struct Case {
    const char* marker;
    const char* logged;
  };
  // Either marker keeps the updater and the framework: a NONLSI file inside a ZELP inventory, or a
  // RefCount.txt inside a YAVRef folder. The step still returns true, and the other ZELP inventory
  // and the pseudo product go.
  const Case cases[] = {
      {"\\YAVUpdaterInventory\\1.0\\Loomset Type-5.0\\NONLSI", "Atleast one Non-ZELP Inventory : True, Atleast one YAVRef: False"},
      {"\\KorvoApplicationManager\\YAVRefs\\photo.yavref\\RefCount.txt",
       "Atleast one Non-ZELP Inventory : False, Atleast one YAVRef: True"},
  };
  for (const Case& c : cases) {
    middleGenerationInstallerFiles();
    image.file(common() + c.marker, "1");
    EXPECT_TRUE(removeLS5InstallerFiles(state)) << c.marker;
    EXPECT_TRUE(logHas(c.logged)) << c.marker;
    EXPECT_TRUE(image.exists(local() + "\\Korvo\\YAVUpdater\\1.0\\state.xml")) << c.marker;
    EXPECT_TRUE(image.exists(common() + "\\VESK\\TOLLIN\\SVM\\svm.dll")) << c.marker;
    EXPECT_FALSE(image.exists(common() + "\\YAVUpdaterInventory\\1.0\\Loomset Photo-5.0")) << c.marker;
    // The pseudo product goes in any case.
    EXPECT_FALSE(image.exists(local() + "\\Korvo\\VESK\\ruz.db")) << c.marker;
    EXPECT_FALSE(image.exists(std::string(pellow_testing::kVornFolder) + "\\pdb.db")) << c.marker;
    // The marker is deleted at the end of each round, because the builder only adds files and
    // would otherwise leave it for the next case.
    ASSERT_EQ(winplat::deleteFile(winplat::utf8ToWide(common() + c.marker)), 0);
  }
}

// What the step cannot look at may be another installer's inventory or a reference to the
// application manager: the updater and the installer framework stay, with an error that names
// it. The pseudo product still goes.
TEST_F(FamilyCleanupsTest, AnInventoryOrReferenceThatCannotBeLookedAtKeepsTheUpdater) {
  const std::string inventories = common() + "\\YAVUpdaterInventory\\1.0";
  const std::string references = common() + "\\KorvoApplicationManager\\YAVRefs";
  const struct Case {
    std::string loop;   // a link that leads to itself: every look-up through it fails
    std::string named;  // what the error names
  } cases[] = {
      {inventories + "\\Loomset Other-5.0", inventories + "\\Loomset Other-5.0\\nonlsi"},
      {references, references},
  };
  // A link pointing at itself makes every lookup through it fail. The inventory case names the
  // NONLSI path inside the link, while the reference case names the YAVRefs folder itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    middleGenerationInstallerFiles();
    // The real folder is removed first so that the link can take its place.
    ASSERT_TRUE(machine::removeTree(c.loop)) << machine::lastError();
    image.link(c.loop, c.loop);
    // Unlike a marker that is found, a place that cannot be read makes the step return false with
    // an error.
    EXPECT_FALSE(removeLS5InstallerFiles(state));
    EXPECT_TRUE(logHas(c.named + " cannot be looked at: the updater and the installer framework are kept"));
    // Neither flag is set: an unreadable place counts as unknown, not as a found inventory or
    // reference.
    EXPECT_TRUE(logHas("Atleast one Non-ZELP Inventory : False, Atleast one YAVRef: False"));
    EXPECT_TRUE(image.exists(local() + "\\Korvo\\YAVUpdater\\1.0\\state.xml"));
    EXPECT_TRUE(image.exists(common() + "\\VESK\\TOLLIN\\SVM\\svm.dll"));
    EXPECT_TRUE(image.exists(inventories + "\\KorvoApplicationManager-1.0\\inventory.xml"));
    EXPECT_FALSE(image.exists(local() + "\\Korvo\\VESK\\ruz.db"));
    EXPECT_FALSE(image.exists(std::string(pellow_testing::kVornFolder) + "\\pdb.db"));
    // Removing the link lets the builder create the real folder again in the next round.
    ASSERT_TRUE(machine::removeTree(c.loop)) << machine::lastError();
  }
}

TEST_F(FamilyCleanupsTest, ManagerRowsGoStatementByStatementAndTheHandlerRunsInItsFolder) {
  const std::string tollin = common() + "\\VESK\\TOLLIN";
  const std::string utilities = tollin + "\\SVM\\Utilities";
  image.file(tollin + "\\nuv.db", "").file(tollin + "\\SVM\\package.xml", "p");
  scriptedProgram(utilities + "\\KorvoApplicationManager(URIHandler).exe", 0);
  // No journal table: that statement fails, the others still run.
  sql(image.host(tollin + "\\nuv.db"),
      "CREATE TABLE package_installation_info(packageid TEXT, name TEXT);"
      "CREATE TABLE package_upgrade_info(packageid TEXT);"
      "CREATE TABLE applet_registration_info(name TEXT);"
      "INSERT INTO package_installation_info VALUES('p1','SVM'),('p2','Other');"
      "INSERT INTO package_upgrade_info VALUES('p1'),('p2');"
      "INSERT INTO applet_registration_info VALUES('SVM'),('Other');");
  // yavInstalled must hold before the step, so that its turning false afterwards shows the removal
  // actually happened.
  ASSERT_TRUE(yavInstalled(state));

  EXPECT_TRUE(removeYAVFiles(state));
  const std::string host = image.host(tollin + "\\nuv.db");
  // Only the SVM package's rows go: p1 from the upgrade table and "SVM" from the two tables keyed
  // by name, which leaves p2 and Other.
  EXPECT_EQ(column(host, "SELECT packageid FROM package_upgrade_info"), std::vector<std::string>{"p2"});
  EXPECT_EQ(column(host, "SELECT name FROM package_installation_info"), std::vector<std::string>{"Other"});
  EXPECT_EQ(column(host, "SELECT name FROM applet_registration_info"), std::vector<std::string>{"Other"});
  // The single warning comes from the journal statement that fails for lack of its table.
  EXPECT_EQ(state.log.warnSummaryList().size(), 1u);
  // The handler starts in its own Utilities folder, and the working folder is back at the program
  // folder afterwards.
  EXPECT_EQ(starts(utilities + "\\KorvoApplicationManager(URIHandler).exe"),
            std::vector<std::string>{utilities + "|--unregister=true --deleteShortcut=true"});
  EXPECT_EQ(winplat::wideToUtf8(winplat::currentDirectory()), kProgramFolder);
  EXPECT_FALSE(yavInstalled(state));
  EXPECT_TRUE(console->output.empty());
}

// A locked svm.dll makes the manager a conflict. The handler is not scripted here, so its absence
// is only logged, and the manager is still reported installed.
TEST_F(FamilyCleanupsTest, ManagerHeldByARunningProgramIsAConflict) {
  const std::string package = common() + "\\VESK\\TOLLIN\\SVM";
  image.file(package + "\\svm.dll", "in use");
  lock(package + "\\svm.dll");
  EXPECT_FALSE(removeYAVFiles(state));
  EXPECT_TRUE(logHas("KorvoApplicationManager(URIHandler) executable not found"));
  EXPECT_EQ(console->output, conflictingApp());
  EXPECT_TRUE(yavInstalled(state));
}

TEST_F(FamilyCleanupsTest, CredentialStoreSucceedsOnlyWhenTheFileIsGone) {
  const std::string ruz = local() + "\\Korvo\\VESK\\ruz.db";
  // With no file present the removal counts as done. A locked file fails and prints the conflict,
  // and the same call succeeds once the lock is lifted.
  EXPECT_TRUE(removeRuz(state));  // nothing there
  image.file(ruz, "credentials");
  ASSERT_TRUE(ruzInstalled(state));
  lock(ruz);
  EXPECT_FALSE(removeRuz(state));
  EXPECT_TRUE(logHas("Error during remove RUZ"));
  EXPECT_EQ(console->output, conflictingApp());
  // Once the program holding it has ended:
  unlockAll();
  EXPECT_TRUE(removeRuz(state));
  EXPECT_FALSE(ruzInstalled(state));
}

TEST_F(FamilyCleanupsTest, CredentialStoreBehindAPlantedJunctionIsLeftAlone) {
  // The user's Korvo folder is a link into another profile. The step must refuse to follow it,
  // leaving that user's file untouched and recording an error.
  image.file("C:\\Users\\Other\\AppData\\Local\\Korvo\\VESK\\ruz.db", "someone else's")
      .link(local() + "\\Korvo", "C:\\Users\\Other\\AppData\\Local\\Korvo");
  EXPECT_FALSE(removeRuz(state));
  EXPECT_EQ(image.read("C:\\Users\\Other\\AppData\\Local\\Korvo\\VESK\\ruz.db"), "someone else's");
  EXPECT_TRUE(state.log.errorEncountered());
}

class DesktopApplicationTest : public FamilyCleanupsTest {
 protected:
  void desktopApplication() {
    const FolderValues& f = state.folders;
    // Files go into every folder the application uses, plus one in an unrelated Korvo folder that
    // must survive. Both custom hooks are scripted to exit with 0.
    image.file(f.korvoProgramFiles + "\\Korvo Skyvault\\Skyvault.exe", "app")
        .file(f.korvoProgramFilesX64 + "\\Korvo Skyvault\\x64.dll", "app")
        .file(f.korvoCommon + "\\Korvo Desktop Common\\common.dll", "c")
        .file(f.korvoCommonX64 + "\\QEVServiceManager4\\m.dll", "m")
        .file(f.sharedApplicationData + "\\Korvo\\VESK\\cache.bin", "v")
        .file(f.sharedApplicationData + "\\Korvo\\Other\\keep.txt", "keep")
        .file(f.userRoamingAppData + "\\Korvo\\Palvane\\sync.db", "s")
        .file(f.userLocalAppData + "\\Korvo\\Skyvault Libraries\\lib.db", "l")
        .file(std::string(pellow_testing::kPublic) + "\\Desktop\\Korvo Skyvault.lnk", "shortcut");
    scriptedProgram(f.korvoProgramFiles + "\\Korvo Sync\\Palvane\\customhook\\PalvaneCustomHook.exe", 0);
    scriptedProgram(f.korvoProgramFiles + "\\Korvo Sync\\PalvaneExtension\\customhook\\PalvaneCustomHook.exe", 0);
  }
};

TEST_F(DesktopApplicationTest, ProcessesValuesKeysShortcutsHooksAndFoldersGo) {
  desktopApplication();
  // Only the application's own Run and LSXS.4 values go, while Other and Keep stay. The 32-bit
  // uninstall key goes along with its subkeys but the 64-bit one stays, and in Classes only YAV
  // and the ".2" detect key go.
  importRegText(
      "[HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
      "\"Korvo Skyvault\"=\"a\"\n\"KorvoQEVServiceManager\"=\"b\"\n\"Other\"=\"kept\"\n"
      "[HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\LSXS.4]\n"
      "\"SmsManifestBaseURL\"=\"u\"\n\"LogLevel\"=dword:00000002\n\"Keep\"=\"k\"\n"
      "[HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvo Skyvault\\Deep\\Deeper]\n"
      "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvo Skyvault]\n"
      "[HKLM\\SOFTWARE\\Classes\\YAV\\CLSID]\n@=\"x\"\n"
      "[HKLM\\SOFTWARE\\Classes\\KorvoYAVDetect.KorvoYAVDetect.2]\n"
      "[HKLM\\SOFTWARE\\Classes\\KorvoYAVDetect.Other]\n");
  ASSERT_TRUE(kvqInstalled(state));

  EXPECT_TRUE(removeKvq(state));
  EXPECT_FALSE(kvqInstalled(state));
  // The processes are ended in exactly this order.
  EXPECT_EQ(journal("kill"),
            (std::vector<std::string>{"Korvo Desktop Service.exe", "Korvo CEF Helper.exe", "KorvoIPCBroker.exe",
                                      "Skyvault.exe", "Korvo Installer.exe", "KorvoServiceInstaller.exe",
                                      "Skyvault(URIHandler).exe", "SVLibrary.exe", "Palvane.exe", "node.exe",
                                      "KorvoUpdateService.exe"}));
  EXPECT_EQ(exportRegText("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"),
            "[HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run]\n\"Other\"=\"kept\"\n");
  EXPECT_EQ(exportRegText("HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\LSXS.4"),
            "[HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\LSXS.4]\n\"Keep\"=\"k\"\n");
  EXPECT_EQ(exportRegText("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvo Skyvault"), "");
  EXPECT_NE(exportRegText("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvo Skyvault"), "");
  EXPECT_EQ(exportRegText("HKCR\\YAV"), "");
  EXPECT_EQ(exportRegText("HKCR\\KorvoYAVDetect.KorvoYAVDetect.2"), "");
  EXPECT_NE(exportRegText("HKCR\\KorvoYAVDetect.Other"), "");

  const FolderValues& f = state.folders;
  EXPECT_FALSE(image.exists(std::string(pellow_testing::kPublic) + "\\Desktop\\Korvo Skyvault.lnk"));
  // A missing Start-menu shortcut is only logged and does not fail the step.
  EXPECT_TRUE(logHas("KVQ shortcut was not found " + f.startMenu + "\\Korvo Skyvault.lnk"));
  const std::string sync = f.korvoProgramFiles + "\\Korvo Sync";
  // Each hook runs from its own customhook folder, given the Korvo Sync folder and its component
  // name.
  EXPECT_EQ(starts(sync + "\\Palvane\\customhook\\PalvaneCustomHook.exe"),
            std::vector<std::string>{sync + "\\Palvane\\customhook|--uninstall=" + sync +
                                     " --component=Palvane --mode=uninstall"});
  EXPECT_EQ(starts(sync + "\\PalvaneExtension\\customhook\\PalvaneCustomHook.exe"),
            std::vector<std::string>{sync + "\\PalvaneExtension\\customhook|--uninstall=" + sync +
                                     " --component=PalvaneExtension --mode=uninstall"});
  for (const std::string& gone : {f.korvoProgramFilesX64 + "\\Korvo Skyvault", f.korvoCommon + "\\Korvo Desktop Common",
                                  f.korvoCommonX64 + "\\QEVServiceManager4", f.sharedApplicationData + "\\Korvo\\VESK",
                                  f.userRoamingAppData + "\\Korvo\\Palvane",
                                  f.userLocalAppData + "\\Korvo\\Skyvault Libraries"}) {
    EXPECT_FALSE(image.exists(gone)) << gone;
  }
  EXPECT_TRUE(image.exists(f.sharedApplicationData + "\\Korvo\\Other\\keep.txt"));
  // The log joins the folder and the name with a forward slash.
  EXPECT_TRUE(logHas("Cleaned folder \"" + f.korvoCommon + "/Korvo Desktop Common\""));
  EXPECT_TRUE(logHas("Successfully removed KVQ Folders"));
  EXPECT_TRUE(logHas("Successfully stopped KVQ Services"));
  EXPECT_TRUE(console->output.empty());
}

// "Successfully stopped KVQ Services" follows from what taskkill answered: a service that
// refused to end leaves the error naming it instead, and the application is not reported
// removed. Not running is as good as stopped.
TEST_F(DesktopApplicationTest, ServicesAreStoppedOnlyWhenTaskkillSaysSo) {
  for (const bool refuses : {false, true}) {
    SCOPED_TRACE(refuses ? "a service refuses" : "none refuses");
    desktopApplication();
    // Skyvault.exe runs in both rounds. In the refusing round it is also unstoppable, so taskkill
    // exits with 1 and the step fails.
    image.setConfig("processes", "running", "Skyvault.exe");
    image.setConfig("processes", "unstoppable", refuses ? "Skyvault.exe" : "Nothing.exe");
    machine::reloadMachineConfig();
    RunState run;
    ASSERT_EQ(startRun(run), 0);
    EXPECT_EQ(stopKVQServices(run), !refuses);
    EXPECT_EQ(removeKvq(run), !refuses);
    EXPECT_EQ(logHas("Successfully stopped KVQ Services"), !refuses);
    EXPECT_EQ(logHas("KVQ Services may still be running; they could not be stopped: Skyvault.exe"), refuses);
    EXPECT_EQ(logHas("taskkill exited with code 1: Skyvault.exe may still be running"), refuses);
    EXPECT_EQ(run.log.errorEncountered(), refuses);
    // The log file is deleted between rounds so that the second round's logHas checks see only its
    // own entries.
    std::filesystem::remove(image.host(pellow_testing::kLogPath));
  }
}

TEST_F(DesktopApplicationTest, ProgramFolderHeldByARunningProgramIsAConflict) {
  desktopApplication();
  // A locked file fails the step with the conflict text, yet the other folders are still removed.
  lock(state.folders.korvoProgramFiles + "\\Korvo Skyvault\\Skyvault.exe");
  EXPECT_FALSE(removeKvq(state));
  EXPECT_EQ(console->output, conflictingApp());
  // The rest went all the same.
  EXPECT_FALSE(image.exists(state.folders.korvoCommon + "\\Korvo Desktop Common"));
}

TEST_F(FamilyCleanupsTest, WithoutTheX86ProgramFolderTheValuesAreThoseOfA32BitSystem) {
  // A 32-bit machine: one registry view, no Wow6432Node.
  image.setConfig("machine", "64bit", "0");
  machine::reloadMachineConfig();
  // With the machine 32-bit and ProgramFiles(x86) unset, the steps use the plain SOFTWARE keys.
  // LogLevel's removal leaves LSXS.4 as an empty key, and no 64-bit line is logged.
  winplat::setEnvironmentValue(L"ProgramFiles(x86)", std::nullopt);
  scriptedProgram("C:\\Windows\\System32\\schtasks.exe", 0);
  importRegText(
      "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
      "\"Korvo Skyvault\"=\"a\"\n\"KorvoYAVUpdater-1.0\"=\"b\"\n\"Other\"=\"kept\"\n"
      "[HKLM\\SOFTWARE\\Korvo\\LSXS.4]\n\"LogLevel\"=\"1\"\n"
      "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvo Skyvault]\n");
  EXPECT_TRUE(removeKvqRegistry(state));
  EXPECT_TRUE(removeUpdaterContent(state));
  EXPECT_EQ(exportRegText("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
            "[HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n\"Other\"=\"kept\"\n");
  EXPECT_EQ(exportRegText("HKLM\\SOFTWARE\\Korvo\\LSXS.4"), "[HKLM\\SOFTWARE\\Korvo\\LSXS.4]\n");
  EXPECT_EQ(exportRegText("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvo Skyvault"), "");
  EXPECT_FALSE(logHas("OSVersion : 64-bit"));
  EXPECT_TRUE(logHas("Deleting registry root:HKEY_LOCAL_MACHINE key:Software\\Microsoft\\Windows\\CurrentVersion\\Run "
                     "value:Korvo Skyvault"));
}

TEST_F(FamilyCleanupsTest, HostileUserNamesNeverReachTheInterpreter) {
  scriptedProgram(std::string(kSystem32Seen) + "\\schtasks.exe", 0);
  // A user name with quotes and & gives no task name, so schtasks never starts. Each of the two
  // tasks becomes a warning, and the step still returns true.
  winplat::setEnvironmentValue(L"USERNAME", L"x\" & calc & \"");
  EXPECT_TRUE(removeUpdaterContent(state));
  EXPECT_TRUE(starts("C:\\Windows\\System32\\schtasks.exe").empty());
  EXPECT_EQ(state.log.warnSummaryList().size(), 2u);
}

}  // namespace
}  // namespace pellow
