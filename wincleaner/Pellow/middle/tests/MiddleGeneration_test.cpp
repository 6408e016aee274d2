/*
 * Tests of the middle-generation uninstall steps, run against a simulated machine image that
 * PellowFixture supplies. Each test first builds pdb.db and Media_db.db with PdbFixture and
 * MediaFixture inside an inner block, so those objects are destroyed before openDatabases opens
 * the files into state. Payload content comes from installContent and the removal list from
 * writeRemovalList. The helpers then read the outcome back from the image, the registry text,
 * fresh database connections and the log entries. Brackle.exe is either the built tool
 * (installBuilt) or FAKE_BRACKLE, whose printed text and exit code come from two environment
 * variables that fakeBrackle sets.
 */
#include "wincleaner/Pellow/middle/MiddleGeneration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "installdb/vorni/PdbInterface.h"
#include "platform/win/Installer.h"
#include "platform/win/Text.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow {
namespace {

using pellow_testing::kCommonFiles;
using pellow_testing::kProgramFolder;
using pellow_testing::kVornFolder;
using testing_support::fixtureGuid;
using testing_support::MediaFixture;
using testing_support::PdbFixture;

// Both databases live in this one folder; the removal list's LS5Installer product names them as
// [KorvoCommon]/vorn/pdb.db and Media_db.db.
const std::string kVorn = kVornFolder;
const std::string kPdbPath = kVorn + "\\pdb.db";
const std::string kMediaPath = kVorn + "\\Media_db.db";
const std::string kKorvoCommon = std::string(kCommonFiles) + "\\Korvo";
// ChannelID folders go under here; removeUpdateInventory is expected to delete only the one folder
// a payload's ChannelID names.
const std::string kInventories = kKorvoCommon + "\\YAVUpdaterInventory\\1.0";
// folderOf puts payload folders here, and the removal list names them as
// [KorvoProgramFiles]/<name>, so the tests expect that token to resolve to this folder.
const std::string kProducts = "C:\\Program Files (x86)\\Korvo";
// The 32-bit program's Uninstall key as stored on the 64-bit image.
const std::string kUninstall = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// id(kind) is the same id as id(kind, 0); tests that need several ids of one kind vary the number,
// as with id('U', 0), id('U', 1) and id('U', 2).
std::string id(char kind, long number = 0) { return fixtureGuid(kind, number); }

// One payload of a test product: its rows, its listed folder, its Uninstall key, its inventory.
struct Payload {
  // A state of 2 is what the tests log as "Installed: True" and 0 as "Installed: False"; the
  // default channel is empty, which means no ChannelID row and no inventory.
  Payload(std::string id, std::string name, int state = 2, std::string channel = {})
      : id(std::move(id)), name(std::move(name)), state(state), channel(std::move(channel)) {}
  std::string id;
  std::string name;
  // Written as installState into pdb.db's payloads table.
  int state;
  std::string channel;  // ChannelID in Media_db.db; empty: none
};

// Shared setup and inspection helpers; the derived fixtures add fixed products and databases on
// top of it.
class MiddleGenerationTest : public pellow_testing::PellowFixture {
 protected:
  MiddleGenerationTest() {
    // Brackle finds the databases through the shell's common files folder.
    image.setConfig("shell_folders", "csidl_43", kCommonFiles);
    // The folder both database fixtures write into and openDatabases reads from.
    image.folder(kVorn);
    // silentRemoveAllLS5 is expected to leave this value as it was, whatever band text it is
    // given.
    state.gLSInstallerType = "LS5";
  }

  // Closes both connections in the derived destructor, which runs before PellowFixture's own
  // teardown.
  ~MiddleGenerationTest() override {
    state.pdb.reset();
    state.media.reset();
  }

