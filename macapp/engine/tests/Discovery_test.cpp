// Discovery per edition group on one image that holds an installation of every kind, the
// name rule of installer folders, and what an entry does with its own files (icon, payloads,
// launching its uninstaller).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/VorniDataStore.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/engine/KRVTInstallersManager.h"
#include "macapp/support/FixedPlaces.h"
#include "macapp/support/FolderTokens.h"
#include "platform/mac/EffectiveUser.h"
#include "testing/ImageBuilder.h"
#include "testing/JournalEntries.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/macapp/MacappFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

using Kind = KRVTInstaller::Kind;
using testing_support::InstallerPayload;
using testing_support::payloadProxyXml;
using testing_support::writeOldestInstaller;

// Drives KRVTInstallersManager::residentInstallers against a fake disk image and database
// fixtures, and checks which entries each edition group prefix lists, in what order, with what
// path and kind. The fixture seats a console user and resets the effective user before and after
// each test. writeRichImage then places a desktop application, a credential store,
// oldest-generation collections, middle-generation products and newest-generation products, each
// with cases that some group must drop. Further tests cover entry reuse across calls on one
// manager, the naming of installer folders, missing or damaged databases, icons and payload
// proxies, and the ownership checks that gate launch.
const std::string kKorvo = "/Library/Application Support/Korvo";
const std::string kInstallers = kKorvo + "/Installers";
const std::string kVesk = "/Users/alice/Library/Application Support/Korvo/VESK";

// Keeps list order, so each comparison below checks both which entries are listed and the order in
// which residentInstallers returns them.
std::vector<std::string> namesOf(const std::vector<std::shared_ptr<KRVTInstaller>>& list) {
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry->name());
  return names;
}

// Each test gets a fresh image; the effective user is reset on construction and again on
// destruction, so a test that switches it cannot carry that state into the next one.
class DiscoveryTest : public ::testing::Test {
 protected:
  DiscoveryTest() {
    // The console user's uid 501 and gid 20 come back below as the owner of paths that the launch
    // and planted-proxy tests treat as user-controlled.
    image_.addUser("alice", 501, 20).setConsoleUser("alice");
    testing_support::addApplicationSupport(image_);
    macplat::resetEffectiveUser();
  }
  ~DiscoveryTest() override { macplat::resetEffectiveUser(); }

  // Every kind of installation, with the cases each group filters out.
  void writeRichImage() {
    image_.folder("/Applications/Utilities/Korvo Skyvault");
    // The manager folder is present too, yet no expected list below holds a manager entry; compare
    // ManagerOnlyWithoutTheDesktopApplication, where the desktop application folder is absent.
    image_.folder("/Applications/Utilities/Korvo Application Manager/SVM");
    // ruz.db yields the credential-store entry at the file's own path.
    image_.file(kVesk + "/ruz.db", "credentials");
    {
      testing_support::VornFixture vorn;
      vorn.payload("{P1}");
      // C1 and C2 are complete; C3 lacks setupVersion and C4 lacks productName, and neither
      // appears in any group; '..' and 'a/b' are complete but are not one folder name, so they are
      // skipped with a log line.
      const std::map<std::string, std::map<std::string, std::string>> collections = {
          {"C1", {{"setupVersion", "1.2"}, {"productName", "Old One"}}},
          {"C2", {{"setupVersion", "2.0"}, {"productName", "Old Two"}}},
          {"C3", {{"productName", "No Version"}}},
          {"C4", {{"setupVersion", "1.5"}}},
          {"..", {{"setupVersion", "1.0"}, {"productName", "Up"}}},
          {"a/b", {{"setupVersion", "2.0"}, {"productName", "Slash"}}},
      };
      // Each collection gets its own installed value, 100 for C1 up to 105 for 'a/b'.
      long installed = 100;
      for (const char* id : {"C1", "C2", "C3", "C4", "..", "a/b"}) {
        vorn.collection(id, "{P1}", installed++);
        for (const auto& [key, value] : collections.at(id)) vorn.collectionData(id, 5, key, value);
      }
    }
    // Only C1 gets an installer folder; its driver "Driver" picks the proxy named "Proxy Name",
    // which replaces the database's "Old One" in the listing. C2 has no folder and keeps "Old
    // Two".
    writeOldestInstaller(image_, kInstallers + "/C1", {{"Driver", "{A}", "Proxy Name"}, {"Other", "{B}", "Other Name"}},
                         "Driver");
    {
      testing_support::MediaFixture media;
      testing_support::PdbFixture pdb;
      // DE versions are matched as written: "6.0" lands in groups 2., 6. and 7., while "6" and
      // "6.00" appear only in 1.; "5" and a missing version (PN) land in 7. and 8.
      const std::vector<std::pair<std::string, std::string>> products = {
          {"P5", "5"},   {"P60", "6.0"}, {"P6", "6"},   {"P600", "6.00"}, {"P7", "7.0"}, {"P8", "8.0"},
          {"P9", "9.0"}, {"PN", ""},     {"PP", "9.0"}, {"PL", "9.0"},    {"PX", "9.0"}};
      for (const auto& [id, deVersion] : products) {
        media.suite(id);
        if (!deVersion.empty()) media.payloadData(id, 0, "DEVersion", deVersion);
        // PX gets no pdb payload and so no name; no group lists it.
        if (id != "PX") pdb.payload(id, "Name " + id);
        pdb.userAction(id);
      }
      // An identifier with a path separator is skipped with a log line instead of being turned
      // into an uninstaller path.
      pdb.payload("../x", "Escaping");
      pdb.userAction("../x");
      // PP and PL each get a dependency on P9 and, like PX, are absent from every expected list.
      pdb.dependency("PP", "P9", 6);
      pdb.dependency("PL", "P9", 7);
    }
    // Only X carries a Name meta; Y is listed in no group.
    const testing_support::NuvProduct x{"X", "1.2.3"}, y{"Y", "2.0"};
    testing_support::NuvDatabaseContent().product(x).meta(x, "Name", "N").product(y).write();
  }

