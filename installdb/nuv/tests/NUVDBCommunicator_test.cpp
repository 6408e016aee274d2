/*
 * Tests NUVDBCommunicator at three levels: pure mappings (sqlite result codes to AshcombeStatus,
 * family text to enum, query arguments to a column map), opening the database file inside a
 * per-test machine image, and queries against scenario rows. ScenarioTest writes mainScenario and
 * opens it read-only in SetUp, so every test in it reads the same rows through one connection.
 * Listings come back as an array of ZTProdRefStruct pointers plus a pointer to the count; describe
 * turns each entry into "code version family type" text for comparison. The last test rebuilds the
 * file for each case and can run extra SQL on it before opening, to reach the read failures.
 */
#include "installdb/nuv/NUVDBCommunicator.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "installdb/nuv/tests/NuvScenario.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/mac/Folders.h"
#include "testing/ImageBuilder.h"

namespace {

using NUVWrapper::NUVDBCommunicator;
using testing_support::executeOnNuvDatabase;
using testing_support::kNuvDatabaseFolder;
using testing_support::kNuvDatabasePath;
using namespace nuv_scenario;

// Returns a sorted copy, so listings whose order the query does not fix can still be compared with
// a fixed vector.
std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Reads *count entries, so count must be non-null, as it is after a successful listing. The family
// is printed as its integer: PRODA, 1.0, family 1, type "Installed" gives "PRODA 1.0 1 Installed".
std::vector<std::string> describe(ZTProdRefStruct** list, const int* count) {
  std::vector<std::string> lines;
  for (int index = 0; index < *count; ++index) {
    lines.push_back(std::string(list[index]->p_quvCode) + " " + list[index]->p_prodVersion + " " +
                    std::to_string(list[index]->procFamily) + " " + list[index]->type);
  }
  return lines;
}

TEST(NUVDBCommunicatorMapping, SqliteResultsFoldIntoStatuses) {
  struct Case {
    int sqlite;
    AshcombeStatus status;
  };
  // Several sqlite codes fold into one status: OK, ROW and DONE are all success, FULL joins IOERR,
  // EMPTY joins NOTFOUND and AUTH joins PERM. Codes with no status of their own, and the unknown
  // -1, become SqliteError.
  const Case cases[] = {
      {SQLITE_OK, AshcombeStatus_Success},
      {SQLITE_ROW, AshcombeStatus_Success},
      {SQLITE_DONE, AshcombeStatus_Success},
      {SQLITE_NOMEM, AshcombeStatus_OutOfMemory},
      {SQLITE_IOERR, AshcombeStatus_IOError},
      {SQLITE_FULL, AshcombeStatus_IOError},
      {SQLITE_CORRUPT, AshcombeStatus_Corrupt},
      {SQLITE_CONSTRAINT, AshcombeStatus_Constraint},
      {SQLITE_NOTFOUND, AshcombeStatus_NotFound},
      {SQLITE_EMPTY, AshcombeStatus_NotFound},
      {SQLITE_PERM, AshcombeStatus_AccessDenied},
      {SQLITE_AUTH, AshcombeStatus_AccessDenied},
      {SQLITE_BUSY, AshcombeStatus_Busy},
      {SQLITE_READONLY, AshcombeStatus_ReadOnly},
      {SQLITE_CANTOPEN, AshcombeStatus_CannotOpen},
      {SQLITE_NOTADB, AshcombeStatus_NotADatabase},
      {SQLITE_MISMATCH, AshcombeStatus_Mismatch},
      {SQLITE_FORMAT, AshcombeStatus_Format},
      {SQLITE_ERROR, AshcombeStatus_SqliteError},
      {SQLITE_LOCKED, AshcombeStatus_SqliteError},
      {SQLITE_MISUSE, AshcombeStatus_SqliteError},
      {SQLITE_RANGE, AshcombeStatus_SqliteError},
      {-1, AshcombeStatus_SqliteError},
  };
  for (const Case& test : cases) {
    // Streaming the code names the failing case in the test output.
    EXPECT_EQ(NUVDBCommunicator::mapSqliteErrorToAshcombeStatus(test.sqlite), test.status)
        << test.sqlite;
  }
}

TEST(NUVDBCommunicatorMapping, FamilyTextsCompareExactly) {
  struct Case {
    const char* text;
    ZTProcessorFamily family;
  };
  // Matching is exact and case-sensitive. A lowercase "64bit", a trailing space, empty text or any
  // other name all give None.
  for (const Case& test :
       {Case{"32Bit", ZTProcessorFamily_32Bit}, Case{"64Bit", ZTProcessorFamily_64Bit},
        Case{"64bit", ZTProcessorFamily_None}, Case{"ARM", ZTProcessorFamily_None},
        Case{"", ZTProcessorFamily_None}, Case{"64Bit ", ZTProcessorFamily_None}}) {
    EXPECT_EQ(NUVDBCommunicator::toProcessorFamilyEnum(test.text), test.family) << test.text;
  }
}

TEST(NUVDBCommunicatorMapping, QueryMapsHoldOnlyTheGivenValues) {
  NUVColumnMap map;
  // Null strings and ZTProcessorFamily_None are skipped, so this call leaves out four of its ten
  // arguments and the map holds the other six. Each family is written back as its text.
  NUVDBCommunicator::insertIntoQueryMap(map, "CODE", nullptr, ZTProcessorFamily_32Bit, nullptr,
                                        "2.0", "Name", nullptr, "9", ZTProcessorFamily_64Bit);
  EXPECT_EQ(map, (NUVColumnMap{{"QUVCode", "CODE"},
                               {"ProcessorFamily", "32Bit"},
                               {"PackageVersion", "2.0"},
                               {"Key", "Name"},
                               {"ReferencingProductVersion", "9"},
                               {"ReferencingProcessorFamily", "64Bit"}}));
  NUVColumnMap none;
  // Every string is null, one family is None and the other is a value with no name (7). Nothing is
  // inserted, so an unnamed family is dropped rather than written as text.
  NUVDBCommunicator::insertIntoQueryMap(none, nullptr, nullptr, ZTProcessorFamily_None, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, ZTProcessorFamily(7));
  EXPECT_TRUE(none.empty());
}

class NUVDBCommunicatorTest : public ::testing::Test {
 protected:
  // Each test gets its own image, so folders and files made by one test do not reach the next.
  testing_support::ImageBuilder image_;
};

TEST_F(NUVDBCommunicatorTest, AReadOnlyOpenWithoutAFileMakesTheFolderButNoFile) {
  ASSERT_FALSE(image_.exists("/Library/Application Support/Korvo"));
  NUVDBCommunicator communicator;
  // With no file, a read-only open fails with CannotOpen, but it has already created the folder,
  // as the next check shows.
  EXPECT_EQ(communicator.init(DBOpenMode_ReadOnly), AshcombeStatus_CannotOpen);
  EXPECT_TRUE(machine::isDirectory(kNuvDatabaseFolder));
  EXPECT_FALSE(image_.exists(kNuvDatabasePath));
  // The failed open still holds its connection: asking again reports the failure again.
  EXPECT_EQ(communicator.init(DBOpenMode_ReadOnly), AshcombeStatus_CannotOpen);
  EXPECT_EQ(communicator.finalize(), AshcombeStatus_Success);
}

TEST_F(NUVDBCommunicatorTest, AReadWriteOpenCreatesTheFileUntilTheCommunicatorGoes) {
  {
    NUVDBCommunicator communicator;
    // This mode value creates the file.
    ASSERT_EQ(communicator.init(DBOpenMode(5)), AshcombeStatus_Success);
    EXPECT_TRUE(image_.exists(kNuvDatabasePath));
    // A second init on the already open communicator succeeds, even in a different mode.
    EXPECT_EQ(communicator.init(DBOpenMode_ReadOnly), AshcombeStatus_Success);
  }
  // Destroying the communicator at the end of the block leaves no file, so a file this open
  // created goes away with it.
  EXPECT_FALSE(image_.exists(kNuvDatabasePath));
}

TEST_F(NUVDBCommunicatorTest, AFolderThatCannotBeFoundFailsTheOpen) {
  // Makes the platform folder lookup for this domain and folder code fail, so the open has no
  // folder in which to place the database.
  macplat::failFolderLookup(macplat::kLocalDomain, macplat::fourCharCode("asup"), macplat::kFnfErr);
  NUVDBCommunicator communicator;
  EXPECT_EQ(communicator.init(DBOpenMode_ReadWriteCreate), AshcombeStatus_CannotOpen);
  // Clears the injected failure so that later folder lookups behave normally again.
  macplat::clearFolderFailures();
  // The failed lookup stopped the open before it created any folder.
  EXPECT_FALSE(image_.exists("/Library/Application Support/Korvo"));
}

class ScenarioTest : public NUVDBCommunicatorTest {
 protected:
  void SetUp() override {
    mainScenario().write();
    // If the scenario cannot be opened, the assertion in SetUp stops the test before its body
    // runs.
    ASSERT_EQ(communicator_.init(DBOpenMode_ReadOnly), AshcombeStatus_Success);
  }

