/*
 * Tests the schema upgrade that NUVSqliteWrapper::initWithDBPath runs on open. A version 1 file,
 * which has no ProcessorFamily columns, is rebuilt as version 2 with every row tagged 64Bit. The
 * upgrade runs in one transaction, so a failure leaves version 1 and the next open tries again.
 * Current files, and newer files with a compatible version, open without any write. An
 * incompatible or nonsense version is refused with SQLITE_FORMAT. The open helper records the last
 * sqlite result, then closes, so each test can inspect the file directly.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "installdb/nuv/NUVSqliteWrapper.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

using testing_support::executeOnNuvDatabase;
using testing_support::kNuvDatabaseFolder;
using testing_support::kNuvDatabasePath;
using testing_support::NuvDatabaseContent;
using testing_support::NuvProduct;
using testing_support::queryNuvDatabase;

const NuvProduct kProduct{"PROD", "1.0", "ignored in version 1"};
const NuvProduct kDependency{"DEPENDENCY", "2.0", "ignored in version 1"};

NuvDatabaseContent version1Content() {
  NuvDatabaseContent content;
  // Fills every table with one row so the upgrade's family tagging is visible in each table. The
  // "3" shows up as PROD's Status after the upgrade; DEPENDENCY gets 1.
  content.product(kProduct, "3")
      .product(kDependency)
      .meta(kProduct, "Name", "Product")
      .package(kProduct, "core", "1.0")
      .packageMeta(kProduct, "core", "1.0", "Size", "12")
      .packageReference("core", "1.0", kProduct, "Owner")
      .reference(kDependency, kProduct, "Required")
      .userAction(kProduct, "Install", "2020-01-01");
  return content;
}

std::vector<std::string> column(const std::string& statement) {
  return queryNuvDatabase(kNuvDatabasePath, statement);
}

std::vector<std::string> metaRows() {
  return column("SELECT Key || '=' || Value FROM nuv_meta ORDER BY Key");
}

bool hasFamilyColumn() {
  return !column(
              "SELECT name FROM pragma_table_info('product_installation_info') WHERE name = "
              "'ProcessorFamily'")
              .empty();
}

class NUVSchemaUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override { image_.folder(kNuvDatabaseFolder); }

  bool open(NUVDBOpenMode mode) {
    // The result is read before closeDB so the close cannot replace it. closeDB must succeed even
    // after a failed open.
    const bool opened = engine_.initWithDBPath(kNuvDatabasePath, mode);
    result_ = engine_.getLastSqliteError();
    EXPECT_TRUE(engine_.closeDB());
    return opened;
  }

  // A current file with one product whose nuv_meta then reads these versions; returns its
  // bytes.
  std::string writeWithVersions(const std::string& version, const std::string& compatibility) {
    EXPECT_TRUE(machine::removeTree(kNuvDatabasePath)) << machine::lastError();
    NuvDatabaseContent().product(kProduct).write();
    // The version texts are pasted into SQL, so only fixed test values are passed in.
    executeOnNuvDatabase(
        kNuvDatabasePath,
        {"UPDATE nuv_meta SET Value = '" + version + "' WHERE Key = 'schema_version'",
         "UPDATE nuv_meta SET Value = '" + compatibility +
             "' WHERE Key = 'schema_compatibility_version'"});
    // Returns the file bytes so a test can later prove the open wrote nothing.
    return image_.read(kNuvDatabasePath).value_or("");
  }

  testing_support::ImageBuilder image_;
  NUVSqliteWrapper engine_;
  int result_ = -1;
};

TEST_F(NUVSchemaUpgradeTest, AVersion1FileBecomesVersion2WithEveryRowTaggedAs64Bit) {
  version1Content().writeVersion1();
  ASSERT_TRUE(open(NUVDBOpenMode_ReadWriteCreate)) << result_;

  // The upgrade writes both version rows: compatibility 1 and version 2.
  EXPECT_EQ(metaRows(),
            (std::vector<std::string>{"schema_compatibility_version=1", "schema_version=2"}));
  EXPECT_EQ(
      column("SELECT QUVCode || '/' || ProductVersion || '/' || ProcessorFamily || '/' || Status "
             "FROM product_installation_info ORDER BY QUVCode"),
      (std::vector<std::string>{"DEPENDENCY/2.0/64Bit/1", "PROD/1.0/64Bit/3"}));
  EXPECT_EQ(column("SELECT ProcessorFamily || ReferencingProcessorFamily || Type FROM "
                   "product_reference_info"),
            std::vector<std::string>{"64Bit64BitRequired"});
  for (const char* table :
       {"product_installation_meta_info", "package_installation_info",
        "package_installation_meta_info", "Package_reference_info", "user_action_info"}) {
    EXPECT_EQ(column(std::string("SELECT ProcessorFamily FROM ") + table),
              std::vector<std::string>{"64Bit"})
        << table;
  }
  // The old index_all indexes are dropped, and no temporary _new table is left behind.
  EXPECT_EQ(
      column("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE '%index_all'"),
      std::vector<std::string>{});
  EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE name LIKE '%_new'"),
            std::vector<std::string>{});
  // The rebuilt tables carry the current definitions, constraint included.
  EXPECT_EQ(column("SELECT sql FROM sqlite_master WHERE name = 'user_action_info'"),
            std::vector<std::string>{
                "CREATE TABLE \"user_action_info\" ( QUVCode varchar(36), ProductVersion "
                "varchar(36), ProcessorFamily varchar(36), Action TEXT, TimeOfAction TEXT, "
                "constraint pk PRIMARY KEY ( QUVCode, ProductVersion, ProcessorFamily, Action, "
                "TimeOfAction) )"});
  // The created-by-open rule does not apply: the file existed.
  EXPECT_TRUE(image_.exists(kNuvDatabasePath));
}

TEST_F(NUVSchemaUpgradeTest, AReadOnlyOpenCannotUpgradeAndLeavesTheFileAsItWas) {
  version1Content().writeVersion1();
  const std::string before = image_.read(kNuvDatabasePath).value_or("");
  EXPECT_FALSE(open(NUVDBOpenMode_ReadOnly));
  // An open that needs to upgrade fails in read-only mode with READONLY, and writes nothing.
  EXPECT_EQ(result_, SQLITE_READONLY);
  EXPECT_EQ(image_.read(kNuvDatabasePath).value_or(""), before);
}

TEST_F(NUVSchemaUpgradeTest, AFailedStepLeavesVersion1AndNoVersionMarkSoTheNextOpenRetries) {
  // Writes the file without this one index, so the upgrade's DROP INDEX for it fails part-way.
  version1Content().writeVersion1(kNuvDatabasePath, {"ProductInstallationInfo_index_all"});
  EXPECT_FALSE(open(NUVDBOpenMode_ReadWriteCreate));
  // The failing DROP INDEX, not the rollback that followed it.
  EXPECT_EQ(result_, SQLITE_ERROR);
  EXPECT_FALSE(hasFamilyColumn());
  EXPECT_EQ(metaRows(), std::vector<std::string>{});
  // The other three index_all indexes are still there, so the drops before the failure were rolled
  // back.
  EXPECT_EQ(column("SELECT count(*) FROM sqlite_master WHERE name LIKE '%index_all'"),
            std::vector<std::string>{"3"});

  // Adding the index back lets the retried upgrade run to the end.
  executeOnNuvDatabase(
      kNuvDatabasePath,
      {"CREATE INDEX ProductInstallationInfo_index_all ON product_installation_info ( QUVCode )"});
  ASSERT_TRUE(open(NUVDBOpenMode_ReadWriteCreate)) << result_;
  EXPECT_TRUE(hasFamilyColumn());
  EXPECT_EQ(metaRows(),
            (std::vector<std::string>{"schema_compatibility_version=1", "schema_version=2"}));
}

TEST_F(NUVSchemaUpgradeTest, NuvMetaWithoutAVersionRowCountsAsVersion0) {
  version1Content().writeVersion1();
  // An existing nuv_meta with no version rows counts as version 0. Its unrelated installer row
  // survives the upgrade.
  executeOnNuvDatabase(
      kNuvDatabasePath,
      {"CREATE TABLE nuv_meta ( Key TEXT, Value TEXT, constraint pk PRIMARY KEY ( Key) )",
       "INSERT INTO nuv_meta VALUES ('installer', 'kept')"});
  ASSERT_TRUE(open(NUVDBOpenMode_ReadWriteCreate)) << result_;
  EXPECT_TRUE(hasFamilyColumn());
  EXPECT_EQ(metaRows(),
            (std::vector<std::string>{"installer=kept", "schema_compatibility_version=1",
                                      "schema_version=2"}));
}

TEST_F(NUVSchemaUpgradeTest, CurrentAndNewerReadableVersionsOpenWithoutAnyWrite) {
  struct Case {
    const char* version;
    const char* compatibility;
  };
  // Versions 2, 3 and 7 with compatibility 1 or 2 all open, and the file's bytes stay the same.
  for (const Case& test : {Case{"2", "1"}, Case{"3", "1"}, Case{"7", "2"}}) {
    SCOPED_TRACE(test.version);
    const std::string before = writeWithVersions(test.version, test.compatibility);
    EXPECT_TRUE(open(NUVDBOpenMode_ReadWriteCreate)) << result_;
    EXPECT_EQ(image_.read(kNuvDatabasePath).value_or(""), before);
  }
}

TEST_F(NUVSchemaUpgradeTest, AnIncompatibleOrNonsenseVersionIsRefusedUntouched) {
  struct Case {
    const char* version;
    const char* compatibility;
  };
  // Compatibility 3 and a negative version are both refused with FORMAT, and the bytes stay the
  // same.
  for (const Case& test : {Case{"3", "3"}, Case{"-1", "1"}}) {
    SCOPED_TRACE(test.version);
    const std::string before = writeWithVersions(test.version, test.compatibility);
    EXPECT_FALSE(open(NUVDBOpenMode_ReadWriteCreate));
    EXPECT_EQ(result_, SQLITE_FORMAT);
    EXPECT_EQ(image_.read(kNuvDatabasePath).value_or(""), before);
  }
}

TEST_F(NUVSchemaUpgradeTest, OnlyAMissingNuvMetaCountsAsVersion0) {
  NuvDatabaseContent().product(kProduct).write();
  // A nuv_meta that exists but cannot be counted (here a view whose row filter fails).
  executeOnNuvDatabase(kNuvDatabasePath, {"DROP TABLE nuv_meta",
                                          "CREATE VIEW nuv_meta AS SELECT 'k' AS Key, 'v' AS Value "
                                          "WHERE abs(-9223372036854775807 - 1) > 0"});
  const std::string before = image_.read(kNuvDatabasePath).value_or("");
  EXPECT_FALSE(open(NUVDBOpenMode_ReadWriteCreate));
  EXPECT_EQ(result_, SQLITE_ERROR);
  EXPECT_EQ(image_.read(kNuvDatabasePath).value_or(""), before);
}

TEST_F(NUVSchemaUpgradeTest, AnUpgradeThatCannotCommitIsRolledBackAndReportedBusy) {
  version1Content().writeVersion1();
  // An empty nuv_meta also makes this file count as version 0, so the upgrade is attempted.
  executeOnNuvDatabase(
      kNuvDatabasePath,
      {"CREATE TABLE nuv_meta ( Key TEXT, Value TEXT, constraint pk PRIMARY KEY ( Key) )"});
  // Another process reading the file keeps the commit from taking its exclusive lock.
  std::optional<machine::ResolvedPath> resolved = machine::resolve(kNuvDatabasePath);
  ASSERT_TRUE(resolved);
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(resolved->hostPath().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  // The open read transaction holds a shared lock until the COMMIT below.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM product_installation_info;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);

  EXPECT_FALSE(open(NUVDBOpenMode_ReadWriteCreate));
  // The upgrade cannot commit, so it reports BUSY and rolls back: there is still no family column
  // and nuv_meta stays empty.
  EXPECT_EQ(result_, SQLITE_BUSY);

  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_FALSE(hasFamilyColumn());
  EXPECT_EQ(metaRows(), std::vector<std::string>{});
}

}  // namespace