  testing_support::ImageBuilder image_;
  krvt::RunLedger ledger_;
  // The bundle's removal list holds only N 1.2.3, the newest product's name and version.
  testing_support::MainBundleFixture bundle_{image_, testing_support::productRemovalListXml({{"N", "1.2.3", {}, {}}})};
};

TEST_F(DiscoveryTest, EveryGroupListsExactlyItsEntries) {
  writeRichImage();
  // The middle-generation entries follow the collections in "1."; PP, PL, PX and the skipped
  // '../x' are absent.
  const std::vector<std::string> middle1 = {"Name P5", "Name P60", "Name P6", "Name P600",
                                            "Name P7", "Name P8",  "Name P9", "Name PN"};
  // Group "1." order is desktop application, host-file entry, credential store, collections,
  // middle products, newest products, the same order expectedPaths checks.
  std::vector<std::string> all = {"Korvo Skyvault Desktop", "Fix Host File", "Korvo Id Credentials", "Proxy Name",
                                  "Old Two"};
  all.insert(all.end(), middle1.begin(), middle1.end());
  // Newest entries are named "name(version)", here N with 1.2.3.
  all.push_back("N(1.2.3)");
  const std::map<std::string, std::vector<std::string>> expected = {
      {"1.", all},
      {"2.", {"Korvo Skyvault Desktop", "Name P60", "Name P7", "Name P8", "Name P9", "N(1.2.3)"}},
      {"3.", {"Korvo Skyvault Desktop", "Name P9", "N(1.2.3)"}},
      {"4.", {"Korvo Skyvault Desktop", "Name P8"}},
      {"5.", {"Korvo Skyvault Desktop", "Name P7"}},
      {"6.", {"Name P60"}},
      {"7.", {"Name P5", "Name P60", "Name PN"}},
      {"8.", {"Name P5", "Name PN"}},
      {"9.", {"Old Two"}},
      {"10.", {"Proxy Name"}},
      {"11.", {"Korvo Id Credentials"}},
      {"12.", {"Fix Host File"}},
  };
  // One manager serves every group; the loop runs in map key order ("1.", "10.", "11.", "12.",
  // "2." and so on), which the expectations do not depend on.
  KRVTInstallersManager manager;
  for (const auto& [prefix, names] : expected) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(namesOf(manager.residentInstallers(ledger_, prefix)), names) << prefix;
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The meta-data error line is required exactly for groups 1. to 3., the ones whose lists
    // include the newest entry, so the other groups must not produce it.
    const bool newest = prefix == "1." || prefix == "2." || prefix == "3.";
    EXPECT_EQ(log.find("Error in fetching product meta data error = 10") != std::string::npos, newest) << prefix;
  }

  ::testing::internal::CaptureStderr();
  const auto list = manager.residentInstallers(ledger_, "1.");
  const std::string log = ::testing::internal::GetCapturedStderr();
  std::vector<std::pair<std::string, Kind>> paths;
  for (const auto& entry : list) paths.emplace_back(entry->path(), entry->kind());
  const std::vector<std::pair<std::string, Kind>> expectedPaths = {
      {"/Applications/Utilities/Korvo Skyvault/KVQ", Kind::DesktopApplication},
      {kVesk, Kind::HostFileFix},
      {kVesk + "/ruz.db", Kind::CredentialStore},
      {kInstallers + "/C1/Setup.app", Kind::Collection},
      {kInstallers + "/C2/Setup.app", Kind::Collection},
      {kKorvo + "/Uninstall/P5.app", Kind::MiddleGenerationProduct},
  };
  // std::equal reads only as many entries as expectedPaths holds, checking the first six; the last
  // entry is checked on its own, and the middle entries between them are not path-checked.
  EXPECT_TRUE(std::equal(expectedPaths.begin(), expectedPaths.end(), paths.begin()));
  // The uninstaller of a newest product joins name and version with the dots turned to
  // underscores: X and 1.2.3 give X_1_2_3.app.
  EXPECT_EQ(paths.back(), std::make_pair(kKorvo + "/Uninstall/X_1_2_3.app", Kind::NewestGenerationProduct));
  EXPECT_NE(log.find(" productSetupPath ====== " + kKorvo + "/Uninstall/X_1_2_3.app"), std::string::npos);
  // Each bad identifier must leave its own log line rather than vanish silently.
  for (const char* skipped : {"Skipping collection '..'", "Skipping collection 'a/b'", "Skipping product '../x'"}) {
    EXPECT_NE(log.find(skipped), std::string::npos) << skipped;
  }
}

