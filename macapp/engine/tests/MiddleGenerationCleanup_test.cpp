// The middle generations' engine on a machine image: two suite products that share a payload,
// with a language pack, a patch and upgrade chains, and the edge cases of its reference counts,
// install folders, inventories and failed orders.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/VorniDataStore.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/RunLedger.h"
#include "platform/mac/EffectiveUser.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/macapp/MacappFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

using testing_support::fixtureGuid;
using testing_support::ListedProduct;
using testing_support::MediaFixture;
using testing_support::PdbFixture;

constexpr int kUpgrades = 1;
constexpr int kRequired = 3;
constexpr int kCritical = 4;
constexpr int kRecommended = 5;
constexpr int kLoadPatch = 6;
constexpr int kLoadLangPack = 7;

const std::string kKorvo = "/Library/Application Support/Korvo";
const std::string kInventories = kKorvo + "/YAVUpdaterInventory/1.0";
const std::string kUninstall = kKorvo + "/Uninstall";

// Every file and link of the image (its state folder aside), as machine paths.
std::set<std::string> filesOf(const testing_support::ImageBuilder& image) {
  std::set<std::string> files;
  const std::filesystem::path root(image.root());
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    const std::string relative = std::filesystem::relative(it->path(), root).string();
    if (relative == ".machine" || relative == "etc" || relative == "tmp") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_directory() || it->is_symlink()) files.insert("/" + relative);
  }
  return files;
}

// The rows a query gives on a new payload session, each row's cells joined with "|".
template <std::size_t N>
std::set<std::string> pdbRows(const char (&query)[N], int columns) {
  VorniSession* session = nullptr;
  EXPECT_EQ(pdbOpenSessionNoCreate(&session), kVorniOK);
  std::set<std::string> rows;
  if (session == nullptr) return rows;
  char** cells = nullptr;
  const int status = session->store->queryList(&cells, query);
  EXPECT_TRUE(status == kVorniOK || status == kVorniNotFound) << query << ": status " << status;
  std::string row;
  int column = 0;
  for (char** cell = cells; cell != nullptr && *cell != nullptr; ++cell) {
    row += (column == 0 ? "" : "|") + std::string(*cell);
    if (++column == columns) {
      rows.insert(row);
      row.clear();
      column = 0;
    }
  }
  EXPECT_EQ(pdbCloseSession(session), kVorniOK);
  return rows;
}

class MiddleGenerationCleanupTest : public ::testing::Test {
 protected:
  MiddleGenerationCleanupTest() {
    image_.addUser("alice", 501, 20).setConsoleUser("alice");
    testing_support::addApplicationSupport(image_);
    macplat::resetEffectiveUser();
  }
  ~MiddleGenerationCleanupTest() override { macplat::resetEffectiveUser(); }

  // Runs the engine for `productID` with `products` as the removal list, in a run of its own
  // or in `ledger`'s; returns the log.
  std::string cleanup(const std::string& productID, const std::vector<ListedProduct>& products,
                      krvt::RunLedger* ledger = nullptr) {
    const krvt::XmlRootNode list = krvt::XmlRootNode::parse(testing_support::productRemovalListXml(products));
    krvt::RunLedger ownLedger;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(KRVTInstaller::cleanupLS5(ledger != nullptr ? *ledger : ownLedger, productID, list));
    return ::testing::internal::GetCapturedStderr();
  }

  // A suite `product` of one `payload`, installed with its listed folder in
  // "/Applications/Tessera"; when `withoutDependencies`, pdb.db has a `dependencies` table
  // without its columns, so that every read of it fails ("no such column").
  void writeOnePayloadSuite(const std::string& product, const std::string& payload, bool withoutDependencies) {
    MediaFixture media;
    media.suite(product);
    media.payload(payload);
    media.suitePayload(product, payload);
    PdbFixture pdb;
    pdb.payload(product);
    pdb.payload(payload, "Korvo Tessera LS6");
    pdb.payloadData(payload, 0, "INSTALLDIR", "/Applications/Tessera");
    pdb.userAction(product);
    if (withoutDependencies) {
      pdb.exec("DROP TABLE dependencies");
      pdb.exec("CREATE TABLE dependencies (note TEXT)");
    }
    image_.file("/Applications/Tessera/Tessera.app/x", "x");
  }