  // Matches a whole log entry exactly, not a part of one.
  bool hasEntry(const std::string& text) const {
    const std::vector<std::string> entries = logEntries();
    return std::find(entries.begin(), entries.end(), text) != entries.end();
  }
  // Prefix match, used for messages whose tail carries the database's own error text.
  bool loggedStarting(const std::string& start) const {
    const std::vector<std::string> entries = logEntries();
    return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return e.starts_with(start); });
  }

  // openDBAtPath returns null and logs an error when a file lacks the tables the steps read, so
  // either member can be null afterwards.
  void openDatabases() {
    state.pdb = openDBAtPath(state, kPdbPath, InstallerDatabase::Pdb);
    state.media = openDBAtPath(state, kMediaPath, InstallerDatabase::Media);
  }

  // The folder the removal list names for a payload.
  static std::string folderOf(const Payload& payload) { return kProducts + "\\" + payload.name; }

  // A removal list with one entry per payload (its folder and a key of its own) and the
  // generation's installer pseudo product, which lists both databases.
  void writeRemovalList(const std::vector<Payload>& payloads) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n";
    for (const Payload& payload : payloads) {
      // Each product gets its folder token and an HKLM\SOFTWARE\Korvo key; the tests expect
      // removal to reach the WOW6432Node key that installContent writes for it.
      xml += "<Product productName=\"" + payload.name + "\" version=\"1.0\"><Folders><folder>[KorvoProgramFiles]/" +
             payload.name + "</folder></Folders><RegistryEntry><reg>HKLM\\SOFTWARE\\Korvo\\" + payload.name +
             "</reg></RegistryEntry></Product>\n";
    }
    // Always appended last, whatever payloads are given, so the database files are always listed
    // for removal.
    xml +=
        "<Product productName=\"LS5Installer\" version=\"LS5\"><Files><file>[KorvoCommon]/vorn/pdb.db</file>"
        "<file>[KorvoCommon]/vorn/Media_db.db</file></Files></Product>\n</Products>\n";
    // Written fresh each call, so the list replaces any earlier one.
    image.file(std::string(kProgramFolder) + "\\Brindlow.xml", xml);
  }

  // What a payload put on the machine: its folder, key, Uninstall key and inventory.
  void installContent(const Payload& payload) {
    // Only tool.dll is probed by contentPieces; readme.txt sits outside bin, so contentGone can
    // only pass when the whole folder is deleted and not just bin.
    image.file(folderOf(payload) + "\\bin\\tool.dll", payload.name);
    image.file(folderOf(payload) + "\\readme.txt", payload.name);
    // One registry text creates two keys: the product's own key named after its name, and its
    // Uninstall key named after its id.
    testing_support::importRegText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Korvo\\" + payload.name +
                                   "]\n\"Version\"=\"1.0\"\n[" + kUninstall + "\\" + payload.id +
                                   "]\n\"DisplayName\"=\"" + payload.name + "\"\n");
    if (!payload.channel.empty()) image.file(kInventories + "\\" + payload.channel + "\\inventory.xml", payload.name);
  }

  // Which of the payload's folder, keys and inventory are there.
  std::vector<bool> contentPieces(const Payload& payload) const {
    // Order: tool.dll, Uninstall key, product key, then the inventory when there is a channel; an
    // empty export means the key is absent.
    std::vector<bool> pieces = {
        image.exists(folderOf(payload) + "\\bin\\tool.dll"),
        !testing_support::exportRegText(kUninstall + "\\" + payload.id).empty(),
        !testing_support::exportRegText("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Korvo\\" + payload.name).empty(),
    };
    if (!payload.channel.empty()) pieces.push_back(image.exists(kInventories + "\\" + payload.channel + "\\inventory.xml"));
    return pieces;
  }
  // Always at least three pieces, so this never passes on an empty list.
  bool contentWhole(const Payload& payload) const {
    const std::vector<bool> pieces = contentPieces(payload);
    return std::all_of(pieces.begin(), pieces.end(), [](bool piece) { return piece; });
  }
  // Needs every piece absent and also the payload folder itself, which readme.txt would otherwise
  // keep.
  bool contentGone(const Payload& payload) const {
    const std::vector<bool> pieces = contentPieces(payload);
    return std::none_of(pieces.begin(), pieces.end(), [](bool piece) { return piece; }) &&
           !image.exists(folderOf(payload));
  }

  // A fake Brackle: prints `output` as it is and exits with `exitCode`.
  void fakeBrackle(const std::string& output, int exitCode) {
    // The copy becomes the program folder's Brackle.exe with execute permission; the child process
    // reads the two variables below, and overwrite is on, so each call replaces the previous
    // case's output and exit code.
    image.copyOf(std::string(kProgramFolder) + "\\Brackle.exe", FAKE_BRACKLE, 0755);
    ::setenv("PELLOW_FAKE_BRACKLE_OUTPUT", output.c_str(), 1);
    ::setenv("PELLOW_FAKE_BRACKLE_EXIT", std::to_string(exitCode).c_str(), 1);
  }

  bool logHas(const std::string& text) const {
    const std::vector<std::string> entries = logEntries();
    return std::find(entries.begin(), entries.end(), text) != entries.end();
  }

  // Every row of pdb.db that belongs to one of `ids` (its first column), table by table, read
  // through a fresh connection.
  std::vector<std::string> rowsOf(const std::set<std::string>& ids) {
    // A separate connection rather than state.pdb; callers reset state.pdb first where the step's
    // own connection must be closed.
    std::unique_ptr<Db> pdb = Db::openExisting(kPdbPath, InstallerDatabase::Pdb);
    std::vector<std::string> rows;
    // Each query puts the owning id first: a dependency counts only under its declaring PayloadID
    // and an upgrade only under payloadIDOriginal, so a row from a removed id that points at a
    // kept id belongs to the removed id.
    const char* const tables[] = {
        "SELECT PayloadID, PayloadID, productName, installState FROM payloads",
        "SELECT PayloadID, PayloadIDb, type FROM dependencies",
        "SELECT PayloadID, PayloadID, key, value FROM payload_data",
        "SELECT payloadIDOriginal, payloadIDUpgraded FROM upgraded_payloads",
        "SELECT product_id, product_id FROM user_actions",
    };
    for (const char* query : tables) {
      for (const DbRow& row : pdb->allRows(query)) {
        if (!ids.contains(row.at(0))) continue;
        // The query text prefixes each row, so equal values from different tables stay distinct
        // and a failed comparison shows which table they came from.
        std::string text = query;
        for (const std::string& column : row) text += "|" + column;
        rows.push_back(text);
      }
    }
    // Sorted so that comparing two snapshots ignores the order rows are read in.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Opens its own connection, like rowsOf, and answers only whether a payloads row exists.
  bool payloadRow(const std::string& payload) {
    std::unique_ptr<Db> pdb = Db::openExisting(kPdbPath, InstallerDatabase::Pdb);
    return pdb->firstRow("SELECT 1 FROM payloads WHERE PayloadID = ?", {payload}).has_value();
  }
};

// --- Bands and product lists -------------------------------------------------------------

TEST_F(MiddleGenerationTest, BandsCompareDEVersionAsText) {
  // A missing DEVersion row gives LS5; only the exact texts "7.0", "8.0" and "9.0" give SV, SV14
  // and SV15, while "7" and "10.0" land in LS6, so the value is matched as text and not as a
  // number.
  const std::pair<std::optional<std::string>, std::string> values[] = {
      {std::nullopt, "LS5"}, {"7", "LS6"}, {"7.0", "SV"}, {"8.0", "SV14"}, {"9.0", "SV15"}, {"10.0", "LS6"},
  };
  std::map<std::string, std::set<std::string>> expected;
  {
    MediaFixture media(1, kVorn, VorniFlavour::Windows);
    long number = 0;
    for (const auto& [value, band] : values) {
      // ++number gives P1 to P6 in the order of the table above.
      const std::string payload = id('P', ++number);
      media.payload(payload);
      if (value) media.payloadData(payload, 0, "DEVersion", *value);
      // Bands with no payloads never get an entry here; expected[band] below then creates an empty
      // set, so those bands must come back empty too.
      expected[band].insert(payload);
    }
  }
  openDatabases();
  // Every name in kBandNames is checked, including the ones with no payloads.
  for (std::string_view band : kBandNames) {
    std::vector<std::string> ids;
    EXPECT_TRUE(getProductIDsForWorkflow(state, *state.media, ids, std::string(band)));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), expected[std::string(band)]) << band;
  }
  std::vector<std::string> ids;
  // An unknown band fails, leaves the list empty and logs the name joined to the message without a
  // space.
  EXPECT_FALSE(getProductIDsForWorkflow(state, *state.media, ids, "Skyvault"));
  EXPECT_TRUE(ids.empty());
  EXPECT_TRUE(logHas("Undefined workflow nameSkyvault"));
}

