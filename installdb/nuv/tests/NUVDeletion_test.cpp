/*
 * Tests nuvDbDeleteTopLevelProduct through a session on scenario databases, reading the tables
 * back directly. A deletion removes the product, the products only it references, and its
 * packages, meta rows and base version. It keeps any row that another product still references,
 * and user action rows. Error cases check that invalid arguments, a read-only session, a trigger
 * that aborts part-way and another connection's lock each leave the file as it was. Tests open a
 * session with open(); TearDown closes it only if one was created.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "installdb/nuv/nuvDb.h"
#include "installdb/nuv/tests/NuvScenario.h"
#include "platform/image/MachineFs.h"
#include "testing/ImageBuilder.h"

namespace {

using testing_support::executeOnNuvDatabase;
using testing_support::kNuvDatabasePath;
using testing_support::NuvDatabaseContent;
using testing_support::queryNuvDatabase;
using namespace nuv_scenario;

// Ordered by the first column so results compare regardless of storage order. columns and table
// are pasted into the SQL, so only fixed texts from this file go in.
std::vector<std::string> rows(const std::string& columns, const std::string& table) {
  return queryNuvDatabase(kNuvDatabasePath, "SELECT " + columns + " FROM " + table + " ORDER BY 1");
}

std::vector<std::string> products() {
  return rows("QUVCode || ' ' || ProductVersion", "product_installation_info");
}

std::vector<std::string> references() {
  return rows("ReferencingQUVCode || '->' || QUVCode", "product_reference_info");
}

class NuvDeletionTest : public ::testing::Test {
 protected:
  // Closing must report success, so a session left in a bad state fails the test here.
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(nuvDbCloseSession(handle_), AshcombeStatus_Success);
    }
  }

  void open(const NuvDatabaseContent& content, DBOpenMode mode = DBOpenMode_ReadWriteCreate) {
    content.write();
    ASSERT_EQ(nuvDbCreateSession(&handle_, mode), AshcombeStatus_Success);
  }

  // Defaults to 64Bit, the family used by most scenario products.
  int deleteProduct(const NuvProduct& product, ZTProcessorFamily family = ZTProcessorFamily_64Bit) {
    return nuvDbDeleteTopLevelProduct(handle_, product.code.c_str(), product.version.c_str(),
                                      family);
  }

  testing_support::ImageBuilder image_;
  const char* handle_ = nullptr;
};

TEST_F(NuvDeletionTest, AProductGoesWithWhatOnlyItReferencesItsPackagesAndItsBaseVersion) {
  open(mainScenario());
  ASSERT_EQ(deleteProduct(kA), AshcombeStatus_Success);

  // B 1.0 was only a pointer to its latest version 1.1, which went; the 1.0 row itself stays.
  EXPECT_EQ(products(), (std::vector<std::string>{"ARMPROD 1.0", "MUTUAL1 1.0", "MUTUAL2 1.0",
                                                  "PRODB 1.0", "PRODC 2.0", "SHARED 5.0"}));
  // A's meta rows are gone, and PRODB keeps only its LatestInstalledVersion row.
  EXPECT_EQ(
      rows("QUVCode || ' ' || Key", "product_installation_meta_info"),
      (std::vector<std::string>{"PRODB LatestInstalledVersion", "PRODC Name", "SHARED Name"}));
  EXPECT_EQ(rows("QUVCode || ' ' || PackageName", "package_installation_info"),
            (std::vector<std::string>{"PRODC core", "SHARED shared"}));
  EXPECT_EQ(rows("QUVCode", "package_installation_meta_info"), std::vector<std::string>{});
  EXPECT_EQ(rows("QUVCode", "Package_reference_info"), std::vector<std::string>{});
  // Only links that do not involve A or the products it took with it remain.
  EXPECT_EQ(references(),
            (std::vector<std::string>{"MUTUAL1->MUTUAL2", "MUTUAL2->MUTUAL1", "PRODC->SHARED"}));
  // User action rows stay, even for the deleted PRODA.
  EXPECT_EQ(rows("QUVCode", "user_action_info"), (std::vector<std::string>{"PRODA", "PRODC"}));
}

TEST_F(NuvDeletionTest, ProductsReferencingEachOtherOrThemselvesAreDeletedAndTheCallEnds) {
  const NuvProduct self{"SELF", "1.0"};
  open(mainScenario().product(self).reference(self, self).package(self, "own", "1.0"));
  // MUTUAL1 and MUTUAL2 reference each other, and SELF references itself. Each call returns, and
  // every product in the cycle goes.
  ASSERT_EQ(deleteProduct(kM1), AshcombeStatus_Success);
  ASSERT_EQ(deleteProduct(self), AshcombeStatus_Success);
  const std::vector<std::string> left = products();
  for (const char* gone : {"MUTUAL1 1.0", "MUTUAL2 1.0", "SELF 1.0"}) {
    EXPECT_EQ(std::count(left.begin(), left.end(), gone), 0) << gone;
  }
  EXPECT_EQ(references(), (std::vector<std::string>{"PRODA->ARMPROD", "PRODA->PRODB",
                                                    "PRODA->SHARED", "PRODC->SHARED"}));
}

TEST_F(NuvDeletionTest, AMissingProductDeletesNothingAndSucceeds) {
  open(mainScenario());
  const std::vector<std::string> before = products();
  // An unknown product counts as already deleted: Success, with no row changed.
  EXPECT_EQ(deleteProduct(NuvProduct{"NOSUCH", "1.0"}), AshcombeStatus_Success);
  EXPECT_EQ(products(), before);
}

TEST_F(NuvDeletionTest, InvalidArgumentsDeleteNothing) {
  open(mainScenario());
  // Compares the raw file bytes, showing that no write happened at all.
  const std::string before = image_.read(kNuvDatabasePath).value_or("");
  EXPECT_EQ(nuvDbDeleteTopLevelProduct(handle_, nullptr, "1.0", ZTProcessorFamily_64Bit),
            AshcombeStatus_InvalidArgument);
  EXPECT_EQ(nuvDbDeleteTopLevelProduct(handle_, "PRODA", nullptr, ZTProcessorFamily_64Bit),
            AshcombeStatus_InvalidArgument);
  // These family values are refused even though ARMPROD exists, and its listing shows family 2.
  for (int family : {2, -1, 64}) {
    EXPECT_EQ(nuvDbDeleteTopLevelProduct(handle_, "ARMPROD", "1.0", ZTProcessorFamily(family)),
              AshcombeStatus_InvalidArgument);
  }
  EXPECT_EQ(image_.read(kNuvDatabasePath).value_or(""), before);
}

TEST_F(NuvDeletionTest, AReadOnlySessionReportsTheFailureAndDeletesNothing) {
  open(mainScenario(), DBOpenMode_ReadOnly);
  const std::string before = image_.read(kNuvDatabasePath).value_or("");
  // The write is rejected as ReadOnly, and the bytes stay the same.
  EXPECT_EQ(deleteProduct(kA), AshcombeStatus_ReadOnly);
  EXPECT_EQ(image_.read(kNuvDatabasePath).value_or(""), before);
}

TEST_F(NuvDeletionTest, AFailureHalfwayRollsBackEverythingAndReportsTheFirstFailure) {
  // An installer's trigger refuses the last step (A's own product row), after its dependents,
  // packages and base version were deleted.
  NuvDatabaseContent().write();
  // The trigger aborts any delete of A 1.0's product row, which is the last step of deleting A.
  executeOnNuvDatabase(kNuvDatabasePath,
                       {"CREATE TRIGGER keep_a BEFORE DELETE ON product_installation_info "
                        "WHEN old.QUVCode = 'PRODA' AND old.ProductVersion = '1.0' "
                        "BEGIN SELECT RAISE(ABORT, 'in use'); END"});
  open(mainScenario());
  const std::vector<std::string> productsBefore = products();
  const std::vector<std::string> packagesBefore =
      rows("QUVCode || PackageName", "package_installation_info");
  const std::vector<std::string> referencesBefore = references();

  // RAISE(ABORT) surfaces as Constraint, the first failure, and all earlier deletes are rolled
  // back.
  EXPECT_EQ(deleteProduct(kA), AshcombeStatus_Constraint);
  EXPECT_EQ(products(), productsBefore);
  EXPECT_EQ(rows("QUVCode || PackageName", "package_installation_info"), packagesBefore);
  EXPECT_EQ(references(), referencesBefore);
  // The session is usable afterwards: no transaction was left open.
  EXPECT_EQ(deleteProduct(kC), AshcombeStatus_Success);
}

TEST_F(NuvDeletionTest, ALockedDatabaseIsReportedBusyAndNothingIsDeleted) {
  open(mainScenario());
  std::optional<machine::ResolvedPath> resolved = machine::resolve(kNuvDatabasePath);
  ASSERT_TRUE(resolved);
  sqlite3* installer = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(resolved->hostPath().c_str(), &installer, SQLITE_OPEN_READWRITE, nullptr),
      SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock, so the session cannot start its deletion transaction.
  ASSERT_EQ(sqlite3_exec(installer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  EXPECT_EQ(deleteProduct(kA), AshcombeStatus_Busy);

  sqlite3_exec(installer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(installer);
  // After the other connection releases its lock, all 9 scenario products remain.
  EXPECT_EQ(products().size(), 9u);
}

TEST_F(NuvDeletionTest, ALatestVersionThatAnotherProductReferencesStays) {
  const NuvProduct other{"OTHER", "1.0"};
  // OTHER references PRODB 1.1, so that version survives A's deletion along with its package
  // "engine".
  open(mainScenario().product(other).reference(kBLatest, other).package(other, "own", "1.0"));
  ASSERT_EQ(deleteProduct(kA), AshcombeStatus_Success);
  const std::vector<std::string> left = products();
  EXPECT_EQ(std::count(left.begin(), left.end(), "PRODB 1.1"), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), "PRODA 1.0"), 0);
  EXPECT_EQ(rows("QUVCode || ' ' || PackageName", "package_installation_info"),
            (std::vector<std::string>{"OTHER own", "PRODB engine", "PRODC core",
                                      "SHARED shared"}));
  EXPECT_EQ(references(), (std::vector<std::string>{"MUTUAL1->MUTUAL2", "MUTUAL2->MUTUAL1",
                                                    "OTHER->PRODB", "PRODC->SHARED"}));
}

TEST_F(NuvDeletionTest, ABaseVersionThatAnotherProductReferencesStaysWithItsRowsAndLinks) {
  const NuvProduct upgraded{"BASED", "2.0"};
  const NuvProduct base{"BASED", "1.0"};
  const NuvProduct user{"USER", "1.0"};
  const NuvProduct library{"LIB", "1.0"};
  // BASED 2.0 names 1.0 as its base version. USER references BASED 1.0, and BASED 1.0 references
  // LIB.
  open(NuvDatabaseContent()
           .product(upgraded)
           .product(base)
           .product(user)
           .product(library)
           .meta(upgraded, "BaseVersion", "1.0")
           .meta(base, "Name", "Based")
           .reference(base, user)
           .reference(library, base));
  // Deletion removes 2.0 and its meta row. 1.0 stays, with its own meta row and both links,
  // because USER still references it.
  ASSERT_EQ(deleteProduct(upgraded), AshcombeStatus_Success);
  EXPECT_EQ(products(), (std::vector<std::string>{"BASED 1.0", "LIB 1.0", "USER 1.0"}));
  EXPECT_EQ(rows("QUVCode || ' ' || ProductVersion || ' ' || Key", "product_installation_meta_info"),
            std::vector<std::string>{"BASED 1.0 Name"});
  EXPECT_EQ(references(), (std::vector<std::string>{"BASED->LIB", "USER->BASED"}));
}

TEST_F(NuvDeletionTest, ADependentWithAnUnknownFamilyStaysAndOnlyTheLinkGoes) {
  // A references ARMPROD, whose family deletion does not handle. Only the link row goes; the
  // product row stays.
  open(NuvDatabaseContent().product(kA).product(kArm).reference(kArm, kA));
  ASSERT_EQ(deleteProduct(kA), AshcombeStatus_Success);
  EXPECT_EQ(products(), std::vector<std::string>{"ARMPROD 1.0"});
  EXPECT_EQ(references(), std::vector<std::string>{});
}

}  // namespace