  const std::vector<ListedProduct> tesseraList_{{"Korvo Tessera LS6", "1.0", {"[INSTALLDIR]/Tessera.app"}, {}}};
  testing_support::ImageBuilder image_;
};

TEST_F(MiddleGenerationCleanupTest, RemovesOneProductAndLeavesExactlyTheOther) {
  const std::string productA = fixtureGuid('P', 1), productB = fixtureGuid('P', 2);
  const std::string main = fixtureGuid('A', 1), lang = fixtureGuid('A', 2), patch = fixtureGuid('A', 3),
                    library = fixtureGuid('A', 4), mainOld = fixtureGuid('A', 5), mainOlder = fixtureGuid('A', 6);
  const std::string sharedOld = fixtureGuid('S', 1), sharedNew = fixtureGuid('S', 2);
  const std::string otherMain = fixtureGuid('B', 1), otherLang = fixtureGuid('B', 2);
  const std::string quillmark = "/Applications/Korvo Quillmark LS5", lumenpress = "/Applications/Korvo Lumenpress LS5";
  {
    MediaFixture media;
    media.suite(productA, "Korvo Quillmark LS5");
    media.suite(productB, "Korvo Lumenpress LS5");
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {main, "QuillmarkLS5"}, {lang, "QuillmarkLS5_de_DE"}, {library, "QuillmarkLibrary"},
             {sharedOld, "ColourEngine"}, {otherMain, "LumenpressLS5"}, {otherLang, "LumenpressLS5_de_DE"}}) {
      media.payload(id, name);
    }
    for (const std::string& id : {main, lang, library, sharedOld}) media.suitePayload(productA, id);
    for (const std::string& id : {otherMain, otherLang, sharedOld}) media.suitePayload(productB, id);
    media.payloadData(main, 0, "ChannelID", "QuillmarkLS5");
    media.payloadData(lang, 0, "ChannelID", "QuillmarkLS5-de_DE");
    // The media database holds the shared payload's upgraded ID too, with its channel.
    media.payload(sharedNew, "ColourEngine");
    media.payloadData(sharedNew, 0, "ChannelID", "ColourEngine5");
    media.payloadData(otherMain, 0, "ChannelID", "LumenpressLS5");

    PdbFixture pdb;
    pdb.payload(productA, "Korvo Quillmark LS5 Suite");
    pdb.payload(productB, "Korvo Lumenpress LS5 Suite");
    pdb.payload(main, "Korvo Quillmark LS5");
    pdb.payload(lang, "Korvo Quillmark LS5 Language Pack de_DE");
    pdb.payload(patch, "Korvo Quillmark LS5 Update 1");
    pdb.payload(library, "Korvo Quillmark Library LS5");
    pdb.payload(mainOld, "Korvo Quillmark LS5 Beta", 0);
    pdb.payload(sharedNew, "Korvo Shared Colour Engine LS5");
    pdb.payload(otherMain, "Korvo Lumenpress LS5");
    pdb.payload(otherLang, "Korvo Lumenpress LS5 Language Pack de_DE");
    for (const std::string& id : {main, lang, patch}) pdb.payloadData(id, 0, "INSTALLDIR", quillmark);
    pdb.payloadData(library, 5, "INSTALLDIR", quillmark);
    pdb.payloadData(sharedNew, 0, "INSTALLDIR", kKorvo);
    for (const std::string& id : {otherMain, otherLang}) pdb.payloadData(id, 0, "INSTALLDIR", lumenpress);
    pdb.dependency(main, sharedOld, kRequired);
    pdb.dependency(main, library, kRecommended);
    pdb.dependency(main, mainOld, kUpgrades);
    pdb.dependency(lang, main, kLoadLangPack);
    pdb.dependency(patch, main, kLoadPatch);
    // The other product took the shared payload before and after its upgrade.
    pdb.dependency(otherMain, sharedOld, kCritical);
    pdb.dependency(otherMain, sharedNew, kRecommended);
    pdb.dependency(otherLang, otherMain, kLoadLangPack);
    pdb.upgrade(mainOlder, mainOld);
    pdb.upgrade(mainOld, main);
    pdb.upgrade(sharedOld, sharedNew);
    pdb.userAction(productA);
    pdb.userAction(patch);
    pdb.userAction(productB);
  }
  const std::vector<std::string> productAFiles{
      quillmark + "/Korvo Quillmark LS5.app/Contents/MacOS/Quillmark",
      quillmark + "/Korvo Quillmark LS5.app/Contents/Info.plist",
      quillmark + "/Plug-ins/Filters.plugin",
      quillmark + "/Locales/de_DE/Localizable.strings",
      quillmark + "/Korvo/KorvoPatchFiles/" + patch + "/Quillmark",
      kKorvo + "/Quillmark/5.0/Settings.plist",
      kKorvo + "/QuillmarkLibrary/5.0/library.dylib",
      "/Users/alice/Library/Application Support/Korvo/Quillmark/5.0/Workspace",
      "/Users/alice/Library/Preferences/com.korvo.quillmark.LS5.plist",
      kInventories + "/QuillmarkLS5/inventory.xml",
      kInventories + "/QuillmarkLS5-de_DE/inventory.xml",
      kUninstall + "/" + main + ".db",
      kUninstall + "/" + main + ".app/Contents/MacOS/Uninstall",
      kUninstall + "/" + lang + ".db",
      kUninstall + "/" + patch + ".data/state",
      kUninstall + "/" + library + ".db",
  };
  for (const std::string& file : productAFiles) image_.file(file, "A");
  for (const std::string& file :
       {lumenpress + "/Korvo Lumenpress LS5.app/Contents/MacOS/Lumenpress", kKorvo + "/Lumenpress/7.0/Settings.plist",
        kKorvo + "/Colour Engine/5.0/engine.dylib", kInventories + "/LumenpressLS5/inventory.xml",
        kInventories + "/ColourEngine5/inventory.xml", kUninstall + "/" + otherMain + ".app/Contents/MacOS/Uninstall",
        kUninstall + "/" + sharedNew + ".db", kKorvo + "/Setup Engine/engine.dylib",
        quillmark + "/Korvo/KorvoPatchFiles/" + fixtureGuid('T', 9) + "/keep"}) {
    image_.file(file, "B");
  }
  const std::vector<ListedProduct> products{
      {"Korvo Quillmark LS5",
       "1.0",
       {"[INSTALLDIR]/Korvo Quillmark LS5.app", "[INSTALLDIR]/Plug-ins", "[KorvoCommon]/Quillmark/5.0",
        "[UserCommon]/Korvo/Quillmark/5.0"},
       {"[UserPreferences]/com.korvo.quillmark.LS5.plist"}},
      {"Korvo Quillmark LS5 Language Pack de_DE", "1.0", {"[INSTALLDIR]/Locales/de_DE"}, {}},
      {"Korvo Quillmark LS5 Update 1", "1.0", {}, {"[INSTALLDIR]/Korvo Quillmark LS5.app/Contents/MacOS/Quillmark"}},
      {"Korvo Quillmark Library LS5", "1.0", {"[KorvoCommon]/QuillmarkLibrary/5.0"}, {}},
      {"Korvo Shared Colour Engine LS5", "1.0", {"[KorvoCommon]/Colour Engine/5.0"}, {}},
      {"Korvo Lumenpress LS5", "1.0", {"[INSTALLDIR]/Korvo Lumenpress LS5.app", "[KorvoCommon]/Lumenpress/7.0"}, {}},
      {"LSInstaller", "LS5_LS6_EXCLUDING_YAV", {"[KorvoCommon]/Setup Engine", "[INSTALLDIR]/Setup"}, {}},
  };
  testing_support::MainBundleFixture bundle(image_, testing_support::productRemovalListXml(products));
  std::set<std::string> expectedFiles = filesOf(image_);
  for (const std::string& file : productAFiles) expectedFiles.erase(file);

  const std::string log = cleanup(productA, products);

  EXPECT_NE(log.find("Remove payloadID : " + main + " refcount = 0"), std::string::npos) << log;
  EXPECT_NE(log.find("Remove payloadID : " + lang), std::string::npos);
  EXPECT_NE(log.find("Remove payloadID : " + patch), std::string::npos);
  EXPECT_NE(log.find("Remove payloadID : " + library), std::string::npos);
  // Two references of the other product, one on each ID of the shared payload's upgrade
  // chain: the sum decides, the line shows the count of the second ID.
  EXPECT_NE(log.find("Skip payloadID : " + sharedNew + " refcount = 1"), std::string::npos);
  EXPECT_NE(log.find(main + " QuillmarkLS5\tRefKorvoCode QuillmarkLS5"), std::string::npos);
  EXPECT_NE(log.find("Removed patch files backup at: " + quillmark + "/Korvo/KorvoPatchFiles/" + patch),
            std::string::npos);
  EXPECT_NE(log.find("Done"), std::string::npos);

  // The installer's pseudo product removes its leaves but those under "[INSTALLDIR]".
  ::testing::internal::CaptureStderr();
  krvt::RunLedger ledger;
  EXPECT_TRUE(KRVTInstaller::removeInstallerRelatedFiles(ledger, "LSInstaller", "LS5_LS6_EXCLUDING_YAV"));
  const std::string installerLog = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(installerLog.find("NULL/Setup, no such file or directory."), std::string::npos);
  expectedFiles.erase(kKorvo + "/Setup Engine/engine.dylib");
  EXPECT_EQ(filesOf(image_), expectedFiles);

  EXPECT_EQ(pdbRows("SELECT PayloadID FROM payloads", 1),
            (std::set<std::string>{otherMain, otherLang, productB, sharedNew}));
  EXPECT_EQ(pdbRows("SELECT PayloadID, PayloadIDb, type FROM dependencies", 3),
            (std::set<std::string>{otherMain + "|" + sharedOld + "|4", otherMain + "|" + sharedNew + "|5",
                                      otherLang + "|" + otherMain + "|7"}));
  EXPECT_EQ(pdbRows("SELECT payloadIDOriginal, payloadIDUpgraded FROM upgraded_payloads", 2),
            (std::set<std::string>{sharedOld + "|" + sharedNew}));
  EXPECT_EQ(pdbRows("SELECT product_id FROM user_actions", 1), (std::set<std::string>{productB}));
  EXPECT_EQ(pdbRows("SELECT PayloadID FROM payload_data", 1),
            (std::set<std::string>{otherMain, otherLang, sharedNew}));
}