TEST_F(MiddleGenerationTest, ProductListsTakeNamesFromEitherDatabaseAndSkipPacksAndPatches) {
  // Alpha is in the SV band through its DEVersion; every other id has no DEVersion and so falls in
  // LS5.
  const std::string alpha = id('A'), beta = id('B'), nameless = id('N'), pack = id('L'), patch = id('T');
  {
    MediaFixture media(1, kVorn, VorniFlavour::Windows);
    media.payload(alpha, "Alpha Suite");
    media.payloadData(alpha, 0, "DEVersion", "7.0");
    // A name of spaces counts as blank, so Beta's name is expected from pdb.db.
    media.payload(beta, "  ");
    media.payload(nameless, "");
    // Pack has a Media_db.db row, but its language-pack dependency on alpha keeps it out of every
    // list.
    media.payload(pack, "Alpha Pack");
    PdbFixture pdb(1, kVorn);
    pdb.payload(alpha, "Alpha In Pdb");
    pdb.payload(beta, "Beta");
    pdb.payloadWithoutTexts(nameless);
    pdb.payload(pack, "Pack");
    // Patch exists only in pdb.db and is excluded through its patch dependency.
    pdb.payload(patch, "Patch");
    pdb.dependency(pack, alpha, kDependencyLoadLangPack);
    pdb.dependency(patch, alpha, kDependencyLoadPatch);
    for (const std::string& product : {alpha, beta, nameless, pack, patch}) pdb.userAction(product);
  }
  openDatabases();
  // Flattens the list's parallel ids, names and versions arrays into a set of triples, so the
  // comparisons ignore order.
  const auto entries = [](const ProductList& list) {
    std::set<std::tuple<std::string, std::string, std::string>> set;
    for (std::size_t i = 0; i < list.size(); ++i) set.emplace(list.ids[i], list.names[i], list.versions[i]);
    return set;
  };
  using Entries = std::set<std::tuple<std::string, std::string, std::string>>;
  // The Media_db.db name wins over the pdb.db one when it is not blank.
  EXPECT_EQ(entries(getProductList(state, state.pdb.get(), state.media.get(), "SV")),
            (Entries{{alpha, "Alpha Suite", "1.0"}}));
  // A blank name in Media_db.db falls back to pdb.db; none anywhere gives the id and "0.0".
  EXPECT_EQ(entries(getProductList(state, state.pdb.get(), state.media.get(), "LS5")),
            (Entries{{beta, "Beta", "1.0"}, {nameless, nameless, "0.0"}}));
  // No product has DEVersion 9.0, so SV15 is empty.
  EXPECT_TRUE(getProductList(state, state.pdb.get(), state.media.get(), "SV15").ids.empty());
  // Without Media_db.db every product is in every band.
  EXPECT_EQ(entries(getProductList(state, state.pdb.get(), nullptr, "SV15")),
            (Entries{{alpha, "Alpha In Pdb", "1.0"}, {beta, "Beta", "1.0"}, {nameless, nameless, "0.0"}}));
  // Without pdb.db there is no list at all, even though Media_db.db has payloads.
  EXPECT_TRUE(getProductList(state, nullptr, state.media.get(), "LS5").ids.empty());
}

// Databases without the tables the steps read: at the open they are errors and not used; when
// the tables go after the open, each failing read is an error, and nothing is concluded from it.
TEST_F(MiddleGenerationTest, DatabasesWithoutTheirTablesAreErrorsAndRemoveNothing) {
  const Payload payload{id('A'), "Payload A", 2, "ChanA"};
  {
    // Neither database has the tables the queries and the counts need.
    MediaFixture media(0, kVorn, VorniFlavour::Windows);
    // Media_db.db gets no Suites table, and pdb.db gets no dependencies table.
    media.exec("CREATE TABLE Payloads (PayloadID TEXT, payload_name TEXT, payload_version TEXT)");
    media.exec("INSERT INTO Payloads VALUES ('%q', 'Payload A', '1.0')", payload.id.c_str());
    PdbFixture pdb(0, kVorn);
    pdb.exec("CREATE TABLE payloads (PayloadID TEXT, productName TEXT, version TEXT, installState INT)");
    pdb.exec("INSERT INTO payloads VALUES ('%q', 'Payload A', '1.0', 2)", payload.id.c_str());
    pdb.exec("CREATE TABLE user_actions (product_id TEXT)");
    pdb.exec("INSERT INTO user_actions VALUES ('%q')", payload.id.c_str());
  }
  installContent(payload);
  writeRemovalList({payload});
  openDatabases();
  // Both opens failed, so neither connection is kept and each failure counts as one error.
  EXPECT_EQ(state.pdb, nullptr);
  EXPECT_EQ(state.media, nullptr);
  EXPECT_EQ(state.log.errorSummaryList().size(), 2u);
  EXPECT_TRUE(hasEntry("The database " + kPdbPath + " cannot be read: no such table: dependencies"));
  EXPECT_TRUE(hasEntry("The database " + kMediaPath + " cannot be read: no such table: Suites"));
  // Null databases give an empty list and no further error.
  EXPECT_TRUE(getProductList(state, state.pdb.get(), state.media.get(), "LS5").ids.empty());

  // The same files as if their tables had gone after the open.
  state.pdb = Db::openExisting(kPdbPath, InstallerDatabase::Pdb);
  state.media = Db::openExisting(kMediaPath, InstallerDatabase::Media);
  std::vector<std::string> ids;
  // The failing query makes the band lookup return false and log the database error.
  EXPECT_FALSE(getProductIDsForWorkflow(state, *state.media, ids, "SV"));
  EXPECT_TRUE(loggedStarting("Exception during fetching data from MediaDB Err: "));
  state.ledger = RunLedger{};
  EXPECT_TRUE(getProductList(state, state.pdb.get(), state.media.get(), "LS5").ids.empty());
  EXPECT_TRUE(loggedStarting("Exception during fetching data from PDB Err: "));

  // Gives the removal a readable order of one pair, so it gets past Brackle and fails on the
  // pdb.db read instead.
  fakeBrackle(payload.id + "," + payload.id + "\r\n", 0);
  EXPECT_FALSE(RemoveLS5SessionFromDB(state, payload.id, state.pdb.get(), state.media.get()));
  EXPECT_TRUE(loggedStarting("The database " + kPdbPath + " cannot be read: cannot prepare"));
  // The failed read ends the sequence before its FINISH entry and logs no warnings, so nothing is
  // removed.
  EXPECT_FALSE(loggedStarting(":: FINISH - Uninstall sequence."));
  EXPECT_EQ(state.log.warnSummaryList().size(), 0u);
  EXPECT_TRUE(contentWhole(payload));
  // The row is read through the step's own connection, since the table check it lacks does not
  // matter to this query.
  EXPECT_TRUE(state.pdb->firstRow("SELECT 1 FROM payloads WHERE PayloadID = ?", {payload.id}).has_value());
}

// --- Reference counts --------------------------------------------------------------------

struct Link {
  // The payload whose dependencies row this is (PayloadID).
  char from;
  // The payload it points at (PayloadIDb).
  char to;
  // The dependency type; the cases below show 3, 4 and 5 counted, 1 followed as an upgrade, and 0,
  // 2, 6 and 7 ignored.
  int type;
};

