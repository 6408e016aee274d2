#include "macapp/support/RunLedger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "macapp/support/HeldDatabases.h"
#include "platform/mac/EffectiveUser.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/installdb/SpoiledDatabase.h"

namespace {

using krvt::DatabaseState;
using krvt::FactSource;
using krvt::Generation;

class RunLedgerTest : public ::testing::Test {
 protected:
  RunLedgerTest() {
    image_.addUser("alice", 501, 20).setConsoleUser("alice");
    macplat::resetEffectiveUser();
    testing_support::addApplicationSupport(image_);
  }

  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
  }

  testing_support::ImageBuilder image_;
};

// Only a file that is not there means "no database"; a sound database with the tables the
// run reads is usable, and what is there without them is not.
TEST_F(RunLedgerTest, OnlyAMissingFileIsNoDatabase) {
  EXPECT_EQ(krvt::RunLedger().databaseState(FactSource::PayloadDatabase), DatabaseState::Missing);
  { testing_support::PdbFixture pdb; }
  EXPECT_EQ(krvt::RunLedger().databaseState(FactSource::PayloadDatabase), DatabaseState::Usable);
  image_.file(testing_support::kPdbDatabase, "");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(krvt::RunLedger().databaseState(FactSource::PayloadDatabase), DatabaseState::Unusable);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                std::string("ERROR: The database ") + testing_support::kPdbDatabase +
                " cannot be read: no such table: payloads"),
            std::string::npos);
}

// A ledger judges each database once, keeps every failure it was told of, and logs the first
// failure of each source once; the next run judges anew.
TEST_F(RunLedgerTest, EachSourceIsJudgedOnceAndAFailureStays) {
  image_.file(testing_support::kMediaDatabase, "");
  { testing_support::PdbFixture pdb; }
  ::testing::internal::CaptureStderr();
  {
    krvt::RunLedger ledger;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ledger.unsettledFacts({Generation::Middle}), std::optional<std::string>("Media_db.db could not be read"));
    }
    EXPECT_EQ(ledger.unsettledFacts({Generation::Newest, Generation::Oldest}), std::nullopt);
    // Mended during the run: this run has already learnt that it could not be read.
    std::filesystem::remove(image_.host(testing_support::kMediaDatabase));
    EXPECT_EQ(ledger.databaseState(FactSource::MediaDatabase), DatabaseState::Unusable);
    // A change that fails later in the run unsettles its database for the rest of it.
    EXPECT_EQ(ledger.databaseState(FactSource::PayloadDatabase), DatabaseState::Usable);
    ledger.failedChange(FactSource::PayloadDatabase, "a record removal", 6);
    ledger.failedChange(FactSource::PayloadDatabase, "a record removal", 14);
    EXPECT_EQ(ledger.databaseState(FactSource::PayloadDatabase), DatabaseState::Unusable);
    ledger.failedUninstallOrder("{P}", 4);
    ledger.leftOut(FactSource::NewestProductFacts, "X_1_0", "ztnuv.db records no name for it");
    EXPECT_EQ(ledger.unsettledFacts({Generation::Middle, Generation::Newest}),
              std::optional<std::string>("pdb.db could not be changed, Media_db.db could not be read, an uninstall "
                                         "order could not be computed, a product of the newest generation was left "
                                         "out"));
    // Reads that answer are no failure.
    EXPECT_TRUE(ledger.checkStoreRead(FactSource::CollectionDatabase, 8));
    EXPECT_TRUE(ledger.settled(FactSource::CollectionDatabase));
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(log, "ERROR: The database " + std::string(testing_support::kMediaDatabase)), 1u) << log;
  EXPECT_EQ(count(log, "cannot be changed: a record removal failed"), 1u) << log;
  EXPECT_EQ(count(log, "ERROR: X_1_0 is left out: ztnuv.db records no name for it"), 1u) << log;
  krvt::RunLedger next;
  EXPECT_EQ(next.unsettledFacts({Generation::Middle}), std::nullopt);
}

// A removal holds every database it deletes first: one another process has open stays, the
// ledger knows it, and it is not tried again in the run.
TEST_F(RunLedgerTest, ADatabaseAnotherProcessHasOpenIsNotHeld) {
  { testing_support::PdbFixture pdb; }
  { testing_support::MediaFixture media; }
  const std::vector<FactSource> both = {FactSource::PayloadDatabase, FactSource::MediaDatabase};
  {
    krvt::RunLedger ledger;
    krvt::HeldDatabases held;
    EXPECT_TRUE(held.holdAll(ledger, both));
  }
  const std::shared_ptr<void> reader =
      testing_support::heldByAnotherProcess(testing_support::kMediaDatabase, testing_support::DatabaseLock::Kind::Shared);
  ::testing::internal::CaptureStderr();
  krvt::RunLedger ledger;
  krvt::HeldDatabases held;
  EXPECT_FALSE(held.holdAll(ledger, both));
  EXPECT_FALSE(held.holdAll(ledger, both));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(log, std::string("ERROR: The database ") + testing_support::kMediaDatabase +
                           " is not deleted: database is locked"),
            1u)
      << log;
  EXPECT_FALSE(ledger.settled(FactSource::MediaDatabase));
  EXPECT_TRUE(ledger.settled(FactSource::PayloadDatabase));
  EXPECT_EQ(krvt::databasesAtOrBelow("/Library/Application Support/Korvo"),
            (std::vector<FactSource>{FactSource::CollectionDatabase, FactSource::PayloadDatabase,
                                     FactSource::MediaDatabase, FactSource::NewestDatabase}));
  EXPECT_TRUE(krvt::databasesAtOrBelow("/Library/Application Support/Korvo/vorn/pdb.db-journal").empty());
}

// A removal takes the databases below the path it removes however the path is spelt, since the
// disk takes every spelling for the same folder: each of them finds the databases to hold.
TEST_F(RunLedgerTest, DatabasesAreFoundBelowAPathSpeltAsTheDiskComparesIt) {
  const std::vector<FactSource> installerDatabases = {FactSource::CollectionDatabase, FactSource::PayloadDatabase,
                                                      FactSource::MediaDatabase, FactSource::NewestDatabase};
  for (const char* spelling : {"/Library/Application Support/Korvo", "/library/application support/KORVO/",
                               "/Library/Application Support/Korvo/Vorn"}) {
    EXPECT_EQ(krvt::databasesAtOrBelow(spelling), installerDatabases) << spelling;
  }
  EXPECT_EQ(krvt::databasesAtOrBelow("/Library/Application Support/Korvo/vorn/PDB.db"),
            std::vector<FactSource>{FactSource::PayloadDatabase});
  EXPECT_TRUE(krvt::databasesAtOrBelow("/Library/Application Support/Korvo/vorn/pdb.db-journal").empty());
  EXPECT_TRUE(krvt::databasesAtOrBelow("/Library/Application Support/Korvo/vornx").empty());
}

}  // namespace