  NUVDBCommunicator communicator_;
};

TEST_F(ScenarioTest, MetaValuesAreReadByKeyNumberOrText) {
  struct Case {
    int key;
    AshcombeStatus status;
    const char* value;
  };
  // Keys given as numbers: three resolve to stored values, one of them empty. A has no
  // LatestInstalledVersion row. The numbers 9 and -1 have no key text, so they look up the empty
  // key (see the next test), which A lacks.
  const Case cases[] = {
      {ProductMetaInfoKey_ProductName, AshcombeStatus_Success, "Product A"},
      {ProductMetaInfoKey_BaseVersion, AshcombeStatus_Success, "0.9"},
      {ProductMetaInfoKey_InstallLang, AshcombeStatus_Success, ""},
      {ProductMetaInfoKey_LatestInstalledVersion, AshcombeStatus_NotFound, "untouched"},
      {9, AshcombeStatus_NotFound, "untouched"},
      {-1, AshcombeStatus_NotFound, "untouched"},
  };
  for (const Case& test : cases) {
    // On NotFound the output is left as it was, so "untouched" survives.
    std::string value = "untouched";
    EXPECT_EQ(communicator_.getProductMetaInfo(kA.code.c_str(), kA.version.c_str(),
                                               ZTProcessorFamily_64Bit,
                                               ProductMetaInfoKey(test.key), &value),
              test.status)
        << test.key;
    EXPECT_EQ(value, test.value) << test.key;
  }
  std::string value;
  // A text key is matched per family: SHARED 5.0 has a Name only under 32Bit, so the 64Bit lookup
  // misses.
  EXPECT_EQ(
      communicator_.getProductMetaInfo("SHARED", "5.0", ZTProcessorFamily_32Bit, "Name", &value),
      AshcombeStatus_Success);
  EXPECT_EQ(value, "Shared");
  EXPECT_EQ(
      communicator_.getProductMetaInfo("SHARED", "5.0", ZTProcessorFamily_64Bit, "Name", &value),
      AshcombeStatus_NotFound);
}

TEST_F(ScenarioTest, KeysWithoutATextReadTheRowWithAnEmptyKey) {
  // Adds an empty-key row for C to the file that SetUp already opened. The query below sees it
  // because each call reads the file.
  testing_support::NuvDatabaseContent().meta(kC, "", "empty key").write();
  std::string value;
  EXPECT_EQ(
      communicator_.getProductMetaInfo(kC.code.c_str(), kC.version.c_str(), ZTProcessorFamily_64Bit,
                                       ProductMetaInfoKey(42), &value),
      AshcombeStatus_Success);
  EXPECT_EQ(value, "empty key");
}

TEST_F(ScenarioTest, InvalidMetaArgumentsAreRefusedWithoutTouchingTheDatabase) {
  // Closing first shows that the argument checks run before any database access. A None family, a
  // null key text or a null code each give InvalidArgument and leave the output alone.
  ASSERT_EQ(communicator_.finalize(), AshcombeStatus_Success);
  std::string value = "untouched";
  EXPECT_EQ(communicator_.getProductMetaInfo("PRODA", "1.0", ZTProcessorFamily_None,
                                             ProductMetaInfoKey_ProductName, &value),
            AshcombeStatus_InvalidArgument);
  EXPECT_EQ(communicator_.getProductMetaInfo("PRODA", "1.0", ZTProcessorFamily_64Bit,
                                             static_cast<const char*>(nullptr), &value),
            AshcombeStatus_InvalidArgument);
  EXPECT_EQ(
      communicator_.getProductMetaInfo(nullptr, "1.0", ZTProcessorFamily_64Bit, "Name", &value),
      AshcombeStatus_InvalidArgument);
  EXPECT_EQ(value, "untouched");
  // With valid arguments the closed engine is reached and fails.
  EXPECT_NE(
      communicator_.getProductMetaInfo("PRODA", "1.0", ZTProcessorFamily_64Bit, "Name", &value),
      AshcombeStatus_InvalidArgument);
}

TEST_F(ScenarioTest, TopLevelProductsAreThoseNothingReferencesWithAnAddressableFamily) {
  ZTProdRefStruct** list = nullptr;
  int* count = nullptr;
  ASSERT_EQ(communicator_.getAllTopLevelProductsList(&list, &count), AshcombeStatus_Success);
  // Compared unsorted, so this also fixes the order of the listing. MUTUAL1 and MUTUAL2 reference
  // each other and never appear. The type field is free text, so it can be a word or a digit.
  EXPECT_EQ(describe(list, count),
            (std::vector<std::string>{"PRODA 1.0 1 Installed", "PRODA 0.9 1 1", "PRODB 1.1 1 1",
                                      "PRODC 2.0 1 Updated"}));
  // A null list pointer is refused before the query runs.
  EXPECT_EQ(communicator_.getAllTopLevelProductsList(nullptr, &count),
            AshcombeStatus_InvalidArgument);
}

TEST_F(ScenarioTest, ReferenceListsGoBothWays) {
  ZTProdRefStruct** list = nullptr;
  int* count = nullptr;
  // The dependent list goes from a product to the products it references. Each entry carries the
  // referenced row's family, whatever its value.
  ASSERT_EQ(communicator_.getProductDependentProductList("PRODA", "1.0", ZTProcessorFamily_64Bit,
                                                         &list, &count),
            AshcombeStatus_Success);
  EXPECT_EQ(sorted(describe(list, count)),
            (std::vector<std::string>{"ARMPROD 1.0 2 Dependency", "PRODB 1.0 1 Dependency",
                                      "SHARED 5.0 0 Dependency"}));
  // The reverse direction: the products that reference SHARED 5.0 under 32Bit.
  ASSERT_EQ(communicator_.getProductReferenceProductList("SHARED", "5.0", ZTProcessorFamily_32Bit,
                                                         &list, &count),
            AshcombeStatus_Success);
  EXPECT_EQ(sorted(describe(list, count)),
            (std::vector<std::string>{"PRODA 1.0 1 Dependency", "PRODC 2.0 1 Dependency"}));

  // A sentinel address, never dereferenced, used only to show that a NotFound call leaves the
  // output pointer as it was.
  ZTProdRefStruct** untouched = reinterpret_cast<ZTProdRefStruct**>(&list);
  ZTProdRefStruct** kept = untouched;
  // Nothing references PRODA 1.0 under 64Bit.
  EXPECT_EQ(communicator_.getProductReferenceProductList("PRODA", "1.0", ZTProcessorFamily_64Bit,
                                                         &kept, &count),
            AshcombeStatus_NotFound);
  EXPECT_EQ(kept, untouched);
  // A None family is refused before any lookup.
  EXPECT_EQ(communicator_.getProductReferenceProductList("PRODA", "1.0", ZTProcessorFamily_None,
                                                         &kept, &count),
            AshcombeStatus_InvalidArgument);
}

TEST_F(ScenarioTest, PackagesComeWithTheArgumentsProduct) {
  ZTProdStruct* product = nullptr;
  // The product carries the code, version and family passed in, with its packages in the order
  // core, help.
  ASSERT_EQ(communicator_.getInstalledPackagesForProduct("PRODA", "1.0", ZTProcessorFamily_64Bit,
                                                         &product),
            AshcombeStatus_Success);
  EXPECT_STREQ(product->p_quvCode, "PRODA");
  EXPECT_STREQ(product->p_prodVersion, "1.0");
  EXPECT_EQ(product->procFamily, ZTProcessorFamily_64Bit);
  ASSERT_EQ(product->numPackages, 2);
  EXPECT_STREQ(product->p_packages[0]->p_packageName, "core");
  EXPECT_STREQ(product->p_packages[1]->p_packageName, "help");
  EXPECT_STREQ(product->p_packages[1]->p_packageVersion, "1.0");
  ZTProdStruct* none = nullptr;
  // PRODC 2.0 has no packages under 32Bit, so the call reports NotFound and leaves the output
  // null.
  EXPECT_EQ(
      communicator_.getInstalledPackagesForProduct("PRODC", "2.0", ZTProcessorFamily_32Bit, &none),
      AshcombeStatus_NotFound);
  EXPECT_EQ(none, nullptr);
}

// Without a list the answer says why: no top-level product (10), or the failure of a read,
// never a shorter list (callers take an empty one for "everything removed").
TEST_F(NUVDBCommunicatorTest, ListingsWithoutTopLevelProductsSayWhy) {
  using testing_support::NuvDatabaseContent;
  struct Case {
    const char* name;
    NuvDatabaseContent content;
    std::vector<std::string> damage;
    AshcombeStatus expected;
  };
  // With C referenced by A, A and B stay top-level. So in the damaged cases the failure comes from
  // the damage, not from an empty result.
  const NuvDatabaseContent referencedC =
      NuvDatabaseContent().product(kA).product(kB).product(kC).reference(kC, kA);
  const Case cases[] = {
      {"no product", NuvDatabaseContent(), {}, AshcombeStatus_NotFound},
      {"every product referenced",
       NuvDatabaseContent()
           .product(kM1)
           .product(kM2)
           .product(kArm)
           .reference(kM1, kM2)
           .reference(kM2, kM1),
       {},
       AshcombeStatus_NotFound},
      {"reference table missing",
       referencedC,
       {"DROP TABLE product_reference_info"},
       AshcombeStatus_SqliteError},
      // Reading what references PRODC fails; every other product reads normally.
      {"one product's read fails",
       referencedC,
       {"ALTER TABLE product_reference_info RENAME TO reference_rows",
        "CREATE VIEW product_reference_info AS SELECT QUVCode, ProductVersion, ProcessorFamily, "
        "ReferencingQUVCode, ReferencingProductVersion, ReferencingProcessorFamily, CASE WHEN "
        "QUVCode = 'PRODC' THEN abs(-9223372036854775808) ELSE Type END AS Type FROM "
        "reference_rows"},
       AshcombeStatus_SqliteError},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // removeTree has to succeed even when no file exists yet, as in the first case.
    ASSERT_TRUE(machine::removeTree(kNuvDatabasePath)) << machine::lastError();
    test.content.write();
    // The damage runs on the written file before the communicator opens it, so the open sees the
    // changed schema.
    if (!test.damage.empty()) executeOnNuvDatabase(kNuvDatabasePath, test.damage);
    NUVDBCommunicator communicator;
    ASSERT_EQ(communicator.init(DBOpenMode_ReadOnly), AshcombeStatus_Success);
    ZTProdRefStruct** list = nullptr;
    int* count = nullptr;
    EXPECT_EQ(communicator.getAllTopLevelProductsList(&list, &count), test.expected);
    // On every failure both outputs stay null, so no caller can take a failure for an empty list.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, nullptr);
  }
}

}  // namespace