// A payload U that upgrades P passes on the references U receives, and a payload O that P upgrades
// passes on its references too. In the fourth case U→P is type 1 and A and B reference U, giving
// 2; the combined case adds A's direct reference, B through U and C through O, giving 3.
TEST_F(MiddleGenerationTest, RefCountFollowsRequirementsAndUpgradesOnly) {
  struct Case {
    const char* what;
    std::vector<Link> links;
    // References counted for P alone, not for the others.
    long expected;  // of payload 'P'
  } cases[] = {
      {"no rows", {}, 0},
      {"required, critical, recommended", {{'A', 'P', 3}, {'B', 'P', 4}, {'C', 'P', 5}}, 3},
      {"conflicts, requires, patch and pack rows ignored", {{'A', 'P', 0}, {'B', 'P', 2}, {'C', 'P', 6}, {'D', 'P', 7}}, 0},
      {"references to a payload that upgrades it", {{'U', 'P', 1}, {'A', 'U', 3}, {'B', 'U', 5}}, 2},
      {"references to a payload it upgrades", {{'P', 'O', 1}, {'A', 'O', 4}}, 1},
      {"all three together", {{'A', 'P', 3}, {'U', 'P', 1}, {'B', 'U', 3}, {'P', 'O', 1}, {'C', 'O', 3}}, 3},
      {"rows the payload declares itself", {{'P', 'A', 3}, {'P', 'B', 0}}, 0},
  };
  int number = 0;
  for (const Case& c : cases) {
    // Each case gets its own folder and so a pdb.db with only its own rows.
    const std::string folder = kVorn + "\\case" + std::to_string(++number);
    image.folder(folder);
    {
      PdbFixture pdb(1, folder);
      // Every endpoint of every link exists as a payload, so only the link types decide the count.
      for (char payload : std::string("ABCDOPU")) pdb.payload(id(payload));
      for (const Link& link : c.links) pdb.dependency(id(link.from), id(link.to), link.type);
    }
    std::unique_ptr<Db> pdb = Db::openExisting(folder + "\\pdb.db", InstallerDatabase::Pdb);
    EXPECT_EQ(getRefCount(state, id('P'), *pdb), c.expected) << c.what;
  }
}

TEST_F(MiddleGenerationTest, CountsKeptInStepAgreeWithAFreshReadAfterEachRemoval) {
  const std::vector<Link> links = {{'A', 'B', 3}, {'A', 'C', 4}, {'B', 'C', 5}, {'U', 'C', 1}, {'D', 'U', 3},
                                   {'C', 'O', 1}, {'E', 'O', 3}, {'D', 'E', 4}, {'E', 'A', 7}};
  const std::string payloads = "ABCDEOU";
  {
    PdbFixture pdb(1, kVorn);
    for (char payload : payloads) pdb.payload(id(payload));
    for (const Link& link : links) pdb.dependency(id(link.from), id(link.to), link.type);
  }
  openDatabases();
  DependencyCounts counts(*state.pdb);
  // By the rules above, C starts at 4: A and B reference it directly, D through U, which upgrades
  // C, and E through O, which C upgrades. Each removal must lower the kept counts just as a full
  // reread would, with only the removed id reread.
  for (char removed : std::string("ADEU")) {
    RemovePayloadfromDB(state, id(removed), *state.pdb);
    counts.reread(*state.pdb, id(removed));
    // All seven payloads are compared after each removal, the removed ones included.
    for (char payload : payloads) {
      EXPECT_EQ(counts.refCount(id(payload)), getRefCount(state, id(payload), *state.pdb))
          << payload << " after removing " << removed;
    }
  }
}

// --- Rows --------------------------------------------------------------------------------

TEST_F(MiddleGenerationTest, RemovingAPayloadIsOneTransaction) {
  // The trigger refuses to delete kept's user_actions row; kept is also the upgraded id of an
  // upgrade row whose original is newer.
  const std::string kept = id('K'), removed = id('R'), newer = id('N');
  {
    PdbFixture pdb(1, kVorn);
    pdb.payload(kept);
    pdb.payload(removed);
    pdb.payload(newer);
    pdb.upgrade(newer, kept);
    pdb.userAction(kept);
    pdb.userAction(removed);
    pdb.exec("CREATE TRIGGER refuse BEFORE DELETE ON user_actions WHEN OLD.product_id = '%q' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END",
             kept.c_str());
  }
  openDatabases();
  // The refusal has to come out of the call as an exception, without the "deleted" entry being
  // logged.
  EXPECT_THROW(RemovePayloadfromDB(state, kept, *state.pdb), std::exception);
  EXPECT_FALSE(logHas("Finish : PayloadID deleted from PDB : " + kept));
  // A later removal's commit must not carry the refused payload's first two deletions.
  RemovePayloadfromDB(state, removed, *state.pdb);
  EXPECT_TRUE(logHas("Finish : PayloadID deleted from PDB : " + removed));
  // Closes the step's connection so the fresh reads below see only what was committed to the file.
  state.pdb.reset();
  EXPECT_TRUE(payloadRow(kept));
  EXPECT_FALSE(payloadRow(removed));
  // The upgrade row is counted through newer, its payloadIDOriginal.
  EXPECT_EQ(rowsOf({kept, newer}).size(), 4u);  // two payloads, the upgrade, the user action
}

TEST_F(MiddleGenerationTest, AllProductsRemovedOnlyWhenPdbHasNoPayload) {
  // With no database there is no proof that everything is gone, so the answer is false.
  EXPECT_FALSE(allLS5ProductsRemoved(state, nullptr));
  { PdbFixture pdb(1, kVorn); }
  openDatabases();
  EXPECT_TRUE(allLS5ProductsRemoved(state, state.pdb.get()));
  // A row with only an id is enough to count as a payload.
  state.pdb->execute("INSERT INTO payloads (PayloadID) VALUES (?)", {id('P')});
  EXPECT_FALSE(allLS5ProductsRemoved(state, state.pdb.get()));
}

// --- Update inventories ------------------------------------------------------------------

TEST_F(MiddleGenerationTest, OnlyAChannelThatIsOneFolderNameLosesItsInventory) {
  // Only "Channel-1" is a single plain folder name; empty, dot, dot-dot, separator and
  // leading-space values are refused.
  const struct Case {
    std::string channel;
    bool removed;
  } cases[] = {
      {"Channel-1", true}, {"", false}, {".", false}, {"..", false}, {"..\\..", false},
      {"a\\b", false},     {"a/b", false}, {" lead", false},
  };
  {
    MediaFixture media(1, kVorn, VorniFlavour::Windows);
    long number = 0;
    for (const Case& c : cases) {
      const std::string payload = id('P', ++number);
      media.payload(payload);
      media.payloadData(payload, 0, "ChannelID", c.channel);
    }
  }
  openDatabases();
  long number = 0;
  for (const Case& c : cases) {
    // Recreated on every pass, because the first case deletes Channel-1; a\b checks that "a\\b"
    // and "a/b" do not reach a nested folder.
    image.file(kInventories + "\\Channel-1\\inventory.xml", "x");
    image.file(kInventories + "\\a\\b\\inventory.xml", "x");
    image.file(kInventories + "\\Other\\inventory.xml", "x");
    // A refused channel returns false and deletes nothing; the ids are P1 to P8 in case order.
    EXPECT_EQ(removeUpdateInventory(state, id('P', ++number), state.media.get()), c.removed) << c.channel;
    EXPECT_EQ(image.exists(kInventories + "\\Channel-1"), !c.removed) << c.channel;
    EXPECT_TRUE(image.exists(kInventories + "\\Other\\inventory.xml")) << c.channel;
    EXPECT_TRUE(image.exists(kInventories + "\\a\\b\\inventory.xml")) << c.channel;
  }
  // A payload with no ChannelID row still returns true and only logs that no channel was found.
  EXPECT_TRUE(removeUpdateInventory(state, id('Z'), state.media.get()));
  EXPECT_TRUE(logHas("ChannelID not found for payload " + id('Z') + ":"));
}

