// The family-wide clean-ups on a machine image: which road the update-inventory clean-up takes,
// the desktop application's process stops and file-synchronisation product, and the clean-up
// after the last middle-generation product.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "macapp/engine/KRVTInstaller.h"
#include "macapp/engine/family/tests/FamilyTestImage.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

using family_testing::contains;
using family_testing::FamilyImage;
using family_testing::kCredentials;
using family_testing::kDesktop;
using family_testing::kInstallerShared;
using family_testing::kInstallerWithManager;
using family_testing::kInventories;
using family_testing::kManager;
using family_testing::kReferences;

// The exact commands the desktop application's stop is expected to journal under "shell", in this
// order, spacing included: the lists are compared whole, so any change to a command string in the
// engine must be copied here.
const std::vector<std::string> kDesktopStops = {
    "/usr/bin/killall \"Korvo Desktop Service\" > /dev/null 2>&1",
    "/usr/bin/killall \"Korvo CEF Helper\" > /dev/null 2>&1",
    "/usr/bin/killall \"KorvoIPCBroker\" > /dev/null 2>&1",
    "/usr/bin/killall \"Skyvault\" > /dev/null 2>&1",
    "/usr/bin/killall \"Skyvault Helper\"  > /dev/null 2>&1",
    "/usr/bin/killall \"Korvo Installer\" > /dev/null 2>&1",
    "/usr/bin/killall \"KorvoUpdateDaemon\" > /dev/null 2>&1",
    "/usr/bin/killall \"KorvoServiceInstaller\" > /dev/null 2>&1",
    "/usr/bin/killall \"Skyvault(URIHandler)\"  > /dev/null 2>&1",
    "/usr/bin/killall \"Palvane\" > /dev/null 2>&1",
    "/usr/bin/killall \"Node\"  > /dev/null 2>&1",
};

TEST(UpdaterInventories, ListingAndCounting) {
  FamilyImage family;
  testing_support::ImageBuilder& image = family.image();
  // Of these entries only A and B are inventories: the manager's own folder and a loose file are
  // left out of both lists, and of the four reference names only two are counted.
  image.file(kInventories + "/A/x", "x")
      .file(kInventories + "/B/nonlsi", "")
      .folder(kInventories + "/KorvoApplicationManager-1.0")
      .file(kInventories + "/loose file", "x")
      .file(kReferences + "/one.yavref", "x")
      .folder(kReferences + "/two.yavref")
      .file(kReferences + "/x.YAVREF", "x")
      .file(kReferences + "/.yavref", "x");
  std::vector<std::string> lsi;
  std::vector<std::string> nonlsi;
  // A folder holding a file named "nonlsi" is sorted into the second list, any other folder into
  // the first; both vectors are filled by reference and the call reports success.
  EXPECT_TRUE(KRVTInstaller::getAllPathsToLS5_lsiInventories(lsi, nonlsi));
  EXPECT_EQ(lsi, std::vector<std::string>{kInventories + "/A"});
  EXPECT_EQ(nonlsi, std::vector<std::string>{kInventories + "/B"});
  // Which two of one.yavref, the folder two.yavref, x.YAVREF and .yavref count is fixed by the
  // engine; this number pins it.
  EXPECT_EQ(KRVTInstaller::getYAVrefFilesCount(), std::optional<int>(2));
}

