/*
 * Tests NUVSqliteWrapper against a database file inside a test machine image built by
 * ImageBuilder. SetUp makes the database folder, each test opens a wrapper on kNuvDatabasePath,
 * and results are checked through queryNuvDatabase, a separate reader, not through the wrapper
 * itself. The tests cover the schema a read-write open writes into a missing file, when closeDB
 * removes or keeps a file the session created, the error codes of failed opens, the refusal of
 * links, and the SQL text builders. OpenEngineTest writes the default fixture content and opens
 * the wrapper before each of its tests, so those tests start from a live connection.
 */
#include "installdb/nuv/NUVSqliteWrapper.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

using testing_support::kNuvDatabaseFolder;
using testing_support::kNuvDatabasePath;
using testing_support::queryNuvDatabase;

// Each test gets its own ImageBuilder. Creating the folder in SetUp means every open below fails
// or succeeds on the file alone, never on a missing parent.
class NUVSqliteWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override { image_.folder(kNuvDatabaseFolder); }

  // Orders by rowid so the names come back in creation order, which the schema test compares
  // against an exact list.
  std::vector<std::string> tables() const {
    return queryNuvDatabase(kNuvDatabasePath,
                            "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
  }

  testing_support::ImageBuilder image_;
};

// A session that creates the file and adds no product leaves no file behind. A second closeDB on a
// closed wrapper still returns true.
TEST_F(NUVSqliteWrapperTest, ReadWriteOpenOfAMissingFileCreatesTheLayoutAndCloseRemovesIt) {
  NUVSqliteWrapper engine;
  // The streamed code shows the SQLite cause when the open fails.
  ASSERT_TRUE(engine.initWithDBPath(kNuvDatabasePath, NUVDBOpenMode_ReadWriteCreate))
      << engine.getLastSqliteError();
  EXPECT_TRUE(engine.isInitialized());
  EXPECT_EQ(tables(),
            (std::vector<std::string>{"product_installation_info", "package_installation_info",
                                      "product_installation_meta_info",
                                      "package_installation_meta_info", "product_reference_info",
                                      "Package_reference_info", "user_action_info", "nuv_meta"}));
  // Sorting by Key puts schema_compatibility_version (1) before schema_version (2).
  EXPECT_EQ(
      queryNuvDatabase(kNuvDatabasePath, "SELECT Key || '=' || Value FROM nuv_meta ORDER BY Key"),
      (std::vector<std::string>{"schema_compatibility_version=1", "schema_version=2"}));
  // Compares the stored CREATE text exactly, so any change to a column, key or spacing in the
  // schema breaks this check.
  EXPECT_EQ(
      queryNuvDatabase(kNuvDatabasePath,
                       "SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
      (std::vector<std::string>{
          "CREATE TABLE product_installation_info ( QUVCode varchar(36), ProductVersion "
          "varchar(36), ProcessorFamily varchar(36), Status INT, constraint pk PRIMARY "
          "KEY ( QUVCode, ProductVersion, ProcessorFamily) )",
          "CREATE TABLE package_installation_info ( QUVCode varchar(36), ProductVersion "
          "varchar(36), ProcessorFamily varchar(36), PackageName varchar(36), PackageVersion "
          "varchar(36), constraint pk PRIMARY KEY ( QUVCode, ProductVersion, ProcessorFamily, "
          "PackageName, PackageVersion) )",
          "CREATE TABLE product_installation_meta_info ( QUVCode varchar(36), ProductVersion "
          "varchar(36), ProcessorFamily varchar(36), Key TEXT, Value TEXT, constraint pk "
          "PRIMARY KEY ( QUVCode, ProductVersion, ProcessorFamily, Key) )",
          "CREATE TABLE package_installation_meta_info ( QUVCode varchar(36), ProductVersion "
          "varchar(36), ProcessorFamily varchar(36), PackageName varchar(36), PackageVersion "
          "varchar(36), Key TEXT, Value TEXT, constraint pk PRIMARY KEY ( QUVCode, "
          "ProductVersion, ProcessorFamily, PackageName, PackageVersion, Key) )",
          "CREATE TABLE product_reference_info ( QUVCode varchar(36), ProductVersion "
          "varchar(36), ProcessorFamily varchar(36), ReferencingQUVCode varchar(36), "
          "ReferencingProductVersion varchar(36), ReferencingProcessorFamily varchar(36), Type "
          "varchar, constraint pk PRIMARY KEY ( QUVCode, ProductVersion, ProcessorFamily, "
          "ReferencingQUVCode, ReferencingProductVersion, ReferencingProcessorFamily) )",
          "CREATE TABLE Package_reference_info ( PackageName varchar(36), PackageVersion "
          "varchar(36), QUVCode varchar(36), ProductVersion varchar(36), ProcessorFamily "
          "varchar(36), Type TEXT, constraint pk PRIMARY KEY ( PackageName, PackageVersion, "
          "QUVCode, ProductVersion, ProcessorFamily) )",
          "CREATE TABLE user_action_info ( QUVCode varchar(36), ProductVersion varchar(36), "
          "ProcessorFamily varchar(36), Action TEXT, TimeOfAction TEXT, constraint pk PRIMARY "
          "KEY ( QUVCode, ProductVersion, ProcessorFamily, Action, TimeOfAction) )",
          "CREATE TABLE nuv_meta ( Key TEXT, Value TEXT, constraint pk PRIMARY KEY ( Key) )"}));

  ASSERT_TRUE(engine.closeDB());
  EXPECT_FALSE(engine.isInitialized());
  // The file was created by this session and gained no products, so the close removes it.
  EXPECT_FALSE(image_.exists(kNuvDatabasePath));
  // Closing an already closed wrapper is not an error.
  EXPECT_TRUE(engine.closeDB());
}

TEST_F(NUVSqliteWrapperTest, ACreatedFileThatGainedProductsDuringTheSessionIsKept) {
  NUVSqliteWrapper engine;
  ASSERT_TRUE(engine.initWithDBPath(kNuvDatabasePath, NUVDBOpenMode_ReadWriteCreate));
  // One product row is enough to keep the created file at the close.
  ASSERT_TRUE(engine.insertOrReplaceRecordWithMapIntoTable({{"QUVCode", "INST"},
                                                            {"ProductVersion", "1.0"},
                                                            {"ProcessorFamily", "64Bit"},
                                                            {"Status", "1"}},
                                                           "product_installation_info"));
  ASSERT_TRUE(engine.closeDB());
  // Read after closeDB through a separate connection, which proves the row reached the file and
  // the file was not removed.
  EXPECT_EQ(queryNuvDatabase(kNuvDatabasePath, "SELECT QUVCode FROM product_installation_info"),
            std::vector<std::string>{"INST"});
}

// An installer that opened the created file during the session (a read in progress) would go
// on with a file taken away from under it: the file stays.
TEST_F(NUVSqliteWrapperTest, ACreatedFileAnotherProcessHasOpenAtTheCloseIsKept) {
  NUVSqliteWrapper engine;
  ASSERT_TRUE(engine.initWithDBPath(kNuvDatabasePath, NUVDBOpenMode_ReadWriteCreate));
  // A second, independent connection opened on the host path of the same file.
  sqlite3* installer = nullptr;
  ASSERT_EQ(sqlite3_open(image_.host(kNuvDatabasePath).c_str(), &installer), SQLITE_OK);
  // BEGIN followed by a SELECT keeps a read transaction open across the wrapper's close.
  ASSERT_EQ(sqlite3_exec(installer, "BEGIN; SELECT * FROM nuv_meta;", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(engine.closeDB());
  EXPECT_TRUE(image_.exists(kNuvDatabasePath));
  // The COMMIT still succeeds after closeDB, so the other connection was left with a usable file.
  EXPECT_EQ(sqlite3_exec(installer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_close(installer), SQLITE_OK);
}

// After the open, the created file is unlinked and something else is put at its name. closeDB must
// leave that replacement in place.
TEST_F(NUVSqliteWrapperTest, WhatTookTheCreatedFilesNameDuringTheSessionStaysAtTheClose) {
  struct Case {
    const char* name;
    std::function<void()> replace;
    const char* survivor;
  };
  // The survivor is the path that must still exist. For the folder case it is the file inside the
  // folder, not the folder name.
  const Case cases[] = {
      {"another file", [this] { image_.file(kNuvDatabasePath, "installer's"); }, kNuvDatabasePath},
      {"a folder", [this] { image_.file(std::string(kNuvDatabasePath) + "/kept", "kept"); },
       "/Library/Application Support/Korvo/vorn/ztnuv.db/kept"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Clears whatever the previous case left at the path, so every case opens with no file and the
    // open creates one.
    ASSERT_TRUE(machine::removeTree(kNuvDatabasePath)) << machine::lastError();
    NUVSqliteWrapper engine;
    ASSERT_TRUE(engine.initWithDBPath(kNuvDatabasePath, NUVDBOpenMode_ReadWriteCreate));
    // Removed through the machine layer while the wrapper still holds its connection.
    ASSERT_EQ(machine::unlink(kNuvDatabasePath), 0);
    test.replace();
    EXPECT_TRUE(engine.closeDB());
    EXPECT_TRUE(image_.exists(test.survivor));
  }
}

// Each case fails the open and expects a specific SQLite code. A failed open must neither remove a
// file it did not create nor change that file's bytes.
TEST_F(NUVSqliteWrapperTest, FailedOpensReportTheCause) {
  struct Case {
    const char* name;
    const char* contents;  // null: no file
    NUVDBOpenMode mode;
    int expected;
  };
  // The text case is long enough to fill a database header, so the expected code is SQLITE_NOTADB
  // rather than a short-file error.
  const Case cases[] = {
      {"read-only, no file", nullptr, NUVDBOpenMode_ReadOnly, SQLITE_CANTOPEN},
      {"read-only, empty file", "", NUVDBOpenMode_ReadOnly, SQLITE_READONLY},
      {"read-write, not a database",
       "just some text that is long enough to not be a header......................"
       "......................................................................",
       NUVDBOpenMode_ReadWriteCreate, SQLITE_NOTADB},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(machine::removeTree(kNuvDatabasePath)) << machine::lastError();
    // With null contents no file is written, which is the "no file" case.
    if (test.contents != nullptr) image_.file(kNuvDatabasePath, test.contents);
    NUVSqliteWrapper engine;
    EXPECT_FALSE(engine.initWithDBPath(kNuvDatabasePath, test.mode));
    EXPECT_EQ(engine.getLastSqliteError(), test.expected);
    // closeDB after a failed open still returns true.
    EXPECT_TRUE(engine.closeDB());
    // The file exists afterwards exactly when the case wrote one: a failed open creates nothing
    // and removes nothing.
    EXPECT_EQ(image_.exists(kNuvDatabasePath), test.contents != nullptr);
    if (test.contents != nullptr) {
      // value_or("?") turns a failed read into a visible mismatch instead of an empty match.
      EXPECT_EQ(image_.read(kNuvDatabasePath).value_or("?"), test.contents);
    }
  }
}

// A null path and an empty path both fail, and the wrapper stays uninitialized.
TEST_F(NUVSqliteWrapperTest, AnAbsentPathFails) {
  NUVSqliteWrapper engine;
  EXPECT_FALSE(engine.initWithDBPath(nullptr, NUVDBOpenMode_ReadWriteCreate));
  EXPECT_FALSE(engine.initWithDBPath("", NUVDBOpenMode_ReadWriteCreate));
  EXPECT_FALSE(engine.isInitialized());
}

// A link at the database path, or at a folder above it, makes the open fail with SQLITE_CANTOPEN.
// Nothing appears at the link's target, and the link itself is left alone.
TEST_F(NUVSqliteWrapperTest, ALinkAtTheDatabasePathOrAboveItIsRefused) {
  // The target folder exists, so the second link resolves. Only the wrapper's refusal keeps the
  // database from being created through it.
  image_.folder("/Users/Shared/elsewhere");
  struct Case {
    const char* name;
    const char* linkPath;
    const char* target;
    const char* databasePath;
    const char* mustNotAppear;
  };
  const Case cases[] = {
      {"dangling link at the file", kNuvDatabasePath, "/Users/Shared/elsewhere/planted.db",
       kNuvDatabasePath, "/Users/Shared/elsewhere/planted.db"},
      {"link as a folder above", "/Library/Application Support/Korvo/linked",
       "/Users/Shared/elsewhere", "/Library/Application Support/Korvo/linked/ztnuv.db",
       "/Users/Shared/elsewhere/ztnuv.db"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Links are added to the same image one after another, and each case checks only its own
    // paths.
    image_.link(test.linkPath, test.target);
    NUVSqliteWrapper engine;
    EXPECT_FALSE(engine.initWithDBPath(test.databasePath, NUVDBOpenMode_ReadWriteCreate));
    EXPECT_EQ(engine.getLastSqliteError(), SQLITE_CANTOPEN);
    EXPECT_TRUE(engine.closeDB());
    EXPECT_FALSE(image_.exists(test.mustNotAppear));
    EXPECT_TRUE(image_.exists(test.linkPath));
  }
}

// The link points at an existing empty file. The open fails, and the target stays empty, with no
// schema written into it.
TEST_F(NUVSqliteWrapperTest, ALinkToAnExistingEmptyFileGetsNoSchemaWritten) {
  image_.file("/Users/Shared/victim.db", "");
  image_.link(kNuvDatabasePath, "/Users/Shared/victim.db");
  NUVSqliteWrapper engine;
  EXPECT_FALSE(engine.initWithDBPath(kNuvDatabasePath, NUVDBOpenMode_ReadWriteCreate));
  EXPECT_EQ(image_.read("/Users/Shared/victim.db").value_or("?"), "");
}

// With no connection the call fails, and the last error stays SQLITE_OK, so SQLite is never
// reached.
TEST_F(NUVSqliteWrapperTest, StatementsFailWithoutAConnection) {
  NUVSqliteWrapper engine;
  EXPECT_FALSE(engine.isInitialized());
  EXPECT_FALSE(
      engine.executeGeneralSQLQueryWithCallbackAndContext("select 1", {}, nullptr, nullptr));
  EXPECT_EQ(engine.getLastSqliteError(), SQLITE_OK);
}

// NUVColumnMap iterates in key order, so columns come out sorted. For example, ProductVersion,
// Key, QUVCode becomes Key, ProductVersion, QUVCode. Values never appear in the text, only ?
// placeholders, and no connection is needed.
TEST_F(NUVSqliteWrapperTest, BuildersUseTheMapOrderAndParametersOnly) {
  NUVSqliteWrapper engine;
  std::string text = "untouched";
  // The output is overwritten even for an empty map, which yields an empty WHERE clause.
  ASSERT_TRUE(engine.constructWhereSQLQueryFromMap({}, &text));
  EXPECT_EQ(text, "");
  // The quoted value is not in the text, only its placeholder.
  ASSERT_TRUE(engine.constructWhereSQLQueryFromMap({{"QUVCode", "x' OR 1=1 --"}}, &text));
  EXPECT_EQ(text, " WHERE QUVCode == ?");
  ASSERT_TRUE(engine.constructWhereSQLQueryFromMapAndPredicates(
      {{"ProductVersion", "1"}, {"Key", "k"}, {"QUVCode", "c"}}, " == ", " AND ", &text));
  EXPECT_EQ(text, " WHERE Key == ? AND ProductVersion == ? AND QUVCode == ?");
  // An empty column list selects every column.
  ASSERT_TRUE(engine.constructSelectStringFromMap({}, &text));
  EXPECT_EQ(text, " * ");
  ASSERT_TRUE(engine.constructSelectStringFromMap({"Key", "Value"}, &text));
  EXPECT_EQ(text, " Key, Value ");
  // Columns are listed first, followed by one placeholder for each column.
  ASSERT_TRUE(engine.constructInssertStringFromMap({{"Value", "v"}, {"Key", "k"}}, &text));
  EXPECT_EQ(text, "( Key, Value ) VALUES ( ?, ? )");
  ASSERT_TRUE(engine.constructInsertORReplaceRecordSQLQueryWithMapForTable(
      {{"Value", "v"}, {"Key", "k"}}, "nuv_meta", "INSERT OR REPLACE", &text));
  EXPECT_EQ(text, "INSERT OR REPLACE INTO nuv_meta( Key, Value ) VALUES ( ?, ? )");
}

// Each call uses one name or word outside the accepted set: a column name holding SQL, the !=
// operator, an OR joiner, a table-qualified column, the sqlite_master table, or a bare REPLACE
// verb. Every refusal returns false and leaves the output text untouched.
TEST_F(NUVSqliteWrapperTest, BuildersRefuseNamesAndOperatorsOutsideTheVocabulary) {
  NUVSqliteWrapper engine;
  std::string text = "untouched";
  EXPECT_FALSE(engine.constructWhereSQLQueryFromMap({{"QUVCode = 1 OR 1", "x"}}, &text));
  EXPECT_FALSE(engine.constructWhereSQLQueryFromMapAndPredicates({{"QUVCode", "x"}},
                                                                 " != ", " AND ", &text));
  EXPECT_FALSE(
      engine.constructWhereSQLQueryFromMapAndPredicates({{"QUVCode", "x"}}, " == ", " OR ", &text));
  EXPECT_FALSE(engine.constructSelectStringFromMap({"Value", "sqlite_master.sql"}, &text));
  EXPECT_FALSE(engine.constructInsertORReplaceRecordSQLQueryWithMapForTable(
      {{"Key", "k"}}, "sqlite_master", "INSERT OR REPLACE", &text));
  EXPECT_FALSE(engine.constructInsertORReplaceRecordSQLQueryWithMapForTable(
      {{"Key", "k"}}, "nuv_meta", "REPLACE", &text));
  EXPECT_EQ(text, "untouched");
}

// Adds an open connection on top of the base fixture.
class OpenEngineTest : public NUVSqliteWrapperTest {
 protected:
  void SetUp() override {
    NUVSqliteWrapperTest::SetUp();
    // Writes the default fixture content, which leaves two rows in nuv_meta, as the counts checked
    // below show.
    testing_support::NuvDatabaseContent().write();
    ASSERT_TRUE(engine_.initWithDBPath(kNuvDatabasePath, NUVDBOpenMode_ReadWriteCreate));
  }

  NUVSqliteWrapper engine_;
};

// Values holding quotes, double quotes and SQL text go through parameters, so they are stored and
// matched byte for byte.
TEST_F(OpenEngineTest, AValueWithAQuoteIsStoredAndMatchedExactly) {
  const NUVColumnMap row = {{"QUVCode", "it's"},
                            {"ProductVersion", "1'0"},
                            {"ProcessorFamily", "64Bit"},
                            {"Key", "Name"},
                            {"Value", "O'Brien's \"tool\"; DROP TABLE nuv_meta"}};
  ASSERT_TRUE(engine_.insertOrReplaceRecordWithMapIntoTable(row, "product_installation_meta_info"));
  // The output map's keys name the columns to read. The prefilled value is replaced only when a
  // row matches.
  NUVColumnMap value = {{"Value", ""}};
  ASSERT_TRUE(engine_.getMapValuesWithMapAndPredicatesFromTable(
      {{"QUVCode", "it's"}, {"ProductVersion", "1'0"}, {"Key", "Name"}}, " == ", " AND ",
      "product_installation_meta_info", &value));
  EXPECT_EQ(value["Value"], "O'Brien's \"tool\"; DROP TABLE nuv_meta");
  NUVColumnMap other = {{"Value", "none"}};
  // "it" is not equal to "it's", so no row matches. The call still returns true, and the prefilled
  // "none" stays.
  ASSERT_TRUE(engine_.getMapValuesWithMapAndPredicatesFromTable(
      {{"QUVCode", "it"}}, " == ", " AND ", "product_installation_meta_info", &other));
  EXPECT_EQ(other["Value"], "none");
}

// An empty map or a null table makes insert, delete and get fail before any SQLite call, so the
// last error code does not change.
TEST_F(OpenEngineTest, InsertAndDeleteRefuseAnEmptyMapOrAnAbsentTable) {
  ASSERT_TRUE(
      engine_.insertOrReplaceRecordWithMapIntoTable({{"Key", "k"}, {"Value", "v"}}, "nuv_meta"));
  const int before = engine_.getLastSqliteError();
  EXPECT_FALSE(engine_.insertOrReplaceRecordWithMapIntoTable({}, "nuv_meta"));
  EXPECT_FALSE(engine_.insertOrReplaceRecordWithMapIntoTable({{"Key", "k"}}, nullptr));
  EXPECT_FALSE(engine_.deleteRecordWithMapFromDb({}, "nuv_meta"));
  EXPECT_FALSE(engine_.deleteRecordWithMapFromDb({{"Key", "k"}}, nullptr));
  NUVColumnMap values;
  EXPECT_FALSE(
      engine_.getMapValuesWithMapAndPredicatesFromTable({}, " == ", " AND ", nullptr, &values));
  EXPECT_EQ(engine_.getLastSqliteError(), before);
  // Three rows are the two from the fixture plus the one inserted at the top of this test.
  EXPECT_EQ(queryNuvDatabase(kNuvDatabasePath, "SELECT count(*) FROM nuv_meta"),
            std::vector<std::string>{"3"});
  ASSERT_TRUE(engine_.deleteRecordWithMapFromDb({{"Key", "k"}}, "nuv_meta"));
  EXPECT_EQ(queryNuvDatabase(kNuvDatabasePath, "SELECT count(*) FROM nuv_meta"),
            std::vector<std::string>{"2"});
}

// A sort order of 0 behaves like ascending, descending reverses the order, and a NULL cell reads
// as an empty string.
TEST_F(OpenEngineTest, ResultSetsSortByTheOrderColumnAndReadNullAsEmpty) {
  testing_support::executeOnNuvDatabase(
      kNuvDatabasePath,
      {"INSERT INTO nuv_meta (Key, Value) VALUES ('b', NULL), ('a', 'x'), ('c', 'y')"});
  struct Case {
    NUVSqliteSortOrder order;
    std::vector<std::string> keys;
  };
  // NUVSqliteSortOrder(0) is not a named order, and it is expected to give ascending output.
  for (const Case& test : {Case{NUVSqliteSortOrder(0), {"a", "b", "c"}},
                           Case{NUVSqliteSortOrder_Ascending, {"a", "b", "c"}},
                           Case{NUVSqliteSortOrder_Descending, {"c", "b", "a"}}}) {
    // The ResultSet's column names pick what is read from each row.
    ResultSet rows({"Key", "Value"});
    ASSERT_TRUE(engine_.getResultSetFromTableWithMapAndPredicatesOrderBy(
        {}, " == ", " AND ", "nuv_meta", "Key", test.order, &rows));
    std::vector<std::string> keys;
    for (int row = 0; row < rows.getNumberOfRows(); ++row) {
      std::string key;
      EXPECT_TRUE(rows.getValueAtRowAndColumn(row, 0, &key));
      // Keeps only the single-letter keys inserted here and drops the fixture's own rows.
      if (key.size() == 1) keys.push_back(key);
    }
    EXPECT_EQ(keys, test.keys) << test.order;
  }
  // Key 'b' was inserted with a NULL Value.
  ResultSet nullRow({"Value"});
  ASSERT_TRUE(engine_.getResultSetFromTableWithMapAndPredicates({{"Key", "b"}}, " == ", " AND ",
                                                                "nuv_meta", &nullRow));
  ASSERT_EQ(nullRow.getNumberOfRows(), 1);
  std::string value = "not read";
  ASSERT_TRUE(nullRow.getValueAtRowAndColumn(0, 0, &value));
  EXPECT_EQ(value, "");
}

// When several rows match, each row read overwrites the map's cells, so the last row wins. The map
// gains no extra keys.
TEST_F(OpenEngineTest, MapValuesKeepTheLastRowsCells) {
  testing_support::executeOnNuvDatabase(
      kNuvDatabasePath,
      {"INSERT INTO nuv_meta (Key, Value) VALUES ('k1', 'first'), ('k2', 'last')"});
  NUVColumnMap values = {{"Value", ""}};
  ASSERT_TRUE(
      engine_.getMapValuesWithMapAndPredicatesFromTable({}, " == ", " AND ", "nuv_meta", &values));
  EXPECT_EQ(values["Value"], "last");
  EXPECT_EQ(values.size(), 1u);
}

// A placeholder with no value bound, and text holding two statements, are both refused before
// anything runs. The row count stays at the fixture's two, though either statement would have
// deleted rows.
TEST_F(OpenEngineTest, AStatementWithTheWrongNumberOfValuesOrTwoStatementsDoesNotRun) {
  EXPECT_FALSE(engine_.executeGeneralSQLQueryWithCallbackAndContext(
      "DELETE FROM nuv_meta WHERE Key == ?", {}, nullptr, nullptr));
  EXPECT_FALSE(engine_.executeGeneralSQLQueryWithCallbackAndContext(
      "DELETE FROM nuv_meta WHERE Key == ?; DELETE FROM nuv_meta", {"schema_version"}, nullptr,
      nullptr));
  EXPECT_EQ(queryNuvDatabase(kNuvDatabasePath, "SELECT count(*) FROM nuv_meta"),
            std::vector<std::string>{"2"});
}

}  // namespace
