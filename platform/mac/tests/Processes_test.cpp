/*
 * Checks that shell commands and processes started against a machine image are recorded in its
 * journal and answered from scripts. The shell test shows that a command is not carried out.
 * runShell and runProcess each add one journal entry, of kind "shell" or "process", in call order.
 * A result set with setShellStatus or setProcessResult wins over a "scripted_process <executable>"
 * entry in the image configuration; with neither, the result is status 0 and no output. The
 * fixture clears the scripts around every test, and without an image nothing starts and the status
 * is -1.
 */
#include "platform/mac/Processes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/image/Journal.h"
#include "platform/mac/tests/ScopedNoImage.h"
#include "testing/ImageBuilder.h"

namespace macplat {
namespace {

using testing_support::ImageBuilder;

// Keeps the kind with each detail so a mismatch prints both; the result is empty when no entry has
// this kind.
std::vector<std::pair<std::string, std::string>> journalOf(std::string_view kind) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const machine::JournalEntry& entry : machine::readJournal()) {
    if (entry.kind == kind) entries.emplace_back(entry.kind, entry.detail);
  }
  return entries;
}

class ProcessesTest : public ::testing::Test {
 protected:
  // Clearing in both places keeps a status or result scripted by one test from reaching the next,
  // whatever order the tests run in.
  ProcessesTest() { clearProcessScripts(); }
  ~ProcessesTest() override { clearProcessScripts(); }

  ImageBuilder image_;
};

TEST_F(ProcessesTest, ShellCommandIsJournaledNeverRun) {
  // A folder of the host outside the image: the command would create the file there.
  const std::filesystem::path outside = std::filesystem::path(image_.root()).parent_path() /
                                        ("shell-sentinel-" + std::to_string(::getpid()));
  // Removes a sentinel left by an earlier run, so the exists check below can only see a file that
  // this command made.
  std::filesystem::remove(outside);
  const std::string command = "/usr/bin/touch '" + outside.string() + "'";

  EXPECT_EQ(runShell(command), 0);
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(journalOf("shell"),
            (std::vector<std::pair<std::string, std::string>>{{"shell", command}}));
}

TEST_F(ProcessesTest, ShellStatusIsScripted) {
  // A scripted status comes back as given; after clearProcessScripts the default 0 returns, and
  // both calls are journaled.
  setShellStatus(256);
  EXPECT_EQ(runShell("/usr/bin/killall Skyvault"), 256);
  clearProcessScripts();
  EXPECT_EQ(runShell("/usr/bin/killall Skyvault"), 0);
  EXPECT_EQ(journalOf("shell").size(), 2u);
}

TEST_F(ProcessesTest, ProcessResultsAndJournal) {
  image_.setConfig("scripted_process /usr/bin/hdiutil", "exit", "1")
      .setConfig("scripted_process /usr/bin/hdiutil", "stdout", "/dev/disk2\t/Volumes/Korvo");
  setProcessResult("/usr/bin/defaults", 3, "set by the test");

  struct Case {
    std::string executable;
    std::vector<std::string> arguments;
    int exitStatus;
    std::string standardOutput;
    std::string journaled;
  };
  // The journal detail joins the executable and its arguments with single spaces and no quoting,
  // so an argument holding a space is not set apart; the last two cases have no script and get 0
  // and empty output.
  const Case cases[] = {
      {"/usr/bin/hdiutil", {"info"}, 1, "/dev/disk2\t/Volumes/Korvo", "/usr/bin/hdiutil info"},
      {"/usr/bin/defaults",
       {"read", "com.korvo x"},
       3,
       "set by the test",
       "/usr/bin/defaults read com.korvo x"},
      {"/bin/rm", {"-rf", "/"}, 0, "", "/bin/rm -rf /"},
      {"/usr/bin/true", {}, 0, "", "/usr/bin/true"},
  };
  std::vector<std::pair<std::string, std::string>> expectedJournal;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    const ProcessResult result = runProcess(c.executable, c.arguments);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.standardOutput, c.standardOutput);
    expectedJournal.emplace_back("process", c.journaled);
  }
  EXPECT_EQ(journalOf("process"), expectedJournal);
}

TEST_F(ProcessesTest, TestResultOverridesTheConfiguredOne) {
  image_.setConfig("scripted_process /usr/bin/hdiutil", "exit", "1");
  setProcessResult("/usr/bin/hdiutil", 0, "attached");
  const ProcessResult result = runProcess("/usr/bin/hdiutil", {"attach"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, "attached");
}

// ScopedNoImage unsets MACHINE_IMAGE for the test's span; both calls then report failure with -1
// instead of a result.
TEST(ProcessesWithoutImage, NothingRuns) {
  macplat_test::ScopedNoImage noImage;
  EXPECT_EQ(runShell("/usr/bin/true"), -1);
  const ProcessResult result = runProcess("/usr/bin/true", {});
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.exitStatus, -1);
}

}  // namespace
}  // namespace macplat