// (lsi inventories, nonlsi inventories, reference files) -> which road is taken.
TEST(UpdaterInventories, RoadTable) {
  struct Case {
    int lsi;
    int nonlsi;
    int references;
    bool complete;
  };
  // The complete road is taken only when no nonlsi inventory and no reference file is found: {2,
  // 0, 0} removes the whole family, while {2, 1, 0}, {1, 0, 1} and {0, 1, 0} each keep it.
  const Case cases[] = {{0, 0, 0, true}, {2, 0, 0, true}, {2, 1, 0, false}, {1, 0, 1, false}, {0, 1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lsi) + "," + std::to_string(c.nonlsi) + "," + std::to_string(c.references));
    FamilyImage family;
    family.installFamily();
    testing_support::ImageBuilder& image = family.image();
    // The manager's inventory is placed in every case yet never counted, so the logged lsi count
    // equals c.lsi exactly, for example 2 and not 3.
    image.file(kInventories + "/KorvoApplicationManager-1.0/x", "x");
    for (int i = 0; i < c.lsi; ++i) image.file(kInventories + "/lsi" + std::to_string(i) + "/x", "x");
    for (int i = 0; i < c.nonlsi; ++i) image.file(kInventories + "/other" + std::to_string(i) + "/nonlsi", "");
    for (int i = 0; i < c.references; ++i) image.file(kReferences + "/r" + std::to_string(i) + ".yavref", "");

    ::testing::internal::CaptureStderr();
    // The ledger is fresh in each case so no removal recorded in an earlier case carries over.
    krvt::RunLedger ledger;
    KRVTInstaller::removeAllUpdaterInventories(ledger);
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(contains(log, "lsi inventory count = " + std::to_string(c.lsi) + "\n"));
    EXPECT_TRUE(contains(log, "nonlsi inventory count = " + std::to_string(c.nonlsi) + "\n"));
    EXPECT_TRUE(contains(log, "yav files count = " + std::to_string(c.references) + "\n"));
    // The manager's own inventory is never removed by name.
    EXPECT_TRUE(image.exists(kInventories + "/KorvoApplicationManager-1.0/x"));
    // A nonlsi inventory survives on both roads.
    for (int i = 0; i < c.nonlsi; ++i) EXPECT_TRUE(image.exists(kInventories + "/other" + std::to_string(i)));
    if (c.complete) {
      EXPECT_TRUE(contains(log, "Removed updater inventory completely"));
      EXPECT_FALSE(image.exists(kInstallerWithManager));
      EXPECT_FALSE(image.exists(kManager));
      EXPECT_FALSE(image.exists(kDesktop));
      EXPECT_FALSE(image.exists(kCredentials));
      // Only the complete road stops the desktop processes; the other road must journal no shell
      // command at all.
      EXPECT_EQ(testing_support::journalDetails("shell"), kDesktopStops);
      // Manager, desktop application, credentials: in this order.
      const std::size_t manager = log.find("'Korvo Application Manager' 'SVM_COMPLETE'");
      const std::size_t desktop = log.find("'Korvo Skyvault' 'KVQ_COMPLETE'");
      const std::size_t credentials = log.find("'Korvo Id Credentials' 'RUZ_COMPLETE'");
      EXPECT_LT(manager, desktop);
      EXPECT_LT(desktop, credentials);
      EXPECT_NE(credentials, std::string::npos);
    } else {
      EXPECT_TRUE(contains(log, "Removed updater inventory for lsi products"));
      // The partial road removes just the lsi inventories and leaves the installers, manager,
      // desktop application and credentials in place.
      for (int i = 0; i < c.lsi; ++i) EXPECT_FALSE(image.exists(kInventories + "/lsi" + std::to_string(i)));
      EXPECT_TRUE(image.exists(kInstallerWithManager));
      EXPECT_TRUE(image.exists(kManager));
      EXPECT_TRUE(image.exists(kDesktop));
      EXPECT_TRUE(image.exists(kCredentials));
      EXPECT_TRUE(testing_support::journalDetails("shell").empty());
    }
  }
}

// An inventory that is a link to a folder elsewhere counts, and its removal takes the link only.
TEST(UpdaterInventories, LinkedInventoryLosesOnlyTheLink) {
  FamilyImage family;
  testing_support::ImageBuilder& image = family.image();
  // The linked inventory's target lies outside the inventory folder, and the nonlsi inventory
  // keeps this run on the partial road.
  image.file("/Users/alice/inventory/keep", "x")
      .link(kInventories + "/linked", "/Users/alice/inventory")
      .file(kInventories + "/other/nonlsi", "");
  krvt::RunLedger ledger;
  KRVTInstaller::removeAllUpdaterInventories(ledger);
  EXPECT_FALSE(image.exists(kInventories + "/linked"));
  // The target's content survives, so the removal unlinked rather than followed the link.
  EXPECT_TRUE(image.exists("/Users/alice/inventory/keep"));
}

// An entry of the inventory folder that cannot be looked at may be another installer's
// inventory: every inventory stays, and so does everything of the installers.
TEST(UpdaterInventories, AnEntryThatCannotBeLookedAtKeepsThemAll) {
  FamilyImage family;
  family.installFamily();
  testing_support::ImageBuilder& image = family.image();
  // The link points at a place the image cannot show, which makes the "unknown" entry impossible
  // to examine.
  image.file(kInventories + "/lsi/x", "x").link(kInventories + "/unknown", "/.machine/inventory");
  ::testing::internal::CaptureStderr();
  krvt::RunLedger ledger;
  KRVTInstaller::removeAllUpdaterInventories(ledger);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(contains(log, "ERROR: Cannot examine " + kInventories + "/unknown")) << log;
  EXPECT_TRUE(contains(log, "ERROR: The updater inventories are kept: whether another installer still uses them is "
                            "unknown"))
      << log;
  // Neither success line appears: one unexaminable entry stops the removal of every inventory, the
  // plain lsi one included.
  EXPECT_FALSE(contains(log, "Removed updater inventory")) << log;
  // Each path is checked on its own so a failure names the one that went missing.
  for (const std::string& kept : {kInventories + "/lsi/x", kInstallerWithManager + "/x", kManager + "/SVM",
                                  kDesktop + "/KVQ", kCredentials}) {
    EXPECT_TRUE(image.exists(kept)) << kept;
  }
}