// --- Removing a product ------------------------------------------------------------------

class ProductRemovalTest : public MiddleGenerationTest {
 protected:
  // Product S (its own driver payload) with payloads A (installed, needed by Q of another
  // product), B (not installed) and C (installed, needed by nobody).
  const Payload product{id('S'), "Suite S"};
  // Installed, and required by other, which belongs to no suite.
  const Payload needed{id('A'), "Payload A", 2, "ChanA"};
  // State 0: rows go but its files and inventory stay.
  const Payload notInstalled{id('B'), "Payload B", 0, "ChanB"};
  const Payload unneeded{id('C'), "Payload C", 2, "ChanC"};
  const Payload other{id('Q'), "Other Q"};

  // S is a Media_db.db suite and not a payload, yet it is listed as its own suite payload. Q is in
  // pdb.db and Media_db.db but in no suite, and only S and Q have user actions.
  void SetUp() override {
    const std::vector<Payload> all = {product, needed, notInstalled, unneeded, other};
    {
      MediaFixture media(1, kVorn, VorniFlavour::Windows);
      PdbFixture pdb(1, kVorn);
      media.suite(product.id, product.name);
      for (const Payload& payload : all) {
        if (payload.id != product.id) media.payload(payload.id, payload.name);
        if (payload.id != other.id) media.suitePayload(product.id, payload.id);
        if (!payload.channel.empty()) media.payloadData(payload.id, 0, "ChannelID", payload.channel);
        pdb.payload(payload.id, payload.name, payload.state);
      }
      // The only dependency: Q requires A, which gives A a count of 1.
      pdb.dependency(other.id, needed.id, kDependencyRequired);
      pdb.userAction(product.id);
      pdb.userAction(other.id);
    }
    for (const Payload& payload : all) installContent(payload);
    writeRemovalList(all);
    openDatabases();
  }
};

TEST_F(ProductRemovalTest, EachPayloadIsDecidedByItsParentsCountAndInstallState) {
  // The real tool is used here, so the order comes from the databases written in SetUp.
  installBuilt("Brackle.exe");
  EXPECT_TRUE(RemoveLS5SessionFromDB(state, product.id, state.pdb.get(), state.media.get()));
  EXPECT_TRUE(logHas(":: START - Uninstall sequence. Product: " + product.id + " ::"));
  EXPECT_TRUE(logHas(":: FINISH - Uninstall sequence. Payload: " + product.id + " ::"));
  const auto line = [](const Payload& p, const char* installed, int count, const char* action) {
    return "::Payload: " + p.id + ", Installed: " + installed + ", RefCount (of " + p.id + "): " +
           std::to_string(count) + ", Action: " + action + "::";
  };
  // A is installed but counted by Q, so it is skipped and no row removal is logged for it.
  EXPECT_TRUE(logHas(line(needed, "True", 1, "Skip")));
  EXPECT_TRUE(logHas(line(notInstalled, "False", 0, "Skip")));
  EXPECT_TRUE(logHas(line(unneeded, "True", 0, "Remove")));
  EXPECT_TRUE(logHas("PayloadID : " + needed.id + " is installed."));
  EXPECT_TRUE(logHas("PayloadID : " + notInstalled.id + " is not installed."));
  EXPECT_FALSE(logHas("::Removing payload: " + needed.id + " from DB::"));
  // B is not installed, so only its rows are removed.
  EXPECT_TRUE(logHas("::Removing payload: " + notInstalled.id + " from DB::"));
  // Closes the step's connection before the fresh reads.
  state.pdb.reset();

  // Needed by another product: files and rows stay.
  EXPECT_TRUE(contentWhole(needed));
  EXPECT_TRUE(payloadRow(needed.id));
  // Not installed: rows go, files stay.
  EXPECT_FALSE(payloadRow(notInstalled.id));
  EXPECT_TRUE(image.exists(folderOf(notInstalled)));
  EXPECT_TRUE(image.exists(kInventories + "\\ChanB"));
  // Installed and needed by nobody: everything goes.
  EXPECT_FALSE(payloadRow(unneeded.id));
  EXPECT_TRUE(contentGone(unneeded));
  EXPECT_FALSE(payloadRow(product.id));
  // No row in any table is left under S.
  EXPECT_EQ(rowsOf({product.id}), std::vector<std::string>{});
  // The other product is untouched.
  EXPECT_TRUE(contentWhole(other));
  // Q's payload row, its dependency on A and its user action.
  EXPECT_EQ(rowsOf({other.id}).size(), 3u);  // payload, its dependency, its user action
}

// A Brackle that fails or whose answer cannot be read is an error and removes nothing: the
// product is not reported removed. So is an empty answer for a product whose suite payloads
// Media_db.db lists and pdb.db holds: Brackle answered about other databases, or none.
TEST_F(ProductRemovalTest, ABrackleThatFailsOrPrintsNothingUsableRemovesNothing) {
  const struct Case {
    const char* what;
    std::string output;
    int exitCode;
  } cases[] = {
      {"usage error", "Please provide korvocode and filename", -1},
      {"invalid code", "Invalid korvocode provided", -4},
      {"other exit code", unneeded.id + "," + unneeded.id + "\r\n", 3},
      {"garbage", "garbage without a comma\r\n" + unneeded.id + "," + unneeded.id + "\r\n", 0},
      {"empty half", "," + unneeded.id + "\r\n", 0},
      {"nothing", "", 0},
  };
  const std::string brackle = std::string(pellow_testing::kProgramFolder) + "\\Brackle.exe";
  for (const Case& c : cases) {
    fakeBrackle(c.output, c.exitCode);
    // Reset before each case, so isUnsettled below shows what this case recorded.
    state.ledger = RunLedger{};
    // Each case must add exactly two errors: the unreadable order and the incomplete product.
    const std::size_t errors = state.log.errorSummaryList().size();
    EXPECT_FALSE(RemoveLS5SessionFromDB(state, product.id, state.pdb.get(), state.media.get())) << c.what;
    const std::vector<std::string> entries = logEntries();
    // Guards the two indexed reads below.
    ASSERT_GE(entries.size(), 2u);
    EXPECT_TRUE(entries[entries.size() - 2].starts_with("The uninstall order of " + product.id + " cannot be read from " +
                                                        brackle))
        << c.what;
    EXPECT_EQ(entries.back(), "Product " + product.id + " was not removed completely: what failed stays") << c.what;
    EXPECT_EQ(state.log.errorSummaryList().size(), errors + 2) << c.what;
    EXPECT_TRUE(isUnsettled(state, FactSource::Brackle)) << c.what;
  }
  EXPECT_TRUE(logHas("The uninstall order of " + product.id + " cannot be read from " + brackle +
                     ": its order is empty although " + kPdbPath + " holds its payloads"));
  // A product whose suite lists no payload has an empty order.
  state.ledger = RunLedger{};
  // The last case's empty output is still in the environment; Q's suite lists no payloads, so an
  // empty order there counts as success.
  EXPECT_TRUE(RemoveLS5SessionFromDB(state, other.id, state.pdb.get(), state.media.get()));
  state.pdb.reset();
  // No failed case removed anything: every row and every piece of content is still there.
  for (const Payload& payload : {product, needed, notInstalled, unneeded, other}) {
    EXPECT_TRUE(payloadRow(payload.id)) << payload.name;
    EXPECT_TRUE(contentWhole(payload)) << payload.name;
  }
}