TEST_F(DiscoveryTest, ManagerOnlyWithoutTheDesktopApplication) {
  // Only a plug-in Info.plist is written here, with no desktop application folder; group 4. then
  // lists a single application-manager entry at the SVM folder.
  image_.file("/Library/Internet Plug-Ins/KorvoYAVDetect.plugin/Contents/Info.plist", "<plist/>");
  KRVTInstallersManager manager;
  const auto list = manager.residentInstallers(ledger_, "4.");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->name(), "Korvo Application Manager for Mac OSX 10.6");
  EXPECT_EQ(list[0]->path(), "/Applications/Utilities/Korvo Application Manager/SVM");
  EXPECT_EQ(list[0]->kind(), Kind::ApplicationManager);
}

TEST_F(DiscoveryTest, EntriesAreKeptByPathButTheHostFileEntryIsNew) {
  writeRichImage();
  KRVTInstallersManager manager;
  ::testing::internal::CaptureStderr();
  // stderr is captured across both listings only to keep their log out of the test output; it is
  // discarded afterwards.
  const auto first = manager.residentInstallers(ledger_, "1.");
  {
    VorniSession* session = nullptr;
    ASSERT_EQ(pdbOpenSessionNoCreate(&session), kVorniOK);
    // The rename goes straight into pdb.db through the installers' session interface, between two
    // listings on the same manager.
    EXPECT_EQ(session->store->queryNR("UPDATE payloads SET productName = 'Renamed' WHERE PayloadID = 'P5'"), kVorniOK);
    ASSERT_EQ(pdbCloseSession(session), kVorniOK);
  }
  const auto second = manager.residentInstallers(ledger_, "1.");
  ::testing::internal::GetCapturedStderr();
  // Same size, and by index the same path order, so first[i] and second[i] describe one entry.
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i]->kind() == Kind::HostFileFix) {
      // The host-file entry is rebuilt on every call: a new object equal in value to the old one.
      EXPECT_NE(first[i], second[i]);
      EXPECT_EQ(*first[i], *second[i]);
    } else {
      // Every other entry is the very same shared object, kept by path.
      EXPECT_EQ(first[i], second[i]) << first[i]->path();
    }
  }
  // Index 5 is P5 (see expectedPaths); the kept entry still carries the name read before the
  // rename.
  EXPECT_EQ(second[5]->name(), "Name P5");
  // A fresh manager has nothing kept and reads the new name; P5 leads group 8.
  EXPECT_EQ(KRVTInstallersManager().residentInstallers(ledger_, "8.")[0]->name(), "Renamed");
  // Every entry shares the one parse of the bundle's removal list.
  EXPECT_EQ(first[0]->rootNode().element(), second.back()->rootNode().element());
  // The shared parse is not empty, so the equality above is not a match of two null elements.
  EXPECT_TRUE(first[0]->rootNode());
}