// The inventories' success line follows from what each part returned, not from the lines it
// wrote: without a removal list nothing of the installers, the manager, the desktop
// application and the credentials is removed, and although none of them logs an ERROR, the
// step is not reported done.
TEST(UpdaterInventories, APartThatRemovedNothingKeepsTheSuccessLineAway) {
  testing_support::ImageBuilder image;
  // Built by hand rather than through FamilyImage, so the family is never installed; only the
  // desktop files and credentials are placed below.
  image.addUser("alice", 501, 20).setConsoleUser("alice");
  testing_support::addApplicationSupport(image);
  // The effective user is reset at both ends of the test, before the bundle fixture and after the
  // checks.
  macplat::resetEffectiveUser();
  // The bundle fixture gets no removal list, which is what makes the installer parts remove
  // nothing.
  const testing_support::MainBundleFixture bundle(image, std::nullopt);
  image.file(kDesktop + "/KVQ", "x").file(kCredentials, "x");
  ::testing::internal::CaptureStderr();
  krvt::RunLedger ledger;
  KRVTInstaller::removeAllUpdaterInventories(ledger);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(contains(log, "Removed updater inventory completely")) << log;
  EXPECT_TRUE(contains(log, "ERROR: The updater inventory is not completely removed")) << log;
  // The desktop files and credentials stay although their own parts log no ERROR; the verdict
  // comes from the returned results.
  EXPECT_TRUE(image.exists(kDesktop + "/KVQ"));
  EXPECT_TRUE(image.exists(kCredentials));
  macplat::resetEffectiveUser();
}

TEST(DesktopApplication, WithoutFileSynchronisation) {
  FamilyImage family;
  family.installFamily();
  ::testing::internal::CaptureStderr();
  krvt::RunLedger ledger;
  EXPECT_TRUE(KRVTInstaller::cleanupKVQ(ledger));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing_support::journalDetails("shell"), kDesktopStops);
  // With no file-synchronisation product in the manager's database the clean-up logs that it found
  // none, takes no database backup and still succeeds.
  EXPECT_TRUE(contains(log, "CleanpKVQ :: Unable to find TOLP."));
  EXPECT_FALSE(contains(log, "Taking backUp of DBs"));
  // Any file or folder starting with "backup" in the Korvo root would betray a backup taken
  // anyway.
  for (const auto& entry : std::filesystem::directory_iterator(family.image().host(testing_support::kKorvoRoot))) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("backup"));
  }
  EXPECT_FALSE(family.image().exists(kDesktop));
  // Only the desktop application goes; the manager is untouched.
  EXPECT_TRUE(family.image().exists(kManager));
}

TEST(DesktopApplication, WithFileSynchronisation) {
  const std::string tolpFolder = "/Applications/Palvane";
  // The family image is given a TOLP product named "Name TOLP", version 1.2, installed at
  // [INSTALLDIR]/Palvane.app, matching the database rows written below.
  FamilyImage family({{"Name TOLP", "1.2", {"[INSTALLDIR]/Palvane.app"}, {}}});
  family.installFamily();
  family.image().file(tolpFolder + "/Palvane.app/x", "x");
  const testing_support::NuvProduct tolp{"TOLP", "1.2"};
  testing_support::NuvDatabaseContent content;
  content.product(tolp).meta(tolp, "Name", "Name TOLP").meta(tolp, "InstallDir", tolpFolder);
  content.write();

  ::testing::internal::CaptureStderr();
  krvt::RunLedger ledger;
  EXPECT_TRUE(KRVTInstaller::cleanupKVQ(ledger));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(contains(log, "Taking backUp of DBs"));
  // The version ID is the code and version joined by an underscore with the dot replaced: "TOLP"
  // and "1.2" give TOLP_1_2.
  EXPECT_TRUE(contains(log, "TOLP Version ID [TOLP_1_2]"));
  EXPECT_TRUE(contains(log, "XML File Path :: " + family.bundlePath() + "/Contents/Resources/Brindlow.xml"));
  EXPECT_TRUE(contains(log, "CleanupKVQ :: TOLP Removed"));
  EXPECT_FALSE(family.image().exists(tolpFolder + "/Palvane.app"));
  // Removing the product also deletes its row from the manager's database, leaving the table
  // empty.
  EXPECT_TRUE(testing_support::queryNuvDatabase(testing_support::kNuvDatabasePath,
                                                "SELECT QUVCode FROM product_installation_info")
                  .empty());
  EXPECT_FALSE(family.image().exists(kDesktop));
  // The eleven stops come first; the file-synchronisation product's own stop follows.
  const std::vector<std::string> shell = testing_support::journalDetails("shell");
  ASSERT_GE(shell.size(), kDesktopStops.size());
  // Only the first eleven commands are compared because the product's own stop may add more after
  // them.
  EXPECT_EQ(std::vector<std::string>(shell.begin(), shell.begin() + 11), kDesktopStops);
}