// A language pack is counted by its base: while another product requires the base, both stay.
TEST_F(MiddleGenerationCleanupTest, LanguagePackOfARequiredBaseIsSkippedWithTheBasesCount) {
  const std::string product = fixtureGuid('P', 1), base = fixtureGuid('A', 1), lang = fixtureGuid('A', 2),
                    other = fixtureGuid('B', 1);
  {
    MediaFixture media;
    media.suite(product);
    media.payload(base);
    media.payload(lang);
    media.suitePayload(product, base);
    media.suitePayload(product, lang);
    PdbFixture pdb;
    for (const std::string& id : {product, base, lang, other}) pdb.payload(id, "Korvo Tessera LS6");
    pdb.payloadData(lang, 0, "INSTALLDIR", "/Applications/Tessera");
    pdb.dependency(lang, base, kLoadLangPack);
    pdb.dependency(other, base, kRequired);
  }
  image_.file("/Applications/Tessera/Locales/de", "x");
  const std::string log = cleanup(product, {{"Korvo Tessera LS6", "1.0", {"[INSTALLDIR]/Locales"}, {}}});
  EXPECT_NE(log.find("Skip payloadID : " + lang + " refcount = 1"), std::string::npos) << log;
  EXPECT_NE(log.find("Skip payloadID : " + base + " refcount = 1"), std::string::npos);
  EXPECT_TRUE(image_.exists("/Applications/Tessera/Locales/de"));
  EXPECT_EQ(pdbRows("SELECT PayloadID FROM payloads", 1),
            (std::set<std::string>{base, lang, other}));
}

