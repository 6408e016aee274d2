/*
 * Checks takeDbBackups against a table of cases. Each case names which installer databases exist
 * in the vorn folder and, optionally, a copy in the backup folder whose write is made to fail.
 * Every case must return kRunBackup, set the completion flag as expected, and copy exactly the
 * databases that exist and are not faulted. A failing case must also log the copy command that
 * failed. Faults and folders are reset between cases.
 */
#include "wincleaner/Pellow/Backups.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/image/Faults.h"
#include "wincleaner/Pellow/tests/FrontTesting.h"

namespace front_testing {
namespace {

using pellow_testing::kVornFolder;

class BackupsTest : public pellow_testing::PellowFixture {
 protected:
  // Clears any injected write faults when the test ends, whatever the loop left behind.
  ~BackupsTest() override { machine::clearFaults(); }
};

TEST_F(BackupsTest, EveryCopyOfAnExistingDatabaseIsChecked) {
  struct Case {
    std::vector<std::string> present;
    std::string failingCopy;  // a copy whose write fails, "" for none
    bool complete;
    std::vector<std::string> copied;
  };
  // In the fourth case the vorn.db copy fails, so only pdb.db arrives and the run is incomplete.
  // In the fifth case the fault targets Media_db.db, which is absent; no copy is attempted and the
  // run completes.
  const Case cases[] = {
      {{"pdb.db", "Media_db.db", "vorn.db", "ztnuv.db"}, "", true, {"pdb.db", "Media_db.db", "vorn.db", "ztnuv.db"}},
      {{"vorn.db"}, "", true, {"vorn.db"}},
      {{}, "", true, {}},
      {{"pdb.db", "vorn.db"}, "vorn.db", false, {"pdb.db"}},
      {{"pdb.db", "vorn.db"}, "Media_db.db", true, {"pdb.db", "vorn.db"}},
  };
  for (const Case& c : cases) {
    for (const std::string& name : c.present) image.file(std::string(kVornFolder) + "\\" + name, "database " + name);
    if (!c.failingCopy.empty()) machine::failWritesUnder(kRunBackup + "\\" + c.failingCopy);
    // The flag is seeded with the opposite of the expected value, so the check proves that
    // takeDbBackups wrote it.
    bool complete = !c.complete;
    EXPECT_EQ(pellow::takeDbBackups(state, &complete), kRunBackup);
    EXPECT_EQ(complete, c.complete) << c.failingCopy;
    for (const char* name : {"pdb.db", "Media_db.db", "vorn.db", "ztnuv.db"}) {
      const bool expected = std::find(c.copied.begin(), c.copied.end(), name) != c.copied.end();
      EXPECT_EQ(image.read(kRunBackup + "\\" + name),
                expected ? std::optional<std::string>("database " + std::string(name)) : std::nullopt)
          << name;
    }
    if (!c.complete) {
      EXPECT_TRUE(hasEntry(logEntries(), "Failure to execute the command : call copy /Y \"" + std::string(kVornFolder) +
                                             "\\" + c.failingCopy + "\" \"" + kRunBackup + "\\" + c.failingCopy +
                                             "\""));
    }
    // Each case starts again with no faults, no databases and no backup folder.
    machine::clearFaults();
    std::filesystem::remove_all(image.host(kRunBackup));
    std::filesystem::remove_all(image.host(kVornFolder));
  }
  // Only the fourth case fails across all the cases, so the summary holds exactly one error.
  EXPECT_EQ(state.log.errorSummaryList().size(), 1u);
}

}  // namespace
}  // namespace front_testing