// The file-synchronisation product lives in the databases: without their backup it stays,
// while the desktop application's own files go.
TEST(DesktopApplication, FileSynchronisationStaysWithoutBackup) {
  const std::string tolpFolder = "/Applications/Palvane";
  FamilyImage family({{"Name TOLP", "1.2", {"[INSTALLDIR]/Palvane.app"}, {}}});
  family.installFamily();
  family.image().file(tolpFolder + "/Palvane.app/x", "x");
  const testing_support::NuvProduct tolp{"TOLP", "1.2"};
  testing_support::NuvDatabaseContent content;
  content.product(tolp).meta(tolp, "Name", "Name TOLP").meta(tolp, "InstallDir", tolpFolder);
  content.write();
  { testing_support::PdbFixture pdb; }
  // Another process holds pdb.db locked for the whole clean-up: it cannot be backed up.
  testing_support::DatabaseLock writer(testing_support::kPdbDatabase, testing_support::DatabaseLock::Kind::Exclusive);

  ::testing::internal::CaptureStderr();
  krvt::RunLedger ledger;
  // The failed backup makes the clean-up return false, yet the desktop application's own files are
  // still removed.
  EXPECT_FALSE(KRVTInstaller::cleanupKVQ(ledger));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(contains(log, "ERROR: TOLP is not removed: the installer databases could not be backed up")) << log;
  EXPECT_TRUE(family.image().exists(tolpFolder + "/Palvane.app/x"));
  EXPECT_EQ(testing_support::queryNuvDatabase(testing_support::kNuvDatabasePath,
                                              "SELECT QUVCode FROM product_installation_info"),
            std::vector<std::string>{"TOLP"});
  EXPECT_FALSE(family.image().exists(kDesktop));
}

TEST(PdbBasedProducts, InstallerFilesGoOnlyWhenNoPayloadIsLeft) {
  struct Case {
    const char* name;
    bool database;
    bool payloadLeft;
    bool removed;
  };
  const Case cases[] = {
      {"payloads left", true, true, false},
      {"empty", true, false, true},
      {"no pdb.db", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FamilyImage family;
    family.installFamily();
    // The nonlsi inventory keeps every case on the partial road, so only the pdb-based part can
    // remove the installer's shared files.
    family.image().file(kInventories + "/lsi/x", "x").file(kInventories + "/other/nonlsi", "");
    if (c.database) {
      testing_support::PdbFixture pdb;
      // The fixture is destroyed at the end of this block, leaving pdb.db on the image with or
      // without one payload row.
      if (c.payloadLeft) pdb.payload(testing_support::fixtureGuid('P', 1));
    }
    krvt::RunLedger ledger;
    // The call succeeds in every case, including when there is no pdb.db.
    EXPECT_TRUE(KRVTInstaller::performCleanupForPDBbasedProducts(ledger));
    // The shared installer files and the lsi inventory go only when pdb.db exists and holds no
    // payload; a missing pdb.db keeps them, like a remaining payload.
    EXPECT_EQ(family.image().exists(kInstallerShared), !c.removed);
    EXPECT_EQ(family.image().exists(kInventories + "/lsi"), !c.removed);
    // The nonlsi inventory keeps the first road: the family stays.
    EXPECT_TRUE(family.image().exists(kInstallerWithManager));
    EXPECT_TRUE(family.image().exists(kManager));
    // pdb.db itself is never removed by this step.
    EXPECT_EQ(family.image().exists(testing_support::kPdbDatabase), c.database);
  }
}

TEST(FamilyCleanups, ManagerAndCredentials) {
  FamilyImage family;
  family.installFamily();
  krvt::RunLedger ledger;
  // Each family part removes only its own folder: after the manager's clean-up the credentials are
  // still present.
  EXPECT_TRUE(KRVTInstaller::cleanupSVM(ledger));
  EXPECT_FALSE(family.image().exists(kManager));
  EXPECT_TRUE(family.image().exists(kCredentials));
  EXPECT_TRUE(KRVTInstaller::cleanupRUZ(ledger));
  EXPECT_FALSE(family.image().exists(kCredentials));
  // The credentials' clean-up leaves the sibling VESK folder and the desktop application alone.
  EXPECT_TRUE(family.image().exists("/Users/alice/Library/Application Support/Korvo/VESK"));
  EXPECT_TRUE(family.image().exists(kDesktop));
}

}  // namespace