// A payload whose rows cannot be removed keeps its Uninstall key, the way it is uninstalled
// while it is recorded; pdb.db is not written again in the run, so the pairs after it keep
// everything too.
TEST_F(ProductRemovalTest, ARecordThatStaysKeepsItsUninstallKeyAndEndsTheWrites) {
  // D is added only to pdb.db and the image, never to Media_db.db, so it is reached only through
  // Brackle's order.
  const Payload second{id('D'), "Payload D", 2, "ChanD"};
  // C comes first in the order, then D.
  fakeBrackle(unneeded.id + "," + unneeded.id + "\r\n" + second.id + "," + second.id + "\r\n", 0);
  {
    std::unique_ptr<Db> pdb = Db::openExisting(kPdbPath, InstallerDatabase::Pdb);
    pdb->execute("INSERT INTO payloads (PayloadID, productName, installState) VALUES (?, ?, 2)",
                 {second.id, second.name});
    // Makes the deletion of C's payloads row fail inside the removal's transaction.
    pdb->execute("CREATE TRIGGER keep BEFORE DELETE ON payloads WHEN OLD.PayloadID = '" + unneeded.id +
                 "' BEGIN SELECT RAISE(ABORT, 'kept'); END");
    pdb->commit();
  }
  installContent(second);

  // The failure on C is expected to make the whole product fail.
  EXPECT_FALSE(RemoveLS5SessionFromDB(state, product.id, state.pdb.get(), state.media.get()));

  EXPECT_TRUE(logHas("Exception during removal from DB, Ex: statement failed: kept"));
  // One failure, one error: the counts are not read again from the pdb.db the run stopped using.
  const std::vector<std::string> entries = logEntries();
  // An error from rereading the counts would be logged with this prefix, so none may appear.
  EXPECT_TRUE(std::none_of(entries.begin(), entries.end(),
                           [](const std::string& e) { return e.starts_with("Exception occured: Ex: "); }));
  EXPECT_TRUE(isUnsettled(state, FactSource::PdbDb));
  EXPECT_TRUE(logHas("Product " + product.id + " was not removed completely: what failed stays"));
  EXPECT_FALSE(logHas(":: FINISH - Uninstall sequence. Payload: " + product.id + " ::"));
  state.pdb.reset();
  EXPECT_TRUE(payloadRow(unneeded.id));
  // C's files are gone although its row stayed, so files go before the row removal.
  EXPECT_FALSE(image.exists(folderOf(unneeded) + "\\bin\\tool.dll"));
  EXPECT_NE(testing_support::exportRegText(kUninstall + "\\" + unneeded.id), "");
  // D comes after C in the order and keeps its row and its content.
  EXPECT_TRUE(payloadRow(second.id));
  EXPECT_TRUE(contentWhole(second));
}

TEST_F(ProductRemovalTest, CodesThatAreNotPayloadCodesAreNeverUsed) {
  // A product id that is not a code never reaches Brackle.
  fakeBrackle(unneeded.id + "," + unneeded.id + "\r\n", 0);
  // Rejected before any process starts: the journal records no child and C keeps its row.
  EXPECT_FALSE(RemoveLS5SessionFromDB(state, "..\\..", state.pdb.get(), state.media.get()));
  EXPECT_TRUE(journal("process").empty());
  EXPECT_TRUE(payloadRow(unneeded.id));

  // Lines whose halves are not codes are refused one by one; the others are removed.
  fakeBrackle("..\\..,..\\..\r\nHKLM,{X}\r\n" + unneeded.id + "," + unneeded.id + "\r\n", 0);
  EXPECT_FALSE(RemoveLS5SessionFromDB(state, product.id, state.pdb.get(), state.media.get()));
  const std::vector<std::string> entries = logEntries();
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const std::string& e) { return e.starts_with("Exception occured: Ex: "); }),
            2);
  // The refused "..\\.." line did not delete anything above the payload folders.
  EXPECT_TRUE(image.exists(kProducts));
  EXPECT_TRUE(contentGone(unneeded));
  // A is still required by Q.
  EXPECT_TRUE(contentWhole(needed));
}

// --- Silent removal ----------------------------------------------------------------------

class SilentRemovalTest : public MiddleGenerationTest {
 protected:
  // One product per band value, each its own single payload.
  const Payload ls5{id('F', 5), "Product LS5"};
  const Payload ls6{id('F', 6), "Product LS6"};
  const Payload sv{id('F', 7), "Product SV"};
  const Payload sv14{id('F', 8), "Product SV14"};

  // Each product is a suite whose only suite payload is itself; without a version there is no
  // DEVersion row, so it falls in LS5.
  void writeProducts(const std::vector<std::pair<Payload, std::optional<std::string>>>& products) {
    std::vector<Payload> payloads;
    {
      MediaFixture media(1, kVorn, VorniFlavour::Windows);
      PdbFixture pdb(1, kVorn);
      for (const auto& [payload, version] : products) {
        media.suite(payload.id, payload.name);
        media.suitePayload(payload.id, payload.id);
        if (version) media.payloadData(payload.id, 0, "DEVersion", *version);
        pdb.payload(payload.id, payload.name);
        pdb.userAction(payload.id);
        payloads.push_back(payload);
      }
    }
    for (const Payload& payload : payloads) installContent(payload);
    writeRemovalList(payloads);
    // The real tool, which reads the order from the databases just written.
    installBuilt("Brackle.exe");
    openDatabases();
  }

  // Picks the log entries that contain both a tab-space and ". {", keeping the text after the
  // tab-space, which holds the listed product names.
  std::vector<std::string> listed() const {
    std::vector<std::string> names;
    for (const std::string& entry : logEntries()) {
      const auto tab = entry.find("\t ");
      if (tab != std::string::npos && entry.find(". {") != std::string::npos) names.push_back(entry.substr(tab + 2));
    }
    return names;
  }
};