TEST_F(DiscoveryTest, NameRuleOfInstallerFolders) {
  // Read together, the cases give the order: the driver's proxy, else the single proxy, else the
  // default when several proxies stand; a deciding proxy without a product name, or no proxy and
  // no default, yields the bundle's own name Setup.app.
  const struct {
    const char* what;
    std::vector<InstallerPayload> payloads;
    std::optional<std::string> driver;
    std::optional<std::string> defaultName;
    std::string expected;
  } cases[] = {
      {"the driver's proxy", {{"A", "{A}", "Name A"}, {"B", "{B}", "Name B"}}, "B", "Default", "Name B"},
      {"the only proxy", {{"A", "{A}", "Name A"}}, std::nullopt, "Default", "Name A"},
      {"a driver without a proxy, one proxy", {{"A", "{A}", "Name A"}}, "Z", "Default", "Name A"},
      {"two proxies without a driver",
       {{"A", "{A}", "Name A"}, {"B", "{B}", "Name B"}},
       std::nullopt,
       "Default",
       "Default"},
      {"a proxy without a product name", {{"A", "{A}", std::nullopt}}, std::nullopt, "Default", "Setup.app"},
      {"no proxy and no default", {}, std::nullopt, std::nullopt, "Setup.app"},
  };
  // Each case gets its own folder (I1, I2 and so on), so no proxy from an earlier case is seen.
  int folder = 0;
  for (const auto& c : cases) {
    const std::string installer = kInstallers + "/I" + std::to_string(++folder);
    writeOldestInstaller(image_, installer, c.payloads, c.driver);
    EXPECT_EQ(KRVTInstaller::nameFromInstallerFolder(installer + "/Setup.app", c.defaultName), c.expected) << c.what;
  }
  // A "Setup.xml" in any case counts; one that is not XML names no driver.
  writeOldestInstaller(image_, kInstallers + "/J", {{"A", "{A}", "Name A"}, {"B", "{B}", "Name B"}}, std::nullopt);
  // Driver A picks Name A out of two proxies; without this file the two proxies would give
  // Default, as in the fourth case.
  image_.file(kInstallers + "/J/payloads/SETUP.XML", "<Setup><Driver folder=\"A\"/></Setup>");
  EXPECT_EQ(KRVTInstaller::nameFromInstallerFolder(kInstallers + "/J/Setup.app", "Default"), "Name A");
  // A truncated document names no driver, so the two proxies fall back to the default and the file
  // is logged as unreadable.
  image_.file(kInstallers + "/J/payloads/SETUP.XML", "<Setup><Driver folder=\"A\"");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(KRVTInstaller::nameFromInstallerFolder(kInstallers + "/J/Setup.app", "Default"), "Default");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Skipping the setup configuration " + kInstallers +
                                                          "/J/payloads/SETUP.XML: it cannot be read as XML"),
            std::string::npos);
  // A damaged proxy that decides gives no product name.
  writeOldestInstaller(image_, kInstallers + "/K", {{"A", "{A}", "Name A"}}, std::nullopt);
  // The result is Setup.app, not Default, as in the case of a proxy without a product name.
  image_.file(kInstallers + "/K/payloads/A/A.proxy.xml", "<PayloadInfo>");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(KRVTInstaller::nameFromInstallerFolder(kInstallers + "/K/Setup.app", "Default"), "Setup.app");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Skipping the payload proxy"), std::string::npos);
}

TEST_F(DiscoveryTest, MissingInstallerFolderKeepsTheDatabaseName) {
  {
    testing_support::VornFixture vorn;
    vorn.payload("{P1}");
    vorn.collection("C9", "{P1}");
    vorn.collectionData("C9", 5, "setupVersion", "2.0");
    vorn.collectionData("C9", 5, "productName", "From Database");
  }
  // This proxy sits directly under Installers, not in a C9 folder, and is not read; the name stays
  // the database's.
  image_.file(kInstallers + "/payloads/X/X.proxy.xml", payloadProxyXml({{"ProductName", "Not Read"}}));
  KRVTInstallersManager manager;
  EXPECT_EQ(namesOf(manager.residentInstallers(ledger_, "9.")), std::vector<std::string>{"From Database"});
}

