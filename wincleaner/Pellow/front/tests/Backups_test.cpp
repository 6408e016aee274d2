/*
 * Tests the database backups of a run. takeDbBackups copies each database present into the run's
 * backup folder and sets its flag to whether every copy succeeded. When nothing was deleted, each
 * menu backup made by a begin call is removed by its end call, and only its own folder goes. Tests
 * put files and write or removal faults on the fixture's image, then read the image and the log;
 * the destructor clears the faults so none reach the next test.
 */
#include "wincleaner/Pellow/front/Backups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/image/Faults.h"
#include "wincleaner/Pellow/front/tests/FrontTesting.h"

namespace front_testing {
namespace {

using pellow_testing::kVornFolder;

class BackupsTest : public pellow_testing::PellowFixture {
 protected:
  ~BackupsTest() override { machine::clearFaults(); }
};

// The last case fails the copy of a file that is absent, so no copy fails and the flag stays true.
TEST_F(BackupsTest, EveryCopyOfAnExistingDatabaseIsChecked) {
  struct Case {
    std::vector<std::string> present;
    std::string failingCopy;  // a copy whose write fails, "" for none
    bool complete;
    std::vector<std::string> copied;
  };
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
    // Starting from the opposite of the expected value shows that takeDbBackups sets the flag both
    // ways.
    bool complete = !c.complete;
    EXPECT_EQ(pellow::takeDbBackups(state, &complete), kRunBackup);
    EXPECT_EQ(complete, c.complete) << c.failingCopy;
    // All four names are checked each time, so a stray copy fails the test as surely as a missing
    // one; in the fourth case only pdb.db may be read back.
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
    // Clearing the faults and both folders keeps each case from seeing the previous case's files.
    machine::clearFaults();
    std::filesystem::remove_all(image.host(kRunBackup));
    std::filesystem::remove_all(image.host(kVornFolder));
  }
  // Only the fourth case fails, so one error is summarised over the whole loop.
  EXPECT_EQ(state.log.errorSummaryList().size(), 1u);
}

TEST_F(BackupsTest, EachBackupHasAFolderOfItsOwnAndDeletesOnlyItsOwnCopies) {
  // An earlier run in the same second left its copies.
  image.file(kRunBackup + "\\vorn.db", "earlier vorn").file(kRunBackup + "\\pdb.db", "earlier pdb");
  for (const char* name : {"pdb.db", "Media_db.db", "vorn.db"}) {
    image.file(std::string(kVornFolder) + "\\" + name, "now " + std::string(name));
  }
  bool complete = false;
  // kRunBackup already holds the earlier copies, so this backup takes the next free name, with -1.
  EXPECT_EQ(pellow::takeDbBackups(state, &complete), kRunBackup + "-1");
  EXPECT_TRUE(complete);
  EXPECT_EQ(image.read(kRunBackup + "-1\\pdb.db"), std::optional<std::string>("now pdb.db"));

  // The menus delete their copies when they removed nothing: only their own folder goes.
  state.gProductDeleted = false;
  // With -1 taken, the middle menu gets -2; its end removes that folder, so -2 is free again for
  // the oldest menu.
  const pellow::MiddleBackup middle = pellow::beginMiddleBackup(state);
  EXPECT_EQ(middle.folder, kRunBackup + "-2");
  pellow::endMiddleBackup(state, middle);
  const pellow::OldestBackup oldest = pellow::beginOldestBackup(state);
  EXPECT_EQ(oldest.folder, kRunBackup + "-2");
  pellow::endOldestBackup(state, oldest);
  EXPECT_FALSE(image.exists(kRunBackup + "-2"));

  // The earlier folder keeps its own copies and gains no Media_db.db.
  EXPECT_EQ(image.read(kRunBackup + "\\vorn.db"), std::optional<std::string>("earlier vorn"));
  EXPECT_EQ(image.read(kRunBackup + "\\pdb.db"), std::optional<std::string>("earlier pdb"));
  EXPECT_FALSE(image.exists(kRunBackup + "\\Media_db.db"));
  EXPECT_EQ(image.read(kRunBackup + "-1\\vorn.db"), std::optional<std::string>("now vorn.db"));
}

// A menu's copies that cannot be deleted again stay, each named in a warning, and so does their
// folder.
TEST_F(BackupsTest, ACopyThatCannotBeDeletedIsNamed) {
  for (const char* name : {"pdb.db", "Media_db.db"}) image.file(std::string(kVornFolder) + "\\" + name, name);
  state.gProductDeleted = false;
  const pellow::MiddleBackup backup = pellow::beginMiddleBackup(state);
  // No backup folder exists yet, so the plain name is taken.
  ASSERT_EQ(backup.folder, kRunBackup);
  machine::failRemovalUnder(kRunBackup + "\\pdb.db");
  pellow::endMiddleBackup(state, backup);
  machine::clearFaults();
  EXPECT_EQ(image.read(kRunBackup + "\\pdb.db"), std::optional<std::string>("pdb.db"));
  EXPECT_FALSE(image.exists(kRunBackup + "\\Media_db.db"));
  const std::vector<std::string>& warnings = state.log.warnSummaryList();
  const auto named = [&](const std::string& path) {
    return std::any_of(warnings.begin(), warnings.end(), [&](const std::string& entry) {
      return entry.find("Exception : cannot delete " + path + " (Windows error ") != std::string::npos;
    });
  };
  EXPECT_TRUE(named(kRunBackup + "\\pdb.db"));
  // The folder still holds the copy that could not be deleted, so deleting the folder fails too
  // and is warned about.
  EXPECT_TRUE(named(kRunBackup));
  EXPECT_FALSE(named(kRunBackup + "\\Media_db.db"));
}

}  // namespace
}  // namespace front_testing