// Values a damaged installation leaves: an empty inventory channel, an empty install folder,
// an ID that is no file name, NULL texts, no install folder at all. Each payload's own entries
// go at most; nothing else.
TEST_F(MiddleGenerationCleanupTest, BadValuesFromTheDatabasesRemoveNothingElse) {
  const std::string product = fixtureGuid('P', 1), emptyChannel = fixtureGuid('A', 1),
                    emptyFolder = fixtureGuid('A', 2), badId = "../../../../../Users",
                    nullTexts = fixtureGuid('A', 3), noFolder = fixtureGuid('A', 4);
  {
    MediaFixture media;
    media.suite(product);
    for (const std::string& id : {emptyChannel, emptyFolder, badId, nullTexts, noFolder}) {
      media.payload(id);
      media.suitePayload(product, id);
    }
    media.payloadData(emptyChannel, 0, "ChannelID", "");
    media.payloadData(emptyFolder, 0, "ChannelID", "..");
    PdbFixture pdb;
    for (const std::string& id : {product, emptyChannel, emptyFolder, badId, noFolder}) {
      pdb.payload(id, "Korvo Tessera LS6");
    }
    pdb.payloadWithoutTexts(nullTexts);
    pdb.payloadData(emptyChannel, 0, "INSTALLDIR", "/Applications/Tessera");
    pdb.payloadData(emptyFolder, 0, "INSTALLDIR", "");
    pdb.payloadData(badId, 0, "INSTALLDIR", "/Applications/Tessera");
    pdb.payloadData(nullTexts, 0, "INSTALLDIR", "/Applications/Tessera");
  }
  image_.file(kInventories + "/Other/inventory.xml", "keep")
      .file("/Applications/Tessera/Tessera.app/x", "x")
      .file("/Library/Application Support/Korvo/Tessera/keep", "keep");
  const std::string log = cleanup(product, {{"Korvo Tessera LS6",
                                             "1.0",
                                             {"[INSTALLDIR]/Tessera.app", "[KorvoCommon]/Tessera"},
                                             {}}});
  EXPECT_TRUE(image_.exists(kInventories + "/Other/inventory.xml"));
  EXPECT_NE(log.find("ERROR: Not removing updater inventory '' of " + emptyChannel), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: Failed to remove product content for : " + emptyFolder), std::string::npos);
  EXPECT_NE(log.find("ERROR: Not deleting uninstall files of '" + badId + "'"), std::string::npos);
  EXPECT_NE(log.find("ERROR: Failed to remove product content for : " + nullTexts), std::string::npos);
  EXPECT_NE(log.find("ERROR: Failed to get installdir"), std::string::npos);
  EXPECT_TRUE(image_.exists("/Users/alice"));
  // The payload with a usable install folder loses its listed content; the rows of all go.
  EXPECT_FALSE(image_.exists("/Applications/Tessera/Tessera.app"));
  EXPECT_TRUE(pdbRows("SELECT PayloadID FROM payloads", 1).empty());
}

TEST_F(MiddleGenerationCleanupTest, ProductWithoutSuitePayloadsLosesOnlyItsOwnRows) {
  const std::string product = fixtureGuid('P', 1), other = fixtureGuid('P', 2);
  {
    MediaFixture media;
    media.suite(product);
    PdbFixture pdb;
    pdb.payload(product);
    pdb.payload(other);
    pdb.userAction(product);
    pdb.userAction(other);
  }
  const std::string log = cleanup(product, {});
  EXPECT_NE(log.find("Done"), std::string::npos);
  EXPECT_EQ(pdbRows("SELECT PayloadID FROM payloads", 1), (std::set<std::string>{other}));
  EXPECT_EQ(pdbRows("SELECT product_id FROM user_actions", 1), (std::set<std::string>{other}));
}

// A payload that the removal list does not name keeps quiet about it: its description line is
// followed by the uninstall files' line.
TEST_F(MiddleGenerationCleanupTest, PayloadWithoutAListEntryAddsNoLine) {
  const std::string product = fixtureGuid('P', 1), payload = fixtureGuid('A', 1);
  writeOnePayloadSuite(product, payload, false);
  const std::string log = cleanup(product, {{"Korvo Other LS6", "1.0", {"[INSTALLDIR]"}, {}}});
  const std::size_t described = log.find("KorvoCode : " + payload + " => Korvo Tessera LS6");
  ASSERT_NE(described, std::string::npos) << log;
  const std::size_t nextLine = log.find('\n', described) + 1;
  const std::string next = log.substr(nextLine, log.find('\n', nextLine) - nextLine);
  EXPECT_NE(next.find("Deleting uninstall app, uninstall db & custom action."), std::string::npos) << log;
  EXPECT_TRUE(image_.exists("/Applications/Tessera/Tessera.app/x"));
}

// An order that cannot be read whole is no empty product: nothing of the product may go, also
// when both databases open.
TEST_F(MiddleGenerationCleanupTest, OrderThatCannotBeComputedRemovesNothing) {
  const std::string product = fixtureGuid('P', 1), payload = fixtureGuid('A', 1);
  writeOnePayloadSuite(product, payload, true);
  const std::string log = cleanup(product, tesseraList_);
  EXPECT_NE(log.find("ERROR: Failed to compute the uninstall order of " + product), std::string::npos) << log;
  EXPECT_EQ(log.find("Done"), std::string::npos);
  // The order is one of the middle generations' facts: within a run, their installer files stay.
  krvt::RunLedger ledger;
  static_cast<void>(cleanup(product, tesseraList_, &ledger));
  EXPECT_FALSE(ledger.settled(krvt::FactSource::UninstallOrder));
  EXPECT_TRUE(ledger.unsettledFacts({krvt::Generation::Middle}).has_value());
  EXPECT_TRUE(image_.exists("/Applications/Tessera/Tessera.app/x"));
  EXPECT_EQ(pdbRows("SELECT PayloadID FROM payloads", 1), (std::set<std::string>{product, payload}));
  EXPECT_EQ(pdbRows("SELECT product_id FROM user_actions", 1), (std::set<std::string>{product}));
}

// A read of Media_db.db that fails while the order is computed fails the order also without
// pdb.db: what the middle generations hold is then unknown to the run.
TEST_F(MiddleGenerationCleanupTest, OrderThatFailsWithoutPdbIsNoted) {
  const std::string product = fixtureGuid('P', 1);
  {
    MediaFixture media;
    media.suite(product);
    media.exec("DROP TABLE SuitePayloads");
    media.exec("CREATE TABLE SuitePayloads (note TEXT)");
  }
  krvt::RunLedger ledger;
  const std::string log = cleanup(product, {}, &ledger);
  EXPECT_NE(log.find("ERROR: Failed to compute the uninstall order of " + product), std::string::npos) << log;
  EXPECT_FALSE(ledger.settled(krvt::FactSource::UninstallOrder));
}

// A record removal that pdb.db refuses (a trigger that aborts, fails or ignores it), on any table the
// product's removal deletes from, keeps the whole product: its rows as they were, its listed
// files and its payload's uninstaller, with no "Done"; and the middle generations' facts are
// unsettled for the rest of the run, so that their installer files stay.
TEST_F(MiddleGenerationCleanupTest, ARefusedRecordRemovalKeepsTheWholeProduct) {
  const std::string product = fixtureGuid('P', 1), payload = fixtureGuid('A', 1), library = fixtureGuid('L', 1);
  const std::string uninstaller = kUninstall + "/" + payload + ".app/x";
  for (const char* refusal : {"CREATE TRIGGER kept BEFORE DELETE ON user_actions BEGIN SELECT RAISE(ABORT, 'no'); END",
                              "CREATE TRIGGER kept BEFORE DELETE ON payloads BEGIN SELECT RAISE(FAIL, 'no'); END",
                              "CREATE TRIGGER kept BEFORE DELETE ON user_actions BEGIN SELECT RAISE(IGNORE); END",
                              "CREATE TRIGGER kept BEFORE DELETE ON dependencies BEGIN SELECT RAISE(ABORT, 'no'); END"}) {
    SCOPED_TRACE(refusal);
    std::filesystem::remove(image_.host(testing_support::kPdbDatabase));
    std::filesystem::remove(image_.host(testing_support::kMediaDatabase));
    writeOnePayloadSuite(product, payload, false);
    testing_support::executeOnNuvDatabase(
        testing_support::kPdbDatabase,
        {"INSERT INTO dependencies (PayloadID, PayloadIDb, type) VALUES ('" + payload + "', '" + library + "', 3)",
         refusal});
    image_.file(uninstaller, "x");
    krvt::RunLedger ledger;
    const std::string log = cleanup(product, tesseraList_, &ledger);
    EXPECT_EQ(log.find("Done"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: The database " + std::string(testing_support::kPdbDatabase) + " cannot be changed"),
              std::string::npos)
        << log;
    EXPECT_TRUE(image_.exists("/Applications/Tessera/Tessera.app/x"));
    EXPECT_TRUE(image_.exists(uninstaller));
    EXPECT_EQ(pdbRows("SELECT PayloadID FROM payloads", 1), (std::set<std::string>{product, payload}));
    EXPECT_EQ(pdbRows("SELECT product_id FROM user_actions", 1), (std::set<std::string>{product}));
    EXPECT_EQ(pdbRows("SELECT PayloadIDb FROM dependencies", 1), (std::set<std::string>{library}));
    EXPECT_EQ(ledger.unsettledFacts({krvt::Generation::Middle}), std::optional<std::string>("pdb.db could not be changed"));
  }
}

// A part that fails without an ERROR line of its own fails the product all the same: without a
// removal list ("Error in Product XML") its files stay, and it is not done.
TEST_F(MiddleGenerationCleanupTest, WithoutARemovalListTheProductIsNotDone) {
  const std::string product = fixtureGuid('P', 1), payload = fixtureGuid('A', 1);
  writeOnePayloadSuite(product, payload, false);
  krvt::RunLedger ledger;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(KRVTInstaller::cleanupLS5(ledger, product, krvt::XmlRootNode()));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Error in Product XML"), std::string::npos) << log;
  EXPECT_EQ(log.find("Done"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: " + product + " is not completely removed"), std::string::npos) << log;
  EXPECT_TRUE(image_.exists("/Applications/Tessera/Tessera.app/x"));
}

// Without one of the two databases, or with a damaged one, nothing is removed, and the log
// says which one cannot be opened.
TEST_F(MiddleGenerationCleanupTest, WithoutEitherDatabaseNothingIsRemoved) {
  const std::string product = fixtureGuid('P', 1), payload = fixtureGuid('A', 1);
  writeOnePayloadSuite(product, payload, false);
  const std::string media = image_.host(testing_support::kMediaDatabase);
  const std::string payloads = image_.host(testing_support::kPdbDatabase);
  const struct {
    std::string moved;        // a database taken away for the run ("" for none)
    const char* damaged;      // a database overwritten with junk (nullptr for none)
    const char* line;
  } cases[] = {
      {payloads, nullptr, "Failed to open PDB\n"},
      {media, nullptr, "Failed to open Media DB"},
      {"", testing_support::kMediaDatabase, "cannot be read: file is not a database"},
  };
  for (const auto& c : cases) {
    if (!c.moved.empty()) std::filesystem::rename(c.moved, c.moved + ".away");
    if (c.damaged != nullptr) image_.file(c.damaged, std::string(4096, 'x'));
    const std::string log = cleanup(product, tesseraList_);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(log.find("Done"), std::string::npos);
    if (!c.moved.empty()) std::filesystem::rename(c.moved + ".away", c.moved);
    EXPECT_TRUE(image_.exists("/Applications/Tessera/Tessera.app/x"));
    EXPECT_EQ(pdbRows("SELECT PayloadID FROM payloads", 1), (std::set<std::string>{product, payload}));
  }
}

// The payload operations that no flow calls, on one small database.
TEST_F(MiddleGenerationCleanupTest, PayloadOperationsOfAnEntry) {
  const std::string product = fixtureGuid('P', 1), installed = fixtureGuid('A', 1), required = fixtureGuid('A', 2),
                    dependant = fixtureGuid('B', 1), replaced = fixtureGuid('A', 3), gone = fixtureGuid('A', 4);
  {
    PdbFixture pdb;
    pdb.payload(installed, "Korvo Tessera LS6");
    pdb.payload(required, "Korvo Tessera Fonts LS6");
    pdb.payload(dependant, "Korvo Lumenpress LS6");
    pdb.payload(replaced, "Korvo Tessera LS6 Beta", 0);
    pdb.payload(gone, "Korvo Tessera LS6 Trial", 0);
    pdb.payloadData(installed, 0, "INSTALLDIR", "/Applications/Tessera");
    pdb.payloadData(required, 0, "INSTALLDIR", "/Applications/Tessera");
    pdb.dependency(dependant, required, kRequired);
    pdb.upgrade(replaced, installed);
    pdb.userAction(gone);
  }
  image_.file("/Applications/Tessera/Tessera.app/x", "x").file("/Applications/Tessera/Fonts/f", "keep");
  const KRVTInstaller entry(
      "/Library/Application Support/Korvo/Uninstall/" + product + ".app", "Korvo Tessera LS6",
      krvt::XmlRootNode::parse(testing_support::productRemovalListXml(
          {{"Korvo Tessera LS6", "1.0", {"[INSTALLDIR]/Tessera.app"}, {}},
           {"Korvo Tessera Fonts LS6", "1.0", {"[INSTALLDIR]/Fonts"}, {}}})));
  VorniSession* session = nullptr;
  ASSERT_EQ(pdbOpenSessionNoCreate(&session), kVorniOK);
  EXPECT_TRUE(entry.fileManagerShouldProceedAfterError("any error"));
  EXPECT_TRUE(entry.isPayloadInstalled(installed, session));
  EXPECT_FALSE(entry.isPayloadInstalled(replaced, session));
  ::testing::internal::CaptureStderr();
  // Not installed, but upgraded into an installed payload: that one is removed.
  krvt::RunLedger ledger;
  EXPECT_TRUE(entry.removePayload(ledger, replaced, session, product, false));
  // Still required by another payload: the operation keeps it, and so are its files kept.
  EXPECT_TRUE(entry.removePayload(ledger, required, session, product, false));
  entry.removePayloadFromDB(gone, session);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(pdbCloseSession(session), kVorniOK);
  EXPECT_NE(log.find("Payload: " + replaced + " is not installed and has an effective ZC : " + installed),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Successfully removed PayloadID : " + gone), std::string::npos);
  EXPECT_FALSE(image_.exists("/Applications/Tessera/Tessera.app"));
  EXPECT_TRUE(image_.exists("/Applications/Tessera/Fonts/f"));
  EXPECT_EQ(pdbRows("SELECT PayloadID FROM payloads", 1),
            (std::set<std::string>{required, dependant}));
  EXPECT_TRUE(pdbRows("SELECT product_id FROM user_actions", 1).empty());
}

}  // namespace
