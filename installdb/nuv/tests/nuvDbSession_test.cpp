/*
 * Tests the nuv database session API, where nuvDbCreateSession hands out a handle text, the read,
 * list and delete calls take that handle, and nuvDbCloseSession ends it. NuvDbSessionTest works on
 * a fresh image and covers handle identity, failed opens, the order of argument and handle checks,
 * and the database file's lifecycle. OpenSessionTest opens a read-only session over mainScenario
 * in SetUp and closes it in TearDown, so each of its tests runs between those two calls. Those
 * tests check that texts and lists handed out stay readable until the close, that a reader and a
 * writer session can share the file, and that NULL or empty cells read as empty texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "installdb/nuv/nuvDb.h"
#include "installdb/nuv/tests/NuvScenario.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "testing/ImageBuilder.h"

namespace {

using testing_support::executeOnNuvDatabase;
using testing_support::kNuvDatabaseFolder;
using testing_support::kNuvDatabasePath;
using testing_support::NuvDatabaseContent;
using namespace nuv_scenario;

// Any address that was never handed out as a handle.
const char* const kUnregistered = "00000000-0000-0000-0000-000000000000";

// Shared fixture; image_ writes, reads, links and checks the files each test prepares, and the
// tests pair it with machine:: calls on the same paths.
class NuvDbSessionTest : public ::testing::Test {
 protected:
  testing_support::ImageBuilder image_;
};

// A session is found by the handle's address, not by its characters. A copy with the same text
// gives NoSuchSession, the handle itself closes exactly once, a second close gives NoSuchSession,
// and a null handle is an invalid argument here rather than an unknown session.
TEST_F(NuvDbSessionTest, AHandleIsAnUpperCaseGuidFoundOnlyByItsAddress) {
  NuvDatabaseContent().write();
  const char* handle = nullptr;
  ASSERT_EQ(nuvDbCreateSession(&handle, DBOpenMode_ReadOnly), AshcombeStatus_Success);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(std::regex_match(
      handle, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << handle;
  // Same characters at a different address.
  const std::string copy = handle;
  EXPECT_EQ(nuvDbCloseSession(copy.c_str()), AshcombeStatus_NoSuchSession);
  EXPECT_EQ(nuvDbCloseSession(handle), AshcombeStatus_Success);
  EXPECT_EQ(nuvDbCloseSession(handle), AshcombeStatus_NoSuchSession);
  EXPECT_EQ(nuvDbCloseSession(nullptr), AshcombeStatus_InvalidArgument);
}

// Each case starts from an emptied and recreated folder and checks both the status and that the
// out parameter still holds its sentinel, so a failed open must create no session and must not
// write the handle.
TEST_F(NuvDbSessionTest, OpenFailuresCreateNoSessionAndLeaveThePlaceAlone) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    DBOpenMode mode;
    int status;
  };
  const Case cases[] = {
      {"read-only without a file", [] {}, DBOpenMode_ReadOnly, AshcombeStatus_CannotOpen},
      {"not a database", [this] { image_.file(kNuvDatabasePath, std::string(4096, 'x')); },
       DBOpenMode_ReadWriteCreate, AshcombeStatus_NotADatabase},
      {"damaged page",
       [this] {
         NuvDatabaseContent().write();
         std::string bytes = image_.read(kNuvDatabasePath).value_or("");
         // Keeps bytes 0 to 99 and overwrites bytes 100 to 4095 (100 + 3996 = 4096) with 0xFF, so
         // the file still opens as a database but its first page no longer reads, giving Corrupt.
         bytes.replace(100, 3996, std::string(3996, '\xFF'));
         image_.file(kNuvDatabasePath, bytes);
       },
       DBOpenMode_ReadWriteCreate, AshcombeStatus_Corrupt},
      {"read-only on version 1", [] { mainScenario().writeVersion1(); }, DBOpenMode_ReadOnly,
       AshcombeStatus_ReadOnly},
      {"incompatible layout",
       [] {
         NuvDatabaseContent().write();
         // The UPDATE has no WHERE, so every nuv_meta row gets Value '9' and the stored layout is
         // one the open rejects with Format.
         executeOnNuvDatabase(kNuvDatabasePath, {"UPDATE nuv_meta SET Value = '9'"});
       },
       DBOpenMode_ReadWriteCreate, AshcombeStatus_Format},
      {"link at the database path",
       [this] { image_.link(kNuvDatabasePath, "/Users/Shared/ztnuv.db"); },
       DBOpenMode_ReadWriteCreate, AshcombeStatus_CannotOpen},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Removing the whole folder first keeps one case's file or link from reaching the next case.
    ASSERT_TRUE(machine::removeTree(kNuvDatabaseFolder)) << machine::lastError();
    image_.folder(kNuvDatabaseFolder);
    test.prepare();
    // The check below compares addresses, so any write to handle, even of the same text, fails it.
    const char* const untouched = "untouched";
    const char* handle = untouched;
    EXPECT_EQ(nuvDbCreateSession(&handle, test.mode), test.status);
    EXPECT_EQ(handle, untouched);
  }
  // The link case must not have created the file the link points to.
  EXPECT_FALSE(image_.exists("/Users/Shared/ztnuv.db"));
  EXPECT_EQ(nuvDbCreateSession(nullptr, DBOpenMode_ReadOnly), AshcombeStatus_InvalidArgument);
}

// Even a failed read-only open creates the database folder, though it writes no file.
TEST_F(NuvDbSessionTest, AReadOnlySessionWithoutAFileMakesTheFolderOnly) {
  const char* handle = nullptr;
  EXPECT_EQ(nuvDbCreateSession(&handle, DBOpenMode_ReadOnly), AshcombeStatus_CannotOpen);
  EXPECT_TRUE(machine::isDirectory(kNuvDatabaseFolder));
  EXPECT_FALSE(image_.exists(kNuvDatabasePath));
}

// A read-write open on an empty folder creates the file and an empty database, where listing gives
// NotFound. Closing that session removes the file again but keeps the folder.
TEST_F(NuvDbSessionTest, AFileCreatedByASessionIsGoneAfterItsClose) {
  const char* handle = nullptr;
  ASSERT_EQ(nuvDbCreateSession(&handle, DBOpenMode_ReadWriteCreate), AshcombeStatus_Success);
  EXPECT_TRUE(image_.exists(kNuvDatabasePath));
  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  EXPECT_EQ(nuvDbGetAllTopLevelProducts(handle, &products, &count), AshcombeStatus_NotFound);
  ASSERT_EQ(nuvDbCloseSession(handle), AshcombeStatus_Success);
  EXPECT_FALSE(image_.exists(kNuvDatabasePath));
  EXPECT_TRUE(machine::isDirectory(kNuvDatabaseFolder));
}

// Product meta info and install dir check their code, version, key and out pointers before the
// handle, so an unregistered handle still gives InvalidArgument. Listing and deleting check the
// handle first, so their null arguments give NoSuchSession until the handle is valid.
TEST_F(NuvDbSessionTest, ArgumentsAreCheckedBeforeOrAfterTheHandleAsEachFunctionDefines) {
  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  const char* text = "untouched";
  EXPECT_EQ(nuvDbGetProductMetaInfo(kUnregistered, "A", "1", ZTProcessorFamily_64Bit,
                                    ProductMetaInfoKey_ProductName, nullptr),
            AshcombeStatus_InvalidArgument);
  EXPECT_EQ(nuvDbGetProductMetaInfo(kUnregistered, nullptr, "1", ZTProcessorFamily_64Bit,
                                    ProductMetaInfoKey_ProductName, &text),
            AshcombeStatus_InvalidArgument);
  EXPECT_EQ(
      nuvDbGetProductMetaInfoC(kUnregistered, "A", "1", ZTProcessorFamily_64Bit, nullptr, &text),
      AshcombeStatus_InvalidArgument);
  EXPECT_EQ(nuvDbGetProductInstallDir(kUnregistered, "A", nullptr, ZTProcessorFamily_64Bit, &text),
            AshcombeStatus_InvalidArgument);
  // A failed lookup clears the out text: text was "untouched" and must come back null.
  EXPECT_EQ(nuvDbGetProductMetaInfo(kUnregistered, "A", "1", ZTProcessorFamily_64Bit,
                                    ProductMetaInfoKey_ProductName, &text),
            AshcombeStatus_NoSuchSession);
  EXPECT_EQ(text, nullptr);
  // Unlike nuvDbCloseSession, a null handle here counts as an unknown session.
  EXPECT_EQ(nuvDbGetProductMetaInfoC(nullptr, "A", "1", ZTProcessorFamily_64Bit, "Name", &text),
            AshcombeStatus_NoSuchSession);
  // The family is checked only after the handle, so ZTProcessorFamily_None still gives
  // NoSuchSession.
  EXPECT_EQ(nuvDbGetProductInstallDir(kUnregistered, "A", "1", ZTProcessorFamily_None, &text),
            AshcombeStatus_NoSuchSession);
  EXPECT_EQ(nuvDbGetAllTopLevelProducts(kUnregistered, nullptr, nullptr),
            AshcombeStatus_NoSuchSession);
  EXPECT_EQ(nuvDbGetAllTopLevelProducts(nullptr, &products, &count), AshcombeStatus_NoSuchSession);
  EXPECT_EQ(nuvDbDeleteTopLevelProduct(kUnregistered, nullptr, nullptr, ZTProcessorFamily_None),
            AshcombeStatus_NoSuchSession);

  NuvDatabaseContent().write();
  const char* handle = nullptr;
  ASSERT_EQ(nuvDbCreateSession(&handle, DBOpenMode_ReadOnly), AshcombeStatus_Success);
  // With a valid handle, listing now rejects a null products or count pointer.
  EXPECT_EQ(nuvDbGetAllTopLevelProducts(handle, nullptr, &count), AshcombeStatus_InvalidArgument);
  EXPECT_EQ(nuvDbGetAllTopLevelProducts(handle, &products, nullptr),
            AshcombeStatus_InvalidArgument);
  // The install dir lookup checks the family only once the handle is known, and rejects one cast
  // from 3.
  EXPECT_EQ(nuvDbGetProductInstallDir(handle, "A", "1", ZTProcessorFamily(3), &text),
            AshcombeStatus_InvalidArgument);
  EXPECT_EQ(nuvDbCloseSession(handle), AshcombeStatus_Success);
}

// A single read-only session over mainScenario is open for the whole of each test.
class OpenSessionTest : public NuvDbSessionTest {
 protected:
  void SetUp() override {
    mainScenario().write();
    ASSERT_EQ(nuvDbCreateSession(&handle_, DBOpenMode_ReadOnly), AshcombeStatus_Success);
  }
  // The close must succeed here, so no test in this fixture may close handle_ itself.
  void TearDown() override { EXPECT_EQ(nuvDbCloseSession(handle_), AshcombeStatus_Success); }

  const char* handle_ = nullptr;
};

// Failed reads also hand out a text: each case asserts a non-null value, and every failure yields
// "". SHARED 5.0 exists as 32Bit only, so asking for 64Bit gives NotFound, and
// ZTProcessorFamily_None is rejected outright.
TEST_F(OpenSessionTest, MetaReadsAlwaysHandOutASessionText) {
  struct Case {
    const char* code;
    const char* version;
    int family;
    int key;
    int status;
    const char* value;
  };
  const Case cases[] = {
      {"PRODA", "1.0", ZTProcessorFamily_64Bit, ProductMetaInfoKey_ProductName,
       AshcombeStatus_Success, "Product A"},
      {"PRODA", "1.0", ZTProcessorFamily_64Bit, ProductMetaInfoKey_BuildVersion,
       AshcombeStatus_NotFound, ""},
      {"PRODA", "1.0", ZTProcessorFamily_None, ProductMetaInfoKey_ProductName,
       AshcombeStatus_InvalidArgument, ""},
      {"SHARED", "5.0", ZTProcessorFamily_32Bit, ProductMetaInfoKey_ProductName,
       AshcombeStatus_Success, "Shared"},
      {"SHARED", "5.0", ZTProcessorFamily_64Bit, ProductMetaInfoKey_ProductName,
       AshcombeStatus_NotFound, ""},
  };
  for (const Case& test : cases) {
    const char* value = nullptr;
    EXPECT_EQ(
        nuvDbGetProductMetaInfo(handle_, test.code, test.version, ZTProcessorFamily(test.family),
                                ProductMetaInfoKey(test.key), &value),
        test.status)
        << test.code << " " << test.family;
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, test.value);
  }
  const char* value = nullptr;
  // The C variant names the key by text instead of by ProductMetaInfoKey.
  EXPECT_EQ(nuvDbGetProductMetaInfoC(handle_, "PRODA", "1.0", ZTProcessorFamily_64Bit,
                                     "BaseVersion", &value),
            AshcombeStatus_Success);
  EXPECT_STREQ(value, "0.9");
}

// All 50 rounds are kept and checked only afterwards, so later calls on the session must neither
// free nor overwrite earlier results; they live until TearDown's close.
TEST_F(OpenSessionTest, EverythingHandedOutStaysReadableUntilTheClose) {
  std::vector<const char*> names;
  std::vector<std::pair<ZTProdRefStruct**, int*>> lists;
  for (int round = 0; round < 50; ++round) {
    const char* name = nullptr;
    ASSERT_EQ(nuvDbGetProductMetaInfo(handle_, "PRODC", "2.0", ZTProcessorFamily_64Bit,
                                      ProductMetaInfoKey_ProductName, &name),
              AshcombeStatus_Success);
    names.push_back(name);
    ZTProdRefStruct** products = nullptr;
    int* count = nullptr;
    ASSERT_EQ(nuvDbGetAllTopLevelProducts(handle_, &products, &count), AshcombeStatus_Success);
    lists.emplace_back(products, count);
  }
  for (const char* name : names) EXPECT_STREQ(name, "Product C");
  for (const auto& [products, count] : lists) {
    // mainScenario holds four top-level products: index 0 is PRODA, and index 3 has type "Updated"
    // and the 64-bit family.
    ASSERT_EQ(*count, 4);
    EXPECT_STREQ(products[0]->p_quvCode, "PRODA");
    EXPECT_STREQ(products[3]->type, "Updated");
    EXPECT_EQ(products[3]->procFamily, ZTProcessorFamily_64Bit);
  }
}

// A second, read-write session deletes the fourth listed product and closes while the read-only
// session stays open on the same file.
TEST_F(OpenSessionTest, AReadOnlyListerAndAReadWriteDeleterShareTheFile) {
  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  ASSERT_EQ(nuvDbGetAllTopLevelProducts(handle_, &products, &count), AshcombeStatus_Success);

  const char* writer = nullptr;
  ASSERT_EQ(nuvDbCreateSession(&writer, DBOpenMode_ReadWriteCreate), AshcombeStatus_Success);
  // Each open gets its own handle, even when another session on the file is open.
  EXPECT_NE(writer, handle_);
  EXPECT_EQ(nuvDbDeleteTopLevelProduct(writer, products[3]->p_quvCode, products[3]->p_prodVersion,
                                       products[3]->procFamily),
            AshcombeStatus_Success);
  EXPECT_EQ(nuvDbCloseSession(writer), AshcombeStatus_Success);

  // The reader's earlier list is still readable; a new one reflects the deletion.
  EXPECT_STREQ(products[3]->p_quvCode, "PRODC");
  ASSERT_EQ(nuvDbGetAllTopLevelProducts(handle_, &products, &count), AshcombeStatus_Success);
  EXPECT_EQ(*count, 3);
  // Unlike the session in AFileCreatedByASessionIsGoneAfterItsClose, this writer opened a file
  // that already existed, and its close leaves the file in place.
  EXPECT_TRUE(image_.exists(kNuvDatabasePath));
}

// Adds a row with a NULL status, a row of empty texts and a NULL meta value; listing then has 4 +
// 2 = 6 rows, with these two at indices 4 and 5.
TEST_F(OpenSessionTest, NullAndEmptyCellsReadAsEmptyTexts) {
  executeOnNuvDatabase(
      kNuvDatabasePath,
      {"INSERT INTO product_installation_info VALUES ('NULLSTATUS', '1.0', '64Bit', NULL)",
       "INSERT INTO product_installation_info VALUES ('', '', '32Bit', '')",
       "INSERT INTO product_installation_meta_info VALUES ('NULLSTATUS', '1.0', '64Bit', 'Name', "
       "NULL)"});
  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  ASSERT_EQ(nuvDbGetAllTopLevelProducts(handle_, &products, &count), AshcombeStatus_Success);
  ASSERT_EQ(*count, 6);
  EXPECT_STREQ(products[4]->p_quvCode, "NULLSTATUS");
  EXPECT_STREQ(products[4]->type, "");
  EXPECT_STREQ(products[5]->p_quvCode, "");
  // The family text '32Bit' is read back as the enum value even when every other cell is empty.
  EXPECT_EQ(products[5]->procFamily, ZTProcessorFamily_32Bit);
  const char* name = nullptr;
  EXPECT_EQ(nuvDbGetProductMetaInfo(handle_, "NULLSTATUS", "1.0", ZTProcessorFamily_64Bit,
                                    ProductMetaInfoKey_ProductName, &name),
            AshcombeStatus_Success);
  // A NULL meta value is a successful read of "", not NotFound.
  EXPECT_STREQ(name, "");
}

}  // namespace