TEST_F(DiscoveryTest, PlantedProxyBesideTheCredentialStoreChangesNothing) {
  image_.file(kVesk + "/ruz.db", "credentials");
  // The planted proxy names the desktop product and its folder is owned by the console user; group
  // 11. still lists only the credential store under its own name, so a payloads folder beside
  // ruz.db does not rename it.
  image_.file(kVesk + "/payloads/SVM/SVM.proxy.xml", payloadProxyXml({{"ProductName", "Korvo Skyvault Desktop"}}));
  image_.owner(kVesk + "/payloads", 501, 20);
  KRVTInstallersManager manager;
  const auto list = manager.residentInstallers(ledger_, "11.");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->name(), "Korvo Id Credentials");
  EXPECT_EQ(list[0]->kind(), Kind::CredentialStore);
}

TEST_F(DiscoveryTest, MissingNewestDatabaseIsLoggedAndTheRestListed) {
  // Only the desktop folder exists; no installer database is written.
  image_.folder("/Applications/Utilities/Korvo Skyvault");
  KRVTInstallersManager manager;
  ::testing::internal::CaptureStderr();
  const auto list = manager.residentInstallers(ledger_, "3.");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(namesOf(list), std::vector<std::string>{"Korvo Skyvault Desktop"});
  EXPECT_NE(log.find("Error in opening ZT database error = 22"), std::string::npos);
  // The read-only open makes the database folder, as the installers' interface does.
  EXPECT_TRUE(image_.exists(kKorvo + "/vorn"));
  EXPECT_FALSE(image_.exists(kKorvo + "/vorn/ztnuv.db"));
  // Other groups do not touch the newest generation at all.
  ::testing::internal::CaptureStderr();
  static_cast<void>(manager.residentInstallers(ledger_, "4."));  // only its log is looked at
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("ZT database"), std::string::npos);
}

