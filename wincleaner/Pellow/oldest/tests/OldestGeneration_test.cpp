/*
 * Tests of the oldest generation's listing, removal, schema upgrade and suite naming, run against
 * a vorn.db built by VornFixture, a product removal list written beside the program, files in the
 * test image and Windows Installer products registered in the 32-bit view. Each test builds its
 * database inside its own block, so the fixture object is gone before openVorn opens the file the
 * way the program does. It then calls the function under test and checks what stays and what goes:
 * image files, rows read through a separate connection, the codes Morrel was started with,
 * Uninstall keys, registrations and whole log entries.
 */
#include "wincleaner/Pellow/oldest/OldestGeneration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/Installer.h"
#include "platform/win/Text.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow {
namespace {

using namespace pellow_testing;
using testing_support::exportRegText;
using testing_support::importRegText;
using testing_support::VornFixture;

// The one path that both openVorn and column open, so the rows a test reads back are the ones the
// code under test wrote.
const std::string kVornPath = std::string(kVornFolder) + "\\vorn.db";
const std::string kKorvoCommon = std::string(kCommonFiles) + "\\Korvo";
// Session folders are kInstallers\<sessionID>. The tests check these appear and vanish beside a
// file such as keep.txt that must stay.
const std::string kInstallers = kKorvoCommon + "\\Installers";
// writeList creates each product's file here, as name\name.dll, the same path its list entry gives
// below [KorvoProgramFiles]. The removal checks rely on the two naming the same file.
const std::string kProductFolder = std::string(kProgramFiles) + "\\Korvo";
// What a 32-bit program sees as HKLM\SOFTWARE\...\Uninstall on a 64-bit machine.
const std::string kUninstall = "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The tests call it again with the same arguments to name the same id, e.g. guid('P', 20) both in
// the fixture and in the expected list.
std::string guid(char kind, long number) { return testing_support::fixtureGuid(kind, number); }

class OldestGenerationTest : public PellowFixture {
 protected:
  void SetUp() override {
    // Morrel.exe is put in place first so that the registration step can start it. morrelCodes
    // reads those starts back from the process journal.
    installBuilt("Morrel.exe");
    state.gLSInstallerType = "LS4";
    image.folder(kVornFolder);
  }

  // As the program opens it: checked, and refusing statements once the run's ledger holds it
  // unsettled.
  void openVorn() { state.vorn = openDBAtPath(state, kVornPath, InstallerDatabase::Vorn); }

  // The product removal list beside the program: one product per (name, version) with one
  // file below the products' folder named after it.
  void writeList(const std::vector<std::pair<std::string, std::string>>& products, const std::string& extra = "") {
    // Names and versions go into the attributes as they are, so test names hold no quote,
    // ampersand or angle bracket.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n";
    for (const auto& [name, version] : products) {
      xml += "<Product productName=\"" + name + "\" version=\"" + version + "\"><Files><file>[KorvoProgramFiles]/" +
             name + "/" + name + ".dll</file></Files></Product>\n";
      // Every listed product gets its file, so a check that it is gone shows that the removal
      // reached it.
      image.file(productFile(name), "bytes");
    }
    // `extra` is raw XML placed before the closing tag, e.g. the installer pseudo product in the
    // silent-removal test.
    xml += extra + "</Products>\n";
    image.file(std::string(kProgramFolder) + "\\Brindlow.xml", xml);
  }
  static std::string productFile(const std::string& name) { return kProductFolder + "\\" + name + "\\" + name + ".dll"; }

  // A Windows Installer product with its Uninstall key in the 32-bit view.
  static void registerCode(const std::string& code) {
    winplat::InstalledProduct product;
    product.code = winplat::utf8ToWide(code);
    product.properties[L"ProductName"] = L"Korvo product";
    // registerProduct returns 0 on success. An ASSERT in a void helper returns only from the
    // helper, so the test is marked failed but goes on.
    ASSERT_EQ(winplat::registerProduct(product), 0) << code;
  }
  static bool registered(const std::string& code) {
    // Only INSTALLSTATE_DEFAULT counts as registered; any other state, unknown included, reads as
    // gone.
    return winplat::msiQueryProductState(winplat::utf8ToWide(code)) == winplat::INSTALLSTATE_DEFAULT;
  }
  // kUninstall ends in a backslash, so the code becomes the subkey name. The key counts as present
  // when exporting it yields any text.
  static bool uninstallKey(const std::string& code) { return !exportRegText(kUninstall + code).empty(); }