TEST_F(SilentRemovalTest, ABandTextListsEveryBandItNamesAsASubstring) {
  // LS5 has no DEVersion; the others have the band texts for LS6, SV and SV14.
  writeProducts({{ls5, std::nullopt}, {ls6, "6.0"}, {sv, "7.0"}, {sv14, "8.0"}});
  // "SV14" contains both "SV" and "SV14", but neither "LS5" nor "LS6", so exactly those two bands
  // are removed.
  silentRemoveAllLS5(state, "SV14");
  EXPECT_EQ(state.gLSInstallerType, "LS5");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Product SV", "Product SV14"}));
  EXPECT_TRUE(logHas("*-*-*-*-*-*-* Start removing product : SV14 *-*-*-*-*-*-*"));
  EXPECT_TRUE(logHas("*-*-*-*-*-*-* Finished removing product : SV14 *-*-*-*-*-*-*"));
  EXPECT_TRUE(contentGone(sv));
  EXPECT_TRUE(contentGone(sv14));
  EXPECT_TRUE(contentWhole(ls5));
  EXPECT_TRUE(contentWhole(ls6));
  // Payloads are left, so the databases stay open and in place.
  ASSERT_TRUE(state.pdb);
  EXPECT_TRUE(image.exists(kPdbPath));
  EXPECT_TRUE(image.exists(kMediaPath));

  // "LS5-LS5.5" names only LS5 as a substring, so LS6 is still left.
  silentRemoveAllLS5(state, "LS5-LS5.5");
  EXPECT_TRUE(contentGone(ls5));
  EXPECT_TRUE(contentWhole(ls6));
  EXPECT_TRUE(state.pdb);
}

TEST_F(SilentRemovalTest, InstallerFilesGoWhenNoPayloadIsLeft) {
  writeProducts({{ls6, "6.0"}});
  silentRemoveAllLS5(state, "LS6");
  EXPECT_TRUE(contentGone(ls6));
  // With no payload left, both connections are closed and both files deleted.
  EXPECT_FALSE(state.pdb);
  EXPECT_FALSE(state.media);
  EXPECT_FALSE(image.exists(kPdbPath));
  EXPECT_FALSE(image.exists(kMediaPath));
  // A later call in the same run lists nothing.
  silentRemoveAllLS5(state, "LS6");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Product LS6"}));
}

TEST_F(SilentRemovalTest, TheAllBandsTextAlwaysRemovesTheInstallerFiles) {
  writeProducts({{ls5, std::nullopt}, {sv, "7.0"}});
  // A payload no product lists stays in pdb.db.
  state.pdb->execute("INSERT INTO payloads (PayloadID, installState) VALUES (?, 2)", {id('Z')});
  // Committed, so the row is in the file when the step reads it.
  state.pdb->commit();
  // Even with Z left in pdb.db, the all-bands text deletes both database files.
  silentRemoveAllLS5(state, kAllMiddleBands);
  EXPECT_TRUE(contentGone(ls5));
  EXPECT_TRUE(contentGone(sv));
  EXPECT_FALSE(state.pdb);
  EXPECT_FALSE(image.exists(kPdbPath));
  EXPECT_FALSE(image.exists(kMediaPath));
}

// Products as the installers record them: a suite row of its own, with one core payload that
// Brackle's order lists; the suite itself is not in the order.
class SuiteRemovalTest : public MiddleGenerationTest {
 protected:
  // The suite's own row, its one core payload, and the DEVersion stored on the suite's id; none
  // means the LS5 band.
  struct Suite {
    Payload product;
    Payload core;
    std::optional<std::string> deVersion;
  };
  const Suite ls5{{id('F', 5), "Suite LS5"}, {id('C', 5), "Core LS5"}, std::nullopt};
  const Suite ls6{{id('F', 6), "Suite LS6"}, {id('C', 6), "Core LS6"}, "6.0"};
  const Payload requirer{id('R'), "Requirer"};

  // With `required`, a payload of no product requires the LS6 suite's own id.
  void writeSuites(bool required) {
    {
      MediaFixture media(1, kVorn, VorniFlavour::Windows);
      PdbFixture pdb(1, kVorn);
      // Only the suite ids have user actions; the cores are payloads listed under their suites.
      for (const Suite& suite : {ls5, ls6}) {
        media.suite(suite.product.id, suite.product.name);
        media.payload(suite.core.id, suite.core.name);
        media.suitePayload(suite.product.id, suite.core.id);
        if (suite.deVersion) media.payloadData(suite.product.id, 0, "DEVersion", *suite.deVersion);
        pdb.payload(suite.product.id, suite.product.name);
        pdb.payload(suite.core.id, suite.core.name);
        pdb.userAction(suite.product.id);
      }
      if (required) {
        pdb.payload(requirer.id, requirer.name);
        // Points at the suite id itself, not at its core.
        pdb.dependency(requirer.id, ls6.product.id, kDependencyRequired);
      }
    }
    // Only the cores have content on the image, and only the cores are on the removal list.
    for (const Suite& suite : {ls5, ls6}) installContent(suite.core);
    writeRemovalList({ls5.core, ls6.core});
    installBuilt("Brackle.exe");
    openDatabases();
  }

  // The table and column come from literals in the tests; only the value is bound. Reads through
  // state.pdb, so it sees the step's own connection.
  bool rowOf(const char* table, const char* column, const std::string& value) {
    return state.pdb->firstRow(std::string("SELECT 1 FROM ") + table + " WHERE " + column + " = ?", {value}).has_value();
  }
};

TEST_F(SuiteRemovalTest, ARemovedProductLeavesNoRowsAndTheLastOneTakesTheInstallerFiles) {
  writeSuites(/*required=*/false);
  silentRemoveAllLS5(state, "LS6");
  // Removing LS6 removes its core's content, and leaves LS5 untouched.
  EXPECT_TRUE(contentGone(ls6.core));
  EXPECT_TRUE(contentWhole(ls5.core));
  ASSERT_TRUE(state.pdb);
  EXPECT_FALSE(rowOf("payloads", "PayloadID", ls6.product.id));
  EXPECT_FALSE(rowOf("user_actions", "product_id", ls6.product.id));
  EXPECT_TRUE(logHas("Finish : PayloadID deleted from PDB : " + ls6.product.id));
  // The suite row is gone from pdb.db, so LS6 lists nothing any more.
  EXPECT_TRUE(getProductList(state, state.pdb.get(), state.media.get(), "LS6").ids.empty());
  EXPECT_EQ(getProductList(state, state.pdb.get(), state.media.get(), "LS5").ids, std::vector<std::string>{ls5.product.id});

  // Removing the last product leaves pdb.db without payloads: the installer files go.
  silentRemoveAllLS5(state, "LS5");
  EXPECT_TRUE(contentGone(ls5.core));
  EXPECT_FALSE(state.pdb);
  EXPECT_FALSE(image.exists(kPdbPath));
  EXPECT_FALSE(image.exists(kMediaPath));
}

// The requirer counts the LS6 suite id, so the product keeps its rows, while its core, counted by
// nobody, still loses its content.
TEST_F(SuiteRemovalTest, AProductThatAPayloadStillRequiresKeepsItsRows) {
  writeSuites(/*required=*/true);
  EXPECT_TRUE(RemoveLS5SessionFromDB(state, ls6.product.id, state.pdb.get(), state.media.get()));
  EXPECT_TRUE(contentGone(ls6.core));
  EXPECT_TRUE(rowOf("payloads", "PayloadID", ls6.product.id));
  EXPECT_TRUE(rowOf("user_actions", "product_id", ls6.product.id));
  // The product's own count is logged with the skip decision.
  EXPECT_TRUE(logHas("::Product: " + ls6.product.id + ", RefCount: 1, Action: Skip::"));
}