TEST_F(DiscoveryTest, DamagedDatabasesAreSkippedWithALogLine) {
  image_.file(kVesk + "/ruz.db", "credentials");
  for (const char* database : {"vorn.db", "pdb.db", "Media_db.db", "ztnuv.db"}) {
    // 4096 bytes of 'x' make a non-empty file without an SQLite header, so each open fails with
    // "file is not a database".
    image_.file(kKorvo + "/vorn/" + database, std::string(4096, 'x'));
  }
  KRVTInstallersManager manager;
  ::testing::internal::CaptureStderr();
  const auto list = manager.residentInstallers(ledger_, "1.");
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Only the entries that need no installer database are listed.
  EXPECT_EQ(namesOf(list), (std::vector<std::string>{"Fix Host File", "Korvo Id Credentials"}));
  // A Media_db.db that cannot be read tells no product's edition: the middle generations'
  // listing ends there, before pdb.db.
  for (const std::string& line :
       {"ERROR: The database " + kKorvo + "/vorn/vorn.db cannot be read: file is not a database",
        "ERROR: The database " + kKorvo + "/vorn/Media_db.db cannot be read: file is not a database",
        "ERROR: The database " + kKorvo + "/vorn/ztnuv.db cannot be read: file is not a database"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("pdb.db"), std::string::npos) << log;
}

TEST_F(DiscoveryTest, FixedPlacesAreTheMakersCommonFolder) {
  // The common-folder token resolves to the same path the constant holds, and the installers
  // folder is that path plus /Installers.
  EXPECT_EQ(resolveFolderToken(kKorvoCommonToken), krvt::kKorvoCommonFolder);
  EXPECT_EQ(std::string(krvt::kInstallersFolder), std::string(krvt::kKorvoCommonFolder) + "/Installers");
}

TEST_F(DiscoveryTest, IconAndPayloadsOfAnInstaller) {
  // B is written before A, yet payloads() returns A first.
  writeOldestInstaller(image_, kInstallers + "/C1", {{"B", "{B}", "Name B"}, {"A", "{A}", "Name A"}}, std::nullopt);
  // A payload folder without a proxy file adds nothing.
  image_.folder(kInstallers + "/C1/payloads/Empty");
  const auto entry = KRVTInstaller::installerWithPath(kInstallers + "/C1/Setup.app", "Default", Kind::Collection);
  EXPECT_EQ(entry->image(), kInstallers + "/C1/Setup.app/Contents/Resources/Setup.icns");
  std::vector<std::string> proxies;
  for (const KRVTPayloadProxy& proxy : entry->payloads()) proxies.push_back(proxy.path());
  EXPECT_EQ(proxies, (std::vector<std::string>{kInstallers + "/C1/payloads/A/A.proxy.xml",
                                               kInstallers + "/C1/payloads/B/B.proxy.xml"}));
  // An entry whose bundle does not exist has no icon and no payloads, and this is no failure.
  const auto missing = KRVTInstaller::installerWithPathAndName(kKorvo + "/Uninstall/P.app", "P", Kind::Unclassified);
  EXPECT_EQ(missing->image(), std::nullopt);
  EXPECT_TRUE(missing->payloads().empty());
}

TEST_F(DiscoveryTest, LaunchStartsOnlyABundleNobodyButRootCanChange) {
  // Writes Uninstall.app, with a 0755 executable named in its Info.plist, beside Setup.app and
  // returns the entry for Setup.app; launch opens the sibling Uninstall.app, as the journal check
  // at the end shows.
  const auto uninstallerOf = [&](const std::string& folder) {
    image_.file(folder + "/Uninstall.app/Contents/Info.plist",
                testing_support::infoPlistXml({{"CFBundleExecutable", "Uninstall"}}));
    image_.file(folder + "/Uninstall.app/Contents/MacOS/Uninstall", "binary", 0755);
    return KRVTInstaller::installerWithPathAndName(folder + "/Setup.app", "E", Kind::Collection);
  };
  EXPECT_TRUE(uninstallerOf(kInstallers + "/Good")->launch());
  // Administrators may write the folders on the way, as they may write "/Applications".
  const auto adminWritable = uninstallerOf(kInstallers + "/Admin");
  // The checks run at launch, not at creation, so modes and owners changed after the entry exists
  // still count.
  image_.folder(kInstallers + "/Admin", 0775);
  image_.owner(kInstallers + "/Admin", 0, 80);
  EXPECT_TRUE(adminWritable->launch());

  const auto planted = uninstallerOf(kInstallers + "/Planted");
  // Executable owned by the console user: rejected as not owned by root.
  image_.owner(kInstallers + "/Planted/Uninstall.app/Contents/MacOS/Uninstall", 501, 20);
  const auto groupWritable = uninstallerOf(kInstallers + "/Shared");
  // Root-owned but writable by group 20, the console user's group: rejected as writable by other
  // users.
  image_.folder(kInstallers + "/Shared", 0775);
  image_.owner(kInstallers + "/Shared", 0, 20);
  // The user's own folder, owned by uid 501, is a path that user can change.
  const auto userFolder = uninstallerOf(kVesk);
  image_.owner(kVesk, 501, 20);
  image_.file(kVesk + "/ruz.db", "credentials");
  // A Setup.app with no Uninstall.app beside it; launch returns false.
  image_.folder(kInstallers + "/NoBundle/Setup.app");

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(planted->launch());
  EXPECT_FALSE(groupWritable->launch());
  EXPECT_FALSE(userFolder->launch());
  EXPECT_FALSE(
      KRVTInstaller::installerWithPathAndName(kInstallers + "/NoBundle/Setup.app", "E", Kind::Collection)->launch());
  // With the folder owned by root and Uninstall.app removed, only the path itself is left to open,
  // and for a database file that is refused.
  image_.owner(kVesk, 0, 0);
  std::filesystem::remove_all(image_.host(kVesk + "/Uninstall.app"));
  // Without an uninstaller the path itself would be opened: a database file never is.
  EXPECT_FALSE(KRVTInstaller::installerWithPathAndName(kVesk + "/ruz.db", "R", Kind::CredentialStore)->launch());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("is not owned by root"), std::string::npos);
  EXPECT_NE(log.find("is writable by other users"), std::string::npos);
  EXPECT_NE(log.find("Not launching " + kVesk + "/ruz.db: it is not an application"), std::string::npos);
  // Only the two accepted launches reach the journal, in launch order.
  EXPECT_EQ(testing_support::journalDetails("launch"), (std::vector<std::string>{kInstallers + "/Good/Uninstall.app", kInstallers + "/Admin/Uninstall.app"}));
}

}  // namespace