  std::vector<std::string> column(const std::string& sql, const std::vector<DbValue>& values = {}) {
    // A fresh connection for every call, dropped on return, taking the first column of each row as
    // text.
    std::unique_ptr<Db> db = Db::openExisting(kVornPath, InstallerDatabase::Vorn);
    std::vector<std::string> result;
    for (const DbRow& row : db->allRows(sql, values)) result.push_back(row.at(0));
    return result;
  }

  // The codes Morrel was started with, in order.
  std::vector<std::string> morrelCodes() const {
    std::vector<std::string> codes;
    for (const std::string& line : journal("process")) {
      const std::string::size_type at = line.find("Morrel.exe /z ");
      // "Morrel.exe /z " is 14 characters, so at + 14 is the first character after it and the rest
      // of the line is the code.
      if (at != std::string::npos) codes.push_back(line.substr(at + 14));
    }
    return codes;
  }

  bool logHas(const std::string& text) const {
    const std::vector<std::string> entries = logEntries();
    // Entries are compared whole, not searched, so an expected text must match the logged one
    // character for character, spacing included.
    return std::find(entries.begin(), entries.end(), text) != entries.end();
  }
};

using Strings = std::vector<std::string>;

// Two sessions A and B of the installers share payload P (with a product code) and Q (without
// one); A also holds its own payload PA and the upgraded payload U of an upgrade pair, B its own
// PB. Removing A must leave exactly B's files, rows, keys and registrations.
TEST_F(OldestGenerationTest, RemovingOneSessionLeavesExactlyTheOtherSessionsPayloadsKeysAndRegistrations) {
  const std::string a = guid('A', 1), b = guid('B', 2);
  const std::string pa = guid('P', 10), p = guid('P', 11), q = guid('P', 12), u = guid('P', 13), old = guid('P', 14),
                    pb = guid('P', 15);
  const std::string codeA = guid('C', 1), codePA = guid('C', 2), codeP = guid('C', 3), codeU = guid('C', 4),
                    codeB = guid('C', 5), codePB = guid('C', 6);
  {
    VornFixture vorn(2, kVornFolder);
    for (const auto& [id, name] : {std::pair{pa, "Alpha"}, {p, "Shared"}, {q, "Common"}, {u, "Newer"}, {old, "Older"},
                                   {pb, "Beta"}}) {
      vorn.payload(id, name, "1.0");
    }
    vorn.collection(a, pa);
    vorn.collection(b, pb);
    // A holds its own PA plus P, Q and U, all with install state 2.
    for (const std::string& id : {pa, p, q, u}) vorn.membership(a, id, 2);
    vorn.membership(b, p, 2);
    // B holds Q with install state 0. Q surviving below shows that such a row still counts as B
    // holding it.
    vorn.membership(b, q, 0);
    vorn.membership(b, pb, 2);
    vorn.collectionData(a, 0, "productName", "Product A");
    vorn.collectionData(a, 0, "ProductCode", codeA);
    vorn.collectionData(b, 0, "productName", "Product B");
    vorn.collectionData(b, 0, "ProductCode", codeB);
    vorn.payloadData(pa, 0, "ProductCode", codePA);
    vorn.payloadData(p, 0, "ProductCode", codeP);
    vorn.payloadData(u, 0, "ProductCode", codeU);
    vorn.payloadData(pb, 0, "ProductCode", codePB);
    // Second argument is the upgraded payload: U replaced Older. Only A holds U, yet U is kept
    // because it is an upgrade target.
    vorn.upgrade(old, u);
  }
  writeList({{"Alpha", "1.0"}, {"Shared", "1.0"}, {"Common", "1.0"}, {"Newer", "1.0"}, {"Older", "1.0"}, {"Beta", "1.0"}});
  image.file(kInstallers + "\\" + a + "\\setup.xml", "a").file(kInstallers + "\\" + b + "\\setup.xml", "b");
  for (const std::string& code : {codeA, codePA, codeP, codeU, codeB, codePB}) registerCode(code);
  openVorn();

  // PA is A's driver payload; consoleToo is unset, so the codes are shown on the console.
  EXPECT_TRUE(RemoveSessionFromVorn(state, a, pa, *state.vorn));
  // Closed before the checks, which read vorn.db through their own connection.
  state.vorn->close();

  EXPECT_FALSE(image.exists(productFile("Alpha")));
  // Only Alpha (PA's file) goes: Shared and Common are held by B, Newer is an upgrade target,
  // Older is in no session of A, and Beta is B's.
  for (const char* name : {"Shared", "Common", "Newer", "Older", "Beta"}) EXPECT_TRUE(image.exists(productFile(name))) << name;
  EXPECT_FALSE(image.exists(kInstallers + "\\" + a));
  EXPECT_TRUE(image.exists(kInstallers + "\\" + b + "\\setup.xml"));

  // Every payload but PA, sorted to match the query's order by payloadID.
  Strings kept = {p, q, u, old, pb};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(column("select payloadID from zelp_payload order by payloadID"), kept);
  EXPECT_EQ(column("select collectionID from zelp_collection"), Strings{b});
  // B's rows keep the install state each had, Q's 0 included.
  EXPECT_EQ(column("select payloadID || ':' || installState from zelp_collection_payload order by payloadID"),
            (Strings{p + ":2", q + ":0", pb + ":2"}));
  EXPECT_EQ(column("select collectionID from collection_data where key='productName'"), Strings{b});
  EXPECT_EQ(column("select payloadIDUpgraded from upgraded_payloads"), Strings{u});

  // Only A's session code and PA's code leave. The list is sorted and morrelCodes is not, so
  // Morrel must also be started in the sorted codes' order.
  Strings gone = {codeA, codePA};
  std::sort(gone.begin(), gone.end());
  EXPECT_EQ(morrelCodes(), gone);
  for (const std::string& code : gone) {
    EXPECT_FALSE(uninstallKey(code)) << code;
    EXPECT_FALSE(registered(code)) << code;
    EXPECT_NE(console->output.find(code), std::string::npos) << code;
  }
  // P and U kept their rows, so their codes keep keys and registrations; B's codes are B's.
  for (const std::string& code : {codeP, codeU, codeB, codePB}) {
    EXPECT_TRUE(uninstallKey(code)) << code;
    EXPECT_TRUE(registered(code)) << code;
  }
  EXPECT_TRUE(logHas("Payload " + q + "has been reference counted and so we would not remove it from zelp_payload"));
  EXPECT_TRUE(logHas("Payload" + u + "has been upgraded so lets not remove this from zelp_payload"));
  EXPECT_FALSE(state.log.errorEncountered());
}

TEST_F(OldestGenerationTest, ListingChangesNothingAndOrphansGoOnlyThroughTheirOwnCall) {
  const std::string named = guid('S', 1), orphan = guid('S', 2), twoNames = guid('S', 3);
  const std::string orphanCode = guid('C', 7);
  {
    VornFixture vorn(2, kVornFolder);
    // Three payloads, P20 to P22, one as each session's driver.
    for (long n = 20; n < 23; ++n) vorn.payload(guid('P', n), "Product", "1.0");
    vorn.collection(named, guid('P', 20));
    vorn.collection(orphan, guid('P', 21));
    vorn.collection(twoNames, guid('P', 22));
    vorn.membership(orphan, guid('P', 21), 2);
    vorn.collectionData(named, 0, "productName", "Named");
    vorn.collectionData(orphan, 0, "ProductCode", orphanCode);
    vorn.collectionData(twoNames, 0, "productName", "First name");
    // twoNames has two productName rows; the list takes the first, at index 0.
    vorn.collectionData(twoNames, 5, "productName", "Second name");
  }
  writeList({{"Product", "1.0"}});
  registerCode(orphanCode);
  openVorn();

  const SessionList sessions = getLS3_LS4ProductList(state, state.vorn.get());
  EXPECT_EQ(sessions.sessionIDList, (Strings{named, twoNames}));
  EXPECT_EQ(sessions.DriverPayloadIDList, (Strings{guid('P', 20), guid('P', 22)}));
  EXPECT_EQ(sessions.ProductNameList, (Strings{"Named", "First name"}));
  EXPECT_EQ(sessions.orphanSessionIDList, Strings{orphan});
  // Still three sessions, the orphan's file remains and no process was started: listing changes
  // nothing.
  EXPECT_EQ(column("select count(*) from zelp_collection"), Strings{"3"});
  EXPECT_TRUE(image.exists(productFile("Product")));
  EXPECT_TRUE(journal("process").empty());

  EXPECT_TRUE(deleteOrphanEntries(state, *state.vorn));
  EXPECT_EQ(column("select collectionID from zelp_collection order by collectionID"),
            (Strings{std::min(named, twoNames), std::max(named, twoNames)}));
  EXPECT_TRUE(logHas("Orphan session will be removed : " + orphan));
  // The orphan's code still reaches Morrel, though it is not shown on the console.
  EXPECT_EQ(morrelCodes(), Strings{orphanCode});
  EXPECT_FALSE(registered(orphanCode));
  // An orphan's removal shows its dots but neither its codes nor its progress texts.
  EXPECT_EQ(console->output.find(orphanCode), std::string::npos);
  EXPECT_EQ(console->output.find("Removing entries"), std::string::npos);
  // A null database yields empty lists.
  EXPECT_TRUE(getLS3_LS4ProductList(state, nullptr).sessionIDList.empty());
}

// Ids that would name the Installers folder, its parent or no plain folder at all: the session
// goes from the database, no folder is touched. A plain id loses its folder; codes that are not
// braced GUIDs never reach the Uninstall key or Morrel.
TEST_F(OldestGenerationTest, SessionIdsBecomeFolderNamesOnlyAsOnePlainComponent) {
  // Empty, dot-only, parent-reaching, drive-like and space-led ids, each recorded as a session on
  // P30.
  const Strings hostile = {"", ".", "..", "...", "x\\..", "..\\..", "a:b", " lead"};
  const std::string plain = guid('S', 9), plainCode = guid('C', 9);
  {
    VornFixture vorn(2, kVornFolder);
    vorn.payload(guid('P', 30));
    for (const std::string& id : hostile) vorn.collection(id, guid('P', 30));
    vorn.collection(plain, guid('P', 30));
    vorn.collectionData(plain, 0, "ProductCode", plainCode);
    // Two codes that are not braced GUIDs sit beside plain's real code. One names a path toward
    // the Run key.
    vorn.collectionData(plain, 1, "ProductCode", "NotACode");
    vorn.collectionData(plain, 2, "ProductCode", "..\\..\\Run");
  }
  writeList({});
  image.file(kInstallers + "\\keep.txt", "k").file(kInstallers + "\\" + plain + "\\setup.xml", "s");
  registerCode(plainCode);
  // Both keys exist beforehand, so their survival at the end shows that no bad code reached the
  // registry step.
  importRegText("[" + kUninstall + "NotACode]\n[HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run]\n");
  openVorn();

  // Each returns true: its row is deleted, and no folder to remove means nothing failed.
  for (const std::string& id : hostile) EXPECT_TRUE(RemoveSessionFromVorn(state, id, guid('P', 30), *state.vorn)) << id;
  EXPECT_TRUE(image.exists(kInstallers + "\\keep.txt"));
  // vorn.db and keep.txt both stay, so no hostile id led a folder removal outside its own session
  // folder.
  EXPECT_TRUE(image.exists(kVornPath));

  EXPECT_TRUE(RemoveSessionFromVorn(state, plain, guid('P', 30), *state.vorn));
  EXPECT_FALSE(image.exists(kInstallers + "\\" + plain));
  EXPECT_TRUE(image.exists(kInstallers + "\\keep.txt"));
  EXPECT_EQ(column("select count(*) from zelp_collection"), Strings{"0"});
  // A second removal of the same session fails, since its row is already gone.
  EXPECT_FALSE(RemoveSessionFromVorn(state, plain, guid('P', 30), *state.vorn));
  EXPECT_EQ(morrelCodes(), Strings{plainCode});
  EXPECT_FALSE(uninstallKey(plainCode));
  EXPECT_TRUE(uninstallKey("NotACode"));
  EXPECT_FALSE(exportRegText("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run").empty());
}

// A payload whose row cannot be deleted ends the removal's writes to vorn.db: the database is
// not used again in the run. The session keeps its row, the payloads the loop did not reach,
// its folder, its Uninstall key and its registration: what stays is still recorded, and still
// has its way to be uninstalled.
TEST_F(OldestGenerationTest, AFailingPayloadKeepsTheSessionAndWhatRestsOnIt) {
  const std::string session = guid('S', 4), code = guid('C', 10);
  const std::string first = guid('P', 41), second = guid('P', 42), third = guid('P', 43);
  {
    VornFixture vorn(2, kVornFolder);
    vorn.payload(first, "First", "1.0");
    vorn.payload(second, "Second", "1.0");
    vorn.payload(third, "Third", "1.0");
    vorn.collection(session, first);
    for (const std::string& id : {first, second, third}) vorn.membership(session, id, 2);
    vorn.collectionData(session, 0, "productName", "Product");
    vorn.collectionData(session, 0, "ProductCode", code);
  }
  writeList({{"First", "1.0"}, {"Second", "1.0"}, {"Third", "1.0"}});
  image.file(kInstallers + "\\" + session + "\\setup.xml", "s");
  registerCode(code);
  openVorn();
  // The trigger aborts only the deletion of the second payload's zelp_payload row. The commit
  // makes it part of the database before the removal runs.
  state.vorn->execute("CREATE TRIGGER refuse_second BEFORE DELETE ON zelp_payload WHEN OLD.payloadID = '" + second +
                      "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  state.vorn->commit();
  // Progress texts are logged in the language that gLanguage selects; the first check below
  // matches one in that language.
  state.gLanguage = "j";

  EXPECT_FALSE(RemoveSessionFromVorn(state, session, first, *state.vorn));
  // The failed record removal notes vorn.db as unsettled in the run's ledger.
  EXPECT_TRUE(isUnsettled(state, FactSource::VornDb));

  EXPECT_TRUE(logHas("インストーラデータベースからエントリーを削除しています。"));
  EXPECT_TRUE(logHas("An error occured trying to remove payload from database: Second"));
  // The third payload's deletion message never appears: the loop stops at the second.
  EXPECT_FALSE(logHas("Deleting the paylaod: " + third +
                      " from the table zelp_payload and other associated tables for payloads"));
  EXPECT_EQ(column("select payloadID from zelp_payload order by payloadID"), (Strings{second, third}));
  EXPECT_EQ(column("select count(*) from zelp_collection"), Strings{"1"});
  // A payload's listed content goes before its rows, as the installers remove it; the payload
  // whose rows stayed is still recorded, and a later run finds it.
  EXPECT_FALSE(image.exists(productFile("First")));
  EXPECT_FALSE(image.exists(productFile("Second")));
  EXPECT_TRUE(image.exists(productFile("Third")));
  EXPECT_TRUE(image.exists(kInstallers + "\\" + session + "\\setup.xml"));
  EXPECT_TRUE(uninstallKey(code));
  EXPECT_TRUE(registered(code));
  // The session's row stayed and its payloads carry no code, so Morrel is never started.
  EXPECT_TRUE(morrelCodes().empty());
}

// The Uninstall key and registration of a payload's product code go only with the payload's
// rows: a payload the loop did not remove keeps them.
TEST_F(OldestGenerationTest, APayloadsCodeIsCleanedOnlyOnceItsRowsAreGone) {
  const std::string session = guid('S', 14), goneCode = guid('C', 14), keptCode = guid('C', 15);
  const std::string gone = guid('P', 44), kept = guid('P', 45);
  {
    VornFixture vorn(2, kVornFolder);
    vorn.payload(gone, "Gone", "1.0");
    vorn.payload(kept, "Kept", "1.0");
    // Both payloads carry a code; the session itself has none, so only payload codes can reach
    // Morrel.
    vorn.payloadData(gone, 0, "ProductCode", goneCode);
    vorn.payloadData(kept, 0, "ProductCode", keptCode);
    vorn.collection(session, gone);
    vorn.membership(session, gone, 2);
    vorn.membership(session, kept, 2);
    vorn.collectionData(session, 0, "productName", "Product");
  }
  writeList({{"Gone", "1.0"}, {"Kept", "1.0"}});
  for (const std::string& code : {goneCode, keptCode}) registerCode(code);
  openVorn();
  state.vorn->execute("CREATE TRIGGER refuse_kept BEFORE DELETE ON zelp_payload WHEN OLD.payloadID = '" + kept +
                      "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  state.vorn->commit();

  EXPECT_FALSE(RemoveSessionFromVorn(state, session, gone, *state.vorn));

  EXPECT_EQ(column("select payloadID from zelp_payload"), Strings{kept});
  // The gone payload's rows were deleted before the refused one, so its code alone reached Morrel.
  EXPECT_EQ(morrelCodes(), Strings{goneCode});
  EXPECT_FALSE(uninstallKey(goneCode));
  EXPECT_TRUE(uninstallKey(keptCode));
  EXPECT_TRUE(registered(keptCode));
}

TEST_F(OldestGenerationTest, SchemaOneBecomesTwoWithChainsCollapsedAndTwoIsLeftAlone) {
  // Eleven payloads chained by ten upgrade pairs, and an empty session to remove.
  const auto chain = [](VornFixture& vorn) {
    // Ten pairs U0→U1 … U9→U10 form one chain of eleven payloads.
    for (long n = 0; n <= 10; ++n) vorn.payload(guid('U', n));
    for (long n = 0; n < 10; ++n) vorn.upgrade(guid('U', n), guid('U', n + 1));
    // The session holds no payload rows; its removal is only the way that leads the code to open
    // and upgrade the version-1 database.
    vorn.collection(guid('S', 5), guid('U', 0));
  };
  const auto upgradeTargets = [&] { return column("select distinct payloadIDUpgraded from upgraded_payloads"); };
  writeList({});
  {
    VornFixture vorn(1, kVornFolder);
    chain(vorn);
  }
  openVorn();
  EXPECT_TRUE(RemoveSessionFromVorn(state, guid('S', 5), guid('U', 0), *state.vorn));
  EXPECT_EQ(column("select value from pcd_meta where key='schema_version'"), Strings{"2"});
  // After collapsing, the only distinct target left is U10, the chain's end.
  EXPECT_EQ(upgradeTargets(), Strings{guid('U', 10)});
  EXPECT_EQ(column("select name from sqlite_master where type = 'trigger' and name like '%upgraded_payloads' order by name"),
            (Strings{"insert_upgraded_payloads", "update_upgraded_payloads"}));

  // At version 2 the chain as the installers left it stays.
  state.vorn.reset();
  std::filesystem::remove(image.host(kVornPath));
  {
    VornFixture vorn(2, kVornFolder);
    chain(vorn);
  }
  const Strings before = upgradeTargets();
  // More than one target before the call, so an unchanged result at the end shows that nothing was
  // collapsed at version 2.
  ASSERT_GT(before.size(), 1u);
  openVorn();
  EXPECT_TRUE(RemoveSessionFromVorn(state, guid('S', 5), guid('U', 0), *state.vorn));
  EXPECT_EQ(upgradeTargets(), before);
}

TEST_F(OldestGenerationTest, AFailedSchemaUpgradeLeavesNothingOfIt) {
  {
    VornFixture vorn(1, kVornFolder);
    for (long n = 0; n <= 2; ++n) vorn.payload(guid('U', n));
    vorn.upgrade(guid('U', 0), guid('U', 1));
    vorn.upgrade(guid('U', 1), guid('U', 2));
  }
  openVorn();
  // A trigger of that name already there makes the group's last statement fail.
  state.vorn->execute("CREATE TRIGGER update_upgraded_payloads AFTER UPDATE ON pcd_meta BEGIN SELECT 1; END");
  state.vorn->commit();

  EXPECT_FALSE(upgradeVornSchema(state, *state.vorn));
  // Version 1, the original pairs and no insert trigger: the whole group was rolled back.
  EXPECT_EQ(column("select value from pcd_meta where key='schema_version'"), Strings{"1"});
  EXPECT_EQ(column("select payloadIDUpgraded from upgraded_payloads order by payloadIDOriginal"),
            (Strings{guid('U', 1), guid('U', 2)}));
  EXPECT_TRUE(column("select name from sqlite_master where name = 'insert_upgraded_payloads'").empty());
  EXPECT_TRUE(state.log.errorEncountered());
}

TEST_F(OldestGenerationTest, SilentRemovalTakesEverySessionThenClosesAndRemovesTheInstallerPseudoProduct) {
  const std::string first = guid('S', 6), second = guid('S', 7), orphan = guid('S', 8);
  const std::string code1 = guid('C', 11), code2 = guid('C', 12), orphanCode = guid('C', 13);
  {
    VornFixture vorn(2, kVornFolder);
    vorn.payload(guid('P', 60), "One", "1.0");
    vorn.payload(guid('P', 61), "Two", "1.0");
    vorn.payload(guid('P', 62), "Lost", "1.0");
    vorn.collection(first, guid('P', 60));
    vorn.collection(second, guid('P', 61));
    vorn.collection(orphan, guid('P', 62));
    vorn.membership(first, guid('P', 60), 2);
    vorn.membership(second, guid('P', 61), 2);
    vorn.membership(orphan, guid('P', 62), 2);
    vorn.collectionData(first, 0, "productName", "Product One");
    vorn.collectionData(first, 0, "ProductCode", code1);
    vorn.collectionData(second, 0, "productName", "Product Two");
    vorn.collectionData(second, 0, "ProductCode", code2);
    vorn.collectionData(orphan, 0, "ProductCode", orphanCode);
  }
  // The pseudo product lists the Installers\Shared folder and vorn.db itself, so both can go only
  // after every session has gone.
  writeList({{"One", "1.0"}, {"Two", "1.0"}, {"Lost", "1.0"}},
            "<Product productName=\"LS5Installer\" version=\"LS3_LS4\"><Folders><folder>[KorvoCommon]/Installers/"
            "Shared</folder></Folders><Files><file>[KorvoCommon]/vorn/vorn.db</file></Files></Product>\n");
  image.file(kInstallers + "\\Shared\\support.dll", "s");
  for (const std::string& code : {code1, code2, orphanCode}) registerCode(code);
  openVorn();

  silentRemoveAllLS3_LS4(state, state.vorn.get());

  EXPECT_FALSE(state.vorn->isOpen());
  // vorn.db is removed, which shows that the orphan and both named sessions were removed first.
  EXPECT_FALSE(image.exists(kVornPath));
  EXPECT_FALSE(image.exists(kInstallers + "\\Shared"));
  for (const char* name : {"One", "Two", "Lost"}) EXPECT_FALSE(image.exists(productFile(name))) << name;
  // Sorted because this test does not fix the order in which sessions are removed.
  Strings codes = morrelCodes();
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (Strings{code1, code2, orphanCode}));
  EXPECT_TRUE(logHas("********** Begin - Removing product : Product Two with SessionID : " + second + ". **********"));
  EXPECT_TRUE(logHas("Orphan session will be removed : " + orphan));
  // Silent: no progress texts on the console.
  EXPECT_EQ(console->output.find("Removing entries"), std::string::npos);

  // With null it does nothing; the test only needs it to return.
  silentRemoveAllLS3_LS4(state, nullptr);
}

TEST(OldestGenerationSuiteTest, SetupVersionTwoIsLs4AndEverythingElseLs3) {
  // Only a leading "2." gives LS4: "2" has no dot, "12.0" starts with "1", and " 2.0" starts with
  // a space, so all three give LS3.
  const std::pair<const char*, const char*> cases[] = {
      {"2.0", "LS4"}, {"2.1.5", "LS4"}, {"1.0", "LS3"}, {"2", "LS3"}, {"", "LS3"}, {"12.0", "LS3"}, {" 2.0", "LS3"},
  };
  for (const auto& [version, suite] : cases) EXPECT_EQ(getSuite(version), suite) << version;
}

}  // namespace
}  // namespace pellow