// --- End to end --------------------------------------------------------------------------

// Two products sharing payloads: X (a base that needs a library of X's own and a payload it
// shares with Y, a language pack and a patch of that base, an upgrade chain) and Y, which needs X's shared base and the payload
// X's upgraded payload replaced. Removing X leaves exactly Y's files, rows, keys and
// registrations, and X's payloads that Y still needs.
TEST_F(MiddleGenerationTest, RemovingOneOfTwoProductsSharingPayloadsLeavesTheOtherWhole) {
  // X is only a suite in Media_db.db; its payloads are listed under it.
  const Payload x{id('X'), "Product X"};
  const Payload shared{id('A'), "Shared A", 2, "ChanShared"};
  const Payload base{id('B'), "X Base", 2, "ChanXBase"};
  const Payload library{id('C'), "X Library"};
  const Payload pack{id('L'), "X Base Pack", 2, "ChanXPack"};
  // Patch is in pdb.db only and is listed by no suite.
  const Payload patch{id('T'), "X Base Patch"};
  const Payload upgraded{id('U', 2), "X Upgraded", 2, "ChanXU"};
  // original and middle get no payloads rows; they appear only in the upgrade chain, and original
  // also as an X suite payload.
  const std::string original = id('U', 0), middle = id('U', 1);
  const Payload y{id('Y'), "Product Y", 2, "ChanY"};
  const Payload yOwn{id('Y', 1), "Y Own", 2, "ChanYOwn"};
  const std::vector<Payload> all = {x, shared, base, library, pack, patch, upgraded, y, yOwn};
  {
    MediaFixture media(1, kVorn, VorniFlavour::Windows);
    PdbFixture pdb(1, kVorn);
    media.suite(x.id, x.name);
    media.suite(y.id, y.name);
    for (const Payload& payload : {shared, base, library, pack, upgraded, yOwn}) media.payload(payload.id, payload.name);
    media.payload(original, upgraded.name);
    for (const std::string& payload : {x.id, shared.id, base.id, library.id, pack.id, original}) {
      media.suitePayload(x.id, payload);
    }
    for (const std::string& payload : {y.id, shared.id, yOwn.id}) media.suitePayload(y.id, payload);
    for (const Payload& payload : all) {
      if (!payload.channel.empty()) media.payloadData(payload.id, 0, "ChannelID", payload.channel);
      pdb.payload(payload.id, payload.name, payload.state);
      pdb.payloadData(payload.id, 0, "INSTALLDIR", folderOf(payload));
    }
    pdb.dependency(base.id, shared.id, kDependencyRequired);
    pdb.dependency(base.id, library.id, kDependencyRecommended);
    // Pack and patch point at base with types that add no count, so base's only counted references
    // come from inside X.
    pdb.dependency(pack.id, base.id, kDependencyLoadLangPack);
    pdb.dependency(patch.id, base.id, kDependencyLoadPatch);
    pdb.upgrade(original, middle);
    pdb.upgrade(middle, upgraded.id);
    // upgraded declares that it upgrades middle, and yOwn requires middle, so upgraded keeps a
    // count from Y.
    pdb.dependency(upgraded.id, middle, kDependencyUpgrades);
    // Y counts shared, so shared stays although X lists it too.
    pdb.dependency(y.id, shared.id, kDependencyCritical);
    pdb.dependency(yOwn.id, middle, kDependencyRequired);
    pdb.userAction(x.id);
    pdb.userAction(y.id);
  }
  for (const Payload& payload : all) installContent(payload);
  writeRemovalList(all);
  // Y's payloads and the shared one are also registered with Windows Installer.
  for (const Payload& payload : {shared, y, yOwn}) {
    winplat::InstalledProduct registration;
    registration.code = winplat::utf8ToWide(payload.id);
    registration.properties[L"ProductName"] = winplat::utf8ToWide(payload.name);
    ASSERT_EQ(winplat::registerProduct(registration), 0);
  }
  installBuilt("Brackle.exe");
  installBuilt("Morrel.exe");
  openDatabases();

  // Everything Y still needs, and the two upgrade-chain ids whose rows must stay.
  const std::set<std::string> kept = {shared.id, upgraded.id, y.id, yOwn.id, original, middle};
  const std::vector<std::string> keptRows = rowsOf(kept);
  std::map<std::string, std::string> keptKeys;
  for (const Payload& payload : {shared, upgraded, y, yOwn}) {
    keptKeys[payload.id] = testing_support::exportRegText(kUninstall + "\\" + payload.id);
  }
  // Snapshot of the whole Installer classes key, so any change made by the removal shows up.
  const std::string classes = testing_support::exportRegText("HKEY_CLASSES_ROOT\\Installer");

  EXPECT_TRUE(RemoveLS5SessionFromDB(state, x.id, state.pdb.get(), state.media.get()));
  // After X goes, the LS5 band lists only Y.
  const ProductList left = getProductList(state, state.pdb.get(), state.media.get(), "LS5");
  EXPECT_EQ(left.ids, std::vector<std::string>{y.id});
  state.pdb.reset();

  // X's own payloads are gone: files, inventories, keys, rows; the library too, once the base
  // that needed it was gone.
  for (const Payload& payload : {x, base, library, pack, patch}) {
    EXPECT_TRUE(contentGone(payload)) << payload.name;
    EXPECT_FALSE(payloadRow(payload.id)) << payload.name;
  }
  EXPECT_EQ(rowsOf({x.id, base.id, library.id, pack.id, patch.id}), std::vector<std::string>{});
  // What Y needs stays exactly as it was.
  for (const Payload& payload : {shared, upgraded, y, yOwn}) {
    EXPECT_TRUE(image.exists(folderOf(payload) + "\\bin\\tool.dll")) << payload.name;
    EXPECT_TRUE(image.exists(kInventories + "\\" + payload.channel + "\\inventory.xml")) << payload.name;
    EXPECT_EQ(testing_support::exportRegText(kUninstall + "\\" + payload.id), keptKeys[payload.id]) << payload.name;
    // upgraded was never registered with Windows Installer, so its state is not checked.
    if (payload.id != upgraded.id) {
      EXPECT_EQ(winplat::msiQueryProductState(winplat::utf8ToWide(payload.id)), winplat::INSTALLSTATE_DEFAULT);
    }
  }
  EXPECT_EQ(rowsOf(kept), keptRows);
  EXPECT_EQ(testing_support::exportRegText("HKEY_CLASSES_ROOT\\Installer"), classes);
  // Brackle ran once, as a child process, with X's id; nothing else was started.
  const std::vector<std::string> started = journal("process");
  ASSERT_EQ(started.size(), 1u);
  // The command line must pass X's id right after the quoted Brackle path.
  EXPECT_NE(started[0].find("Brackle.exe\" " + x.id), std::string::npos) << started[0];
}

}  // namespace
}  // namespace pellow
