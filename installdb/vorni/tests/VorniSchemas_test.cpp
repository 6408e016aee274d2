/*
 * Tests the SQL schemas of the collection database vorn.db, the payload database pdb.db and the
 * media database Media_db.db. SchemaLayoutTest builds each version through a fixture and renders
 * tables, columns, keys and triggers from SQLite's catalog as text to compare with fixed strings.
 * It also checks that each version holds the tables the cleaners read. The trigger tests fill a
 * database through a fixture, then send statements through refusal, a bare connection, to see
 * which statements the triggers refuse and what they delete along the way. This includes where the
 * macOS and Windows media schemas differ.
 */
#include "installdb/vorni/VorniSchemas.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "installdb/vorni/VorniTablesRead.h"
#include "installdb/vorni/tests/VorniTestImage.h"

using testing_support::kVornFolder;

namespace {

// The layout of a database as SQLite reports it: one line per table ("name: column TYPE NN
// DEFAULT x PKn FK table.column [ON DELETE action] | ...") and one per trigger ("trigger name
// ON table").
class SchemaLayoutTest : public VorniTest {
 protected:
  // rows returns each result row as its values joined by '|', so every helper here splits at bars.
  // Tables come in name order; for each one the foreign keys are gathered into a map keyed by
  // column first, so the column walk can add them in place.
  std::string layout(const std::string& file) {
    std::string text;
    for (const std::string& table : rows(kVornFolder, file, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
      std::map<std::string, std::string> references;
      for (const std::string& reference :
           rows(kVornFolder, file,
                ("SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list('" + table + "')").c_str())) {
        // The four fields are cut at the first three bars, and on_delete keeps the rest. SQLite's
        // default NO ACTION is left out, so "collectionPayloadID|zelp_payload|payloadID|RESTRICT"
        // becomes "zelp_payload.payloadID ON DELETE RESTRICT".
        const std::size_t first = reference.find('|');
        const std::size_t second = reference.find('|', first + 1);
        const std::size_t third = reference.find('|', second + 1);
        const std::string onDelete = reference.substr(third + 1);
        references[reference.substr(0, first)] = reference.substr(first + 1, second - first - 1) + "." +
                                                 reference.substr(second + 1, third - second - 1) +
                                                 (onDelete == "NO ACTION" ? "" : " ON DELETE " + onDelete);
      }
      text += table + ":";
      const std::string columns = "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')";
      for (const std::string& column : rows(kVornFolder, file, columns.c_str())) {
        std::vector<std::string> parts;
        // Splits at every bar and keeps empty fields, so the five fields land at fixed indexes.
        // "installState|INT|1|0|0" renders as " installState INT NN DEFAULT 0 |": notnull 1 adds
        // NN, the non-empty default adds DEFAULT, and pk 0 adds nothing.
        for (std::size_t start = 0;;) {
          const std::size_t bar = column.find('|', start);
          parts.push_back(column.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
          if (bar == std::string::npos) break;
          start = bar + 1;
        }
        text += " " + parts[0] + " " + parts[1];
        if (parts[2] == "1") text += " NN";
        if (!parts[3].empty()) text += " DEFAULT " + parts[3];
        // pk is the column's 1-based place in the primary key, so a three-column key prints PK1,
        // PK2 and PK3.
        if (parts[4] != "0") text += " PK" + parts[4];
        if (references.count(parts[0]) != 0) text += " FK " + references[parts[0]];
        text += " |";
      }
      text += "\n";
    }
    for (const std::string& trigger :
         rows(kVornFolder, file, "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name")) {
      text += "trigger " + trigger.substr(0, trigger.find('|')) + " ON " + trigger.substr(trigger.find('|') + 1) + "\n";
    }
    return text;
  }
};

// Version 2 of vorn.db only adds kVornVersion2Triggers. Their names start with i and u, which sort
// after every ctd, cti and ctu name here, so appending them keeps the name order that layout
// produces.
const char kVornVersion1Layout[] =
    "collection_data: collectionID TEXT NN PK1 FK zelp_collection.collectionID | domain TEXT NN PK2 | key TEXT NN PK3 | value TEXT |\n"
    "payload_data: payloadID TEXT NN PK1 FK zelp_payload.payloadID | domain TEXT NN PK2 | key TEXT NN PK3 | value TEXT |\n"
    "pcd_meta: key TEXT NN PK1 | value TEXT NN |\n"
    "upgraded_payloads: payloadIDOriginal TEXT NN PK1 FK zelp_payload.payloadID | payloadIDUpgraded TEXT NN FK zelp_payload.payloadID |\n"
    "zelp_collection: collectionID TEXT NN PK1 | collectionPayloadID TEXT NN FK zelp_payload.payloadID ON DELETE RESTRICT | tsInstalled INT | tsModified INT |\n"
    "zelp_collection_payload: collectionID TEXT NN PK1 FK zelp_collection.collectionID ON DELETE CASCADE | payloadID TEXT NN PK2 FK zelp_payload.payloadID ON DELETE RESTRICT | installState INT NN DEFAULT 0 | tsInstalled INTEGER |\n"
    "zelp_payload: payloadID TEXT NN PK1 | productFamily TEXT NN | productName TEXT NN | version TEXT NN | signature TEXT NN |\n"
    "zelp_payload_constraint: payloadID TEXT NN PK1 FK zelp_payload.payloadID ON DELETE CASCADE | payloadIDb TEXT NN PK2 | constraintType INTEGER NN PK3 |\n"
    "trigger ctd_zelp_collection ON zelp_collection\n"
    "trigger ctd_zelp_collection_payload ON zelp_collection_payload\n"
    "trigger ctd_zelp_payload ON zelp_payload\n"
    "trigger cti_collection_data ON collection_data\n"
    "trigger cti_payload_data ON payload_data\n"
    "trigger cti_zelp_collection_payload ON zelp_collection_payload\n"
    "trigger cti_zelp_payload_constraint ON zelp_payload_constraint\n"
    "trigger ctu_collection_data ON collection_data\n"
    "trigger ctu_payload_data ON payload_data\n"
    "trigger ctu_zelp_collection_payload ON zelp_collection_payload\n"
    "trigger ctu_zelp_payload_constraint ON zelp_payload_constraint\n";

const char kVornVersion2Triggers[] =
    "trigger insert_upgraded_payloads ON upgraded_payloads\n"
    "trigger update_upgraded_payloads ON upgraded_payloads\n";

const char kPdbLayout[] =
    "dependencies: PayloadID TEXT NN PK1 FK payloads.PayloadID ON DELETE CASCADE | PayloadIDb TEXT NN PK2 | type INTEGER NN FK dependency_types.type |\n"
    "dependency_type: type INTEGER NN PK1 | description TEXT NN |\n"
    "payload_data: PayloadID TEXT NN PK1 FK payloads.PayloadID | domain TEXT NN PK2 | key TEXT NN PK3 | value TEXT |\n"
    "payloads: PayloadID TEXT NN PK1 | productFamily TEXT | productName TEXT | version TEXT | signature TEXT | installState INT NN DEFAULT 0 | installTime INT |\n"
    "pcd_meta: key TEXT NN PK1 | value TEXT NN |\n"
    "upgraded_payloads: payloadIDOriginal TEXT NN PK1 | payloadIDUpgraded TEXT NN PK2 FK payloads.PayloadID |\n"
    "user_actions: product_id TEXT NN | actor TEXT | time_action TEXT NN |\n"
    "trigger ctd_payloads ON payloads\n"
    "trigger cti_dependencies ON dependencies\n"
    "trigger cti_payload_data ON payload_data\n"
    "trigger ctu_dependencies ON dependencies\n"
    "trigger ctu_payload_data ON payload_data\n";

// Tables and triggers of media version 1 are kept apart so that they can be joined for both the
// macOS and the Windows build, which are expected to render the same.
const char kMediaVersion1Tables[] =
    "Branding: ProductID TEXT NN PK1 FK Suites.ProductID | resource_type TEXT NN PK2 | resource_data TEXT NN |\n"
    "DependencyData: PayloadID TEXT NN PK1 FK Payloads.PayloadID | PayloadIDb TEXT PK2 | type TEXT NN PK3 | product_family TEXT PK4 | product_name TEXT PK5 | version TEXT PK6 |\n"
    "EULA_Files: productID TEXT NN PK1 | langCode TEXT NN PK2 | eula TEXT NN |\n"
    "PayloadData: PayloadID TEXT NN PK1 FK Payloads.PayloadID | domain TEXT NN PK2 | key TEXT NN PK3 | value TEXT NN |\n"
    "Payloads: PayloadID TEXT NN PK1 | payload_family TEXT NN | payload_name TEXT NN | payload_version TEXT NN | payload_type TEXT NN |\n"
    "SuitePayloads: ProductID TEXT NN PK1 FK Suites.ProductID | PayloadID TEXT NN PK2 FK Payloads.PayloadID |\n"
    "Suites: ProductID TEXT NN PK1 | group_name TEXT NN | group_family TEXT NN | display_name TEXT NN |\n";

const char kMediaVersion1Triggers[] =
    "trigger ctd_Payloads ON Payloads\n"
    "trigger ctd_Suites ON Suites\n"
    "trigger cti_DependencyData ON DependencyData\n"
    "trigger cti_PayloadData ON PayloadData\n"
    "trigger ctu_DependencyData ON DependencyData\n"
    "trigger ctu_PayloadData ON PayloadData\n";

// Each versions array holds its scripts in order, with a null right after the last. The Windows
// media list therefore knows version 1 only, against three versions on macOS.
TEST(VorniSchemaListsTest, EachVersionHasItsNumberOfStatements) {
  EXPECT_EQ(vorniSchemaStatementCount(gVornSchema_v1), 21);
  EXPECT_EQ(vorniSchemaStatementCount(gVornSchema_v2), 13);
  EXPECT_EQ(vorniSchemaStatementCount(gpdbSchema_v1), 22);
  EXPECT_EQ(vorniSchemaStatementCount(gmediadbSchema_v1), 13);
  EXPECT_EQ(vorniSchemaStatementCount(gmediadbSchema_v2), 7);
  EXPECT_EQ(vorniSchemaStatementCount(gmediadbSchema_v3), 4);
  EXPECT_EQ(vorniSchemaStatementCount(win::gmediadbSchema_v1), 13);
  EXPECT_EQ(gVornSchemas[2], nullptr);
  EXPECT_EQ(gPdbSchemas[1], nullptr);
  EXPECT_EQ(gMdbSchemas[3], nullptr);
  EXPECT_EQ(win::gMdbSchemas[1], nullptr);
}

// Each fixture lives only inside its braces, so the file is finished before layout reads it.
// Removing the file between versions makes the version 2 fixture start with no database.
TEST_F(SchemaLayoutTest, CollectionDatabaseVersions) {
  { testing_support::VornFixture vorn(1); }
  EXPECT_EQ(layout("vorn.db"), kVornVersion1Layout);
  ASSERT_TRUE(machine::removeTree(testing_support::kVornDatabase));
  { testing_support::VornFixture vorn(2); }
  EXPECT_EQ(layout("vorn.db"), std::string(kVornVersion1Layout) + kVornVersion2Triggers);
}

// A new pdb.db already holds the eight dependency types, 0 to 7.
TEST_F(SchemaLayoutTest, PayloadDatabase) {
  { testing_support::PdbFixture pdb; }
  EXPECT_EQ(layout("pdb.db"), kPdbLayout);
  EXPECT_EQ(pdbRows("SELECT type, description FROM dependency_type ORDER BY type"),
            (std::vector<std::string>{"0|Conflicts", "1|Upgrades", "2|Requires", "3|Required", "4|Critical",
                                      "5|Recommended", "6|loadPatch", "7|loadLangPack"}));
}

// Version 3 adds EULA_Content, EULA_Ref, EULA_Version and pcd_meta, plus the triggers
// ctd_Payloads_v2, ctd_eula_content and ctd_eula_version; EULA_Files stays. The Windows build at
// version 1 renders the same as macOS, though later tests show that its triggers delete
// differently.
TEST_F(SchemaLayoutTest, MediaDatabaseVersions) {
  { testing_support::MediaFixture media(1); }
  EXPECT_EQ(layout("Media_db.db"), std::string(kMediaVersion1Tables) + kMediaVersion1Triggers);
  ASSERT_TRUE(machine::removeTree(testing_support::kMediaDatabase));
  { testing_support::MediaFixture media(3); }
  // pcd_meta comes last, and ctd_Suites before ctd_eula_content, because ORDER BY name compares
  // bytes and upper-case letters sort before lower-case ones.
  EXPECT_EQ(layout("Media_db.db"),
            "Branding: ProductID TEXT NN PK1 FK Suites.ProductID | resource_type TEXT NN PK2 | resource_data TEXT NN |\n"
            "DependencyData: PayloadID TEXT NN PK1 FK Payloads.PayloadID | PayloadIDb TEXT PK2 | type TEXT NN PK3 | product_family TEXT PK4 | product_name TEXT PK5 | version TEXT PK6 |\n"
            "EULA_Content: eula_hash TEXT NN PK1 | Content TEXT NN |\n"
            "EULA_Files: productID TEXT NN PK1 | langCode TEXT NN PK2 | eula TEXT NN |\n"
            "EULA_Ref: productID TEXT NN PK1 | langCode TEXT NN PK2 | eula_hash TEXT NN |\n"
            "EULA_Version: eula_hash TEXT NN PK1 | Version TEXT NN | Reserved TEXT |\n"
            "PayloadData: PayloadID TEXT NN PK1 FK Payloads.PayloadID | domain TEXT NN PK2 | key TEXT NN PK3 | value TEXT NN |\n"
            "Payloads: PayloadID TEXT NN PK1 | payload_family TEXT NN | payload_name TEXT NN | payload_version TEXT NN | payload_type TEXT NN |\n"
            "SuitePayloads: ProductID TEXT NN PK1 FK Suites.ProductID | PayloadID TEXT NN PK2 FK Payloads.PayloadID |\n"
            "Suites: ProductID TEXT NN PK1 | group_name TEXT NN | group_family TEXT NN | display_name TEXT NN |\n"
            "pcd_meta: key TEXT NN PK1 | value TEXT NN |\n"
            "trigger ctd_Payloads ON Payloads\n"
            "trigger ctd_Payloads_v2 ON Payloads\n"
            "trigger ctd_Suites ON Suites\n"
            "trigger ctd_eula_content ON EULA_Ref\n"
            "trigger ctd_eula_version ON EULA_Content\n"
            "trigger cti_DependencyData ON DependencyData\n"
            "trigger cti_PayloadData ON PayloadData\n"
            "trigger ctu_DependencyData ON DependencyData\n"
            "trigger ctu_PayloadData ON PayloadData\n");
  ASSERT_TRUE(machine::removeTree(testing_support::kMediaDatabase));
  { testing_support::MediaFixture media(1, kVornFolder, VorniFlavour::Windows); }
  EXPECT_EQ(layout("Media_db.db"), std::string(kMediaVersion1Tables) + kMediaVersion1Triggers);
}

// A run checks each database for the tables its steps read: every version the installers
// write has them, or a sound database of that version would be taken for one that cannot be
// used.
TEST_F(SchemaLayoutTest, EveryVersionHasTheTablesTheCleanersRead) {
  // Returns, in the order given, the names in tables that sqlite_master lacks; an empty vector
  // means every table is present.
  const auto missing = [&](const std::string& file, std::span<const std::string_view> tables) {
    const std::vector<std::string> present =
        rows(kVornFolder, file, "SELECT name FROM sqlite_master WHERE type = 'table'");
    std::vector<std::string> absent;
    for (const std::string_view table : tables) {
      if (std::find(present.begin(), present.end(), table) == present.end()) absent.emplace_back(table);
    }
    return absent;
  };
  for (const int version : {1, 2}) {
    { testing_support::VornFixture vorn(version); }
    EXPECT_EQ(missing("vorn.db", kVornTablesRead), std::vector<std::string>{}) << "vorn.db version " << version;
    ASSERT_TRUE(machine::removeTree(testing_support::kVornDatabase));
  }
  { testing_support::PdbFixture pdb; }
  EXPECT_EQ(missing("pdb.db", kPdbTablesRead), std::vector<std::string>{});
  // macOS media versions 1 to 3 and Windows version 1 must all hold every table in kMdbTablesRead.
  const struct {
    int version;
    VorniFlavour flavour;
  } mediaVersions[] = {{1, VorniFlavour::MacOS}, {2, VorniFlavour::MacOS}, {3, VorniFlavour::MacOS}, {1, VorniFlavour::Windows}};
  for (const auto& media : mediaVersions) {
    { testing_support::MediaFixture fixture(media.version, kVornFolder, media.flavour); }
    EXPECT_EQ(missing("Media_db.db", kMdbTablesRead), std::vector<std::string>{}) << "Media_db.db version " << media.version;
    ASSERT_TRUE(machine::removeTree(testing_support::kMediaDatabase));
  }
}

// Runs statements on a database of the image through a plain connection (recursive triggers
// off, as the store keeps them) and returns SQLite's message of the first that fails.
std::string refusal(const std::string& machinePath, const std::string& statements) {
  // The open has no SQLITE_OPEN_CREATE, and sqlite3_exec stops at the first failing statement;
  // statements before it run in autocommit, so their changes stay. With recursive triggers off,
  // SQLite removes a row displaced by REPLACE without firing its delete triggers, which the
  // collection test relies on.
  const std::optional<machine::ResolvedPath> path = machine::resolve(machinePath);
  sqlite3* connection = nullptr;
  sqlite3_open_v2(path->hostPath().c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr);
  char* message = nullptr;
  const int result = sqlite3_exec(connection, ("PRAGMA recursive_triggers=OFF; " + statements).c_str(), nullptr,
                                  nullptr, &message);
  // A trigger's RAISE and a violated UNIQUE key both give SQLITE_CONSTRAINT in the low byte of the
  // result. Any other failure gets " (not a constraint)" appended, so a syntax error or a missing
  // table cannot match an expected message.
  std::string text = result == SQLITE_OK ? "accepted" : (message != nullptr ? message : "?");
  if (result != SQLITE_OK && (result & 0xff) != SQLITE_CONSTRAINT) text += " (not a constraint)";
  sqlite3_free(message);
  sqlite3_close(connection);
  return text;
}

class SchemaTriggerTest : public VorniTest {};

// The fixture leaves collection C holding payload P with installState 2. Every case is refused, so
// the data stays the same for the next case. Deletes from zelp_collection_payload, zelp_collection
// or zelp_payload all end in the same ctd_zelp_collection_payload message, because each one
// reaches that membership row while its state is 2.
TEST_F(SchemaTriggerTest, CollectionDatabaseRefusals) {
  {
    testing_support::VornFixture vorn;
    vorn.payload("P");
    vorn.collection("C", "P");
    vorn.membership("C", "P", 2);
    vorn.constraint("P", "Q", 0);
    vorn.collectionData("C", 5, "k", "v");
    vorn.payloadData("P", 0, "k", "v");
  }
  const std::pair<const char*, const char*> cases[] = {
      {"INSERT INTO collection_data VALUES ('X', 0, 'k', 'v')", "cti_collection_data: collectionID is invalid."},
      {"UPDATE collection_data SET collectionID = 'X'", "ctu_collection_data: collectionID is invalid."},
      {"INSERT INTO payload_data VALUES ('X', 0, 'k', 'v')", "cti_payload_data: payloadID is invalid."},
      {"UPDATE payload_data SET payloadID = 'X'", "ctu_payload_data: payloadID is invalid."},
      {"INSERT INTO zelp_collection_payload VALUES ('X', 'P', 0, 1)", "cti_zelp_collection_payload: collectionID is invalid."},
      {"INSERT INTO zelp_collection_payload VALUES ('C', 'X', 0, 1)", "cti_zelp_collection_payload: payloadID is invalid."},
      {"UPDATE zelp_collection_payload SET collectionID = 'X'", "ctu_zelp_collection_payload: collectionID is invalid."},
      {"UPDATE zelp_collection_payload SET payloadID = 'X'", "ctu_zelp_collection_payload: payloadID is invalid."},
      {"INSERT INTO zelp_payload_constraint VALUES ('X', 'P', 0)", "cti_zelp_payload_constraint: payloadID is invalid."},
      {"UPDATE zelp_payload_constraint SET payloadID = 'X'", "ctu_zelp_payload_constraint: payloadID is invalid."},
      {"DELETE FROM zelp_collection_payload", "ctd_zelp_collection_payload: Payload must be marked as uninstalled before removing"},
      {"DELETE FROM zelp_collection", "ctd_zelp_collection_payload: Payload must be marked as uninstalled before removing"},
      {"DELETE FROM zelp_payload", "ctd_zelp_collection_payload: Payload must be marked as uninstalled before removing"},
  };
  for (const auto& [statement, message] : cases) {
    EXPECT_EQ(refusal(testing_support::kVornDatabase, statement), message) << statement;
  }
  // The REPLACE puts the membership row back with installState 0. With recursive triggers off, the
  // displaced row goes without firing ctd_zelp_collection_payload. The collection delete that
  // follows then meets state 0 and goes through, leaving collection_data and
  // zelp_collection_payload empty.
  EXPECT_EQ(refusal(testing_support::kVornDatabase,
                    "INSERT OR REPLACE INTO zelp_collection_payload VALUES ('C', 'P', 0, 2); DELETE FROM zelp_collection"),
            "accepted")
      << "a replaced row does not run the delete trigger";
  EXPECT_TRUE(vornRows("SELECT * FROM collection_data").empty());
  EXPECT_TRUE(vornRows("SELECT * FROM zelp_collection_payload").empty());
}

// P is a member of C with installState 0, so its removal is allowed. P has a constraint and data,
// and it sits on both sides of upgrade rows (A to P and P to Z). After the delete all four tables
// are empty, both upgrade rows included; C itself points at Z.
TEST_F(SchemaTriggerTest, DeletingACollectionPayloadClearsEveryRowThatNamesIt) {
  {
    testing_support::VornFixture vorn;
    for (const char* id : {"A", "P", "Z"}) vorn.payload(id);
    vorn.collection("C", "Z");
    vorn.membership("C", "P", 0);
    vorn.constraint("P", "Q", 1);
    vorn.payloadData("P", 0, "k", "v");
    vorn.upgrade("A", "P");
    vorn.upgrade("P", "Z");
  }
  EXPECT_EQ(refusal(testing_support::kVornDatabase, "DELETE FROM zelp_payload WHERE payloadID = 'P'"), "accepted");
  for (const char* table : {"zelp_collection_payload", "zelp_payload_constraint", "payload_data", "upgraded_payloads"}) {
    EXPECT_TRUE(vornRows((std::string("SELECT * FROM ") + table).c_str()).empty()) << table;
  }
}

// The file is made at version 1 with a chain of eleven upgrade rows from N0 to N11 and a cycle
// between X and Y. After the store opens it, a single insert of D to N0 leaves every row from D or
// any N pointing at N11. The insert still returns kVorniOK with the X and Y cycle present. %q is
// SQLite's quoting format.
TEST_F(SchemaTriggerTest, VersionTwoRedirectsNewUpgradeRowsAndEndsOnCycles) {
  {
    testing_support::VornFixture vorn(1);
    for (int index = 0; index <= 11; ++index) vorn.payload("N" + std::to_string(index));
    for (const char* id : {"D", "X", "Y"}) vorn.payload(id);
    for (int index = 0; index < 11; ++index) vorn.upgrade("N" + std::to_string(index), "N" + std::to_string(index + 1));
    vorn.upgrade("X", "Y");
    vorn.upgrade("Y", "X");
  }
  VorniDataStore store(kVornFolder, "vorn.db", gVornSchemas, false, true, kVorniCollectionSchema, true);
  ASSERT_EQ(store.status(), kVorniOK);
  EXPECT_EQ(store.queryNR("INSERT INTO upgraded_payloads VALUES ('%q', '%q')", "D", "N0"), kVorniOK);
  EXPECT_EQ(store.commit(), kVorniOK);
  const std::vector<std::string> targets = rows(kVornFolder, "vorn.db",
      "SELECT DISTINCT payloadIDUpgraded FROM upgraded_payloads WHERE payloadIDOriginal LIKE 'N%' OR payloadIDOriginal = 'D'");
  EXPECT_EQ(targets, std::vector<std::string>{"N11"}) << "a chain of twelve payloads collapses to its end";
}

// dependencies is keyed on PayloadID and PayloadIDb without type, so a second type for the pair P
// and Q breaks the key, while INSERT OR REPLACE swaps type 3 for 4. Deleting P clears its
// dependencies and payload_data rows, but the upgrade row O|P is expected to stay.
TEST_F(SchemaTriggerTest, PayloadDatabaseRefusalsAndCascades) {
  {
    testing_support::PdbFixture pdb;
    pdb.payload("P");
    pdb.payload("Q");
    pdb.dependency("P", "Q", 3);
    pdb.payloadData("P", 0, "k", "v");
    pdb.upgrade("O", "P");
  }
  const std::pair<const char*, const char*> cases[] = {
      {"INSERT INTO dependencies VALUES ('X', 'P', 3)", "cti_dependencies: PayloadID is invalid."},
      {"UPDATE dependencies SET PayloadID = 'X'", "ctu_dependencies: PayloadID is invalid."},
      {"INSERT INTO payload_data VALUES ('X', 0, 'k', 'v')", "cti_payload_data: PayloadID is invalid."},
      {"UPDATE payload_data SET PayloadID = 'X'", "ctu_payload_data: PayloadID is invalid."},
      {"INSERT INTO dependencies VALUES ('P', 'Q', 4)", "UNIQUE constraint failed: dependencies.PayloadID, dependencies.PayloadIDb"},
  };
  for (const auto& [statement, message] : cases) {
    EXPECT_EQ(refusal(testing_support::kPdbDatabase, statement), message) << statement;
  }
  EXPECT_EQ(refusal(testing_support::kPdbDatabase, "INSERT OR REPLACE INTO dependencies VALUES ('P', 'Q', 4)"), "accepted");
  EXPECT_EQ(pdbRows("SELECT type FROM dependencies"), std::vector<std::string>{"4"}) << "one type per pair";
  EXPECT_EQ(refusal(testing_support::kPdbDatabase, "DELETE FROM payloads WHERE PayloadID = 'P'"), "accepted");
  EXPECT_TRUE(pdbRows("SELECT * FROM dependencies").empty());
  EXPECT_TRUE(pdbRows("SELECT * FROM payload_data").empty());
  EXPECT_EQ(pdbRows("SELECT * FROM upgraded_payloads"), std::vector<std::string>{"O|P"});
}

// Suite S and payload P both point at EULA hash h1 through EULA_Ref. Removing the reference from S
// keeps h1's content, because P still uses it. Once P is deleted, h1 has no content or version row
// left, and P's SuitePayloads and PayloadData rows are gone too.
TEST_F(SchemaTriggerTest, MediaDatabaseRefusalsAndEulaCascades) {
  {
    testing_support::MediaFixture media;
    media.suite("S");
    media.payload("P");
    media.suitePayload("S", "P");
    media.payloadData("P", 0, "k", "v");
    media.exec("INSERT INTO EULA_Ref VALUES ('S', 'en', 'h1')");
    media.exec("INSERT INTO EULA_Ref VALUES ('P', 'en', 'h1')");
    media.exec("INSERT INTO EULA_Content VALUES ('h1', 'text')");
    media.exec("INSERT INTO EULA_Version VALUES ('h1', '1', NULL)");
  }
  const std::pair<const char*, const char*> cases[] = {
      {"INSERT INTO PayloadData VALUES ('X', 0, 'k', 'v')", "cti_PayloadData: PayloadID is invalid."},
      {"UPDATE PayloadData SET PayloadID = 'X'", "ctu_PayloadData: PayloadID is invalid."},
      {"INSERT INTO DependencyData VALUES ('X', 'P', '3', '', '', '')", "cti_DependencyData: PayloadID is invalid."},
  };
  for (const auto& [statement, message] : cases) {
    EXPECT_EQ(refusal(testing_support::kMediaDatabase, statement), message) << statement;
  }
  EXPECT_EQ(refusal(testing_support::kMediaDatabase, "DELETE FROM EULA_Ref WHERE productID = 'S'"), "accepted");
  EXPECT_EQ(mediaRows("SELECT eula_hash FROM EULA_Content"), std::vector<std::string>{"h1"}) << "still used by P";
  EXPECT_EQ(refusal(testing_support::kMediaDatabase, "DELETE FROM Payloads WHERE PayloadID = 'P'"), "accepted");
  EXPECT_TRUE(mediaRows("SELECT * FROM EULA_Content").empty());
  EXPECT_TRUE(mediaRows("SELECT * FROM EULA_Version").empty());
  EXPECT_TRUE(mediaRows("SELECT * FROM SuitePayloads").empty());
  EXPECT_TRUE(mediaRows("SELECT * FROM PayloadData").empty());
}

// Counts per step, macOS then Windows: Branding after deleting Suites is 1 then 0; Branding after
// deleting Payloads is 0 in both; EULA_Files at the end is 0 then 1. Each round removes the file
// so the next flavour builds its own.
TEST_F(SchemaTriggerTest, TheTwoBuildsCascadeSuiteAndPayloadDeletionsDifferently) {
  for (const VorniFlavour flavour : {VorniFlavour::MacOS, VorniFlavour::Windows}) {
    {
      testing_support::MediaFixture media(1, kVornFolder, flavour);
      media.suite("S");
      media.exec("INSERT INTO Branding VALUES ('S', 'icon', 'data')");
      media.exec("INSERT INTO EULA_Files VALUES ('S', 'en', 'text')");
    }
    EXPECT_EQ(refusal(testing_support::kMediaDatabase, "DELETE FROM Suites"), "accepted");
    const bool windows = flavour == VorniFlavour::Windows;
    EXPECT_EQ(mediaRows("SELECT count(*) FROM Branding"), std::vector<std::string>{windows ? "0" : "1"});
    EXPECT_EQ(refusal(testing_support::kMediaDatabase, "DELETE FROM Payloads"), "accepted");
    EXPECT_EQ(mediaRows("SELECT count(*) FROM Branding"), std::vector<std::string>{"0"});
    EXPECT_EQ(mediaRows("SELECT count(*) FROM EULA_Files"), std::vector<std::string>{windows ? "1" : "0"});
    ASSERT_TRUE(machine::removeTree(testing_support::kMediaDatabase));
  }
}

// Both rounds open Media_db.db with the Windows list, the second on the file the first made, and
// end with the seven tables of version 1. The collection store with the same flavour still records
// schema_version 2, so the flavour alone does not cap the version.
TEST_F(SchemaTriggerTest, TheWindowsStoreKnowsOnlyVersionOneOfTheMediaDatabase) {
  for (int round = 0; round < 2; ++round) {
    VorniDataStore store(kVornFolder, "Media_db.db", win::gMdbSchemas, false, true, kVorniMediaSchema, true,
                         VorniFlavour::Windows);
    EXPECT_EQ(store.status(), kVorniOK) << "round " << round;
  }
  EXPECT_EQ(mediaRows("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), std::vector<std::string>{"7"});
  VorniDataStore collections(kVornFolder, "vorn.db", gVornSchemas, false, true, kVorniCollectionSchema, true,
                             VorniFlavour::Windows);
  EXPECT_EQ(collections.status(), kVorniOK);
  EXPECT_EQ(vornRows("SELECT value FROM pcd_meta WHERE key = 'schema_version'"), std::vector<std::string>{"2"});
}

}  // namespace
