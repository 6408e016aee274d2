#include "macapp/support/InstallerDatabaseFacts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "macapp/support/AppLog.h"
#include "platform/mac/EffectiveUser.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"

namespace {

using krvt::DatabaseState;

class InstallerDatabaseFactsTest : public ::testing::Test {
 protected:
  InstallerDatabaseFactsTest() {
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
TEST_F(InstallerDatabaseFactsTest, OnlyAMissingFileIsNoDatabase) {
  EXPECT_EQ(krvt::installerDatabaseState("pdb.db"), DatabaseState::Missing);
  { testing_support::PdbFixture pdb; }
  EXPECT_EQ(krvt::installerDatabaseState("pdb.db"), DatabaseState::Usable);
  image_.file(testing_support::kPdbDatabase, "");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(krvt::installerDatabaseState("pdb.db"), DatabaseState::Unusable);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                std::string("ERROR: The database ") + testing_support::kPdbDatabase +
                " cannot be read: no such table: payloads"),
            std::string::npos);
}

// A run reads each database once, keeps the answer and every failure it was told of until it
// ends, and so logs each database's error once; the next run judges anew.
TEST_F(InstallerDatabaseFactsTest, ARunJudgesEachDatabaseOnceAndRemembersFailures) {
  image_.file(testing_support::kMediaDatabase, "");
  { testing_support::PdbFixture pdb; }
  ::testing::internal::CaptureStderr();
  {
    const krvt::DatabaseRun run;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(krvt::middleGenerationsKnown());
    EXPECT_TRUE(krvt::newestGenerationKnown());
    // Mended during the run: this run has already learnt that it could not be read.
    std::filesystem::remove(image_.host(testing_support::kMediaDatabase));
    EXPECT_EQ(krvt::installerDatabaseState("Media_db.db"), DatabaseState::Unusable);
    EXPECT_EQ(krvt::unknownFactsOfPseudoProduct("LSInstaller", "LS5_LS6_INCLUDING_YAV"),
              std::optional<std::string>("Media_db.db could not be read"));
    EXPECT_EQ(krvt::unknownFactsOfPseudoProduct("LSInstaller", "LS3_LS4"), std::nullopt);
    // A read that fails later in the run makes its database unusable for the rest of it.
    EXPECT_EQ(krvt::installerDatabaseState("pdb.db"), DatabaseState::Usable);
    krvt::reportInstallerDatabaseFailure("pdb.db", "a read failed (status 14)");
    EXPECT_EQ(krvt::installerDatabaseState("pdb.db"), DatabaseState::Unusable);
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(log, "ERROR: The database " + std::string(testing_support::kMediaDatabase)), 1u) << log;
  EXPECT_EQ(count(log, "cannot be read: a read failed (status 14)"), 1u) << log;
  const krvt::DatabaseRun next;
  EXPECT_TRUE(krvt::middleGenerationsKnown());
  EXPECT_EQ(krvt::unknownFactsOfPseudoProduct("LSInstaller", "LS5_LS6_EXCLUDING_YAV"), std::nullopt);
}

// A step's success is whether none of its parts logged an error.
TEST_F(InstallerDatabaseFactsTest, AStepSucceedsOnlyWithoutAnErrorLine) {
  ::testing::internal::CaptureStderr();
  const krvt::StepErrors step;
  krvt::appLog("Successfully removed : %@ ", {"/x"});
  EXPECT_TRUE(step.none());
  krvt::appLog("ERROR: Failed to remove : %@ (%@)", {"/y", "busy"});
  EXPECT_FALSE(step.none());
  EXPECT_TRUE(krvt::StepErrors().none());
  static_cast<void>(::testing::internal::GetCapturedStderr());
}

}  // namespace
