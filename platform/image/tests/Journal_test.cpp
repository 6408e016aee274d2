/*
 * Checks machine::journal, which appends one tab-separated line per call (clock time, kind,
 * detail) to /.machine/journal.tsv in the image, and machine::readJournal, which parses the file
 * back into entries. The tests cover escaping, writers in threads and in forked processes whose
 * lines must stay whole, lines not written by the layer, a journal path that is no regular file,
 * and a run with no image.
 */
#include "platform/image/Journal.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/image/MachineImage.h"
#include "testing/ChildProcess.h"
#include "testing/ImageBuilder.h"

namespace {

using testing_support::ImageBuilder;

TEST(Journal, LinesCarryTheClockKindAndDetail) {
  ImageBuilder image;
  image.setFixedClock("2026-12-14T10:00:00");
  ASSERT_TRUE(machine::journal("shell", "/usr/bin/killall Skyvault"));
  // An empty detail still yields a full line, ending in the tab before the newline.
  ASSERT_TRUE(machine::journal("beep", ""));

  EXPECT_EQ(image.read("/.machine/journal.tsv").value_or(""),
            "2026-12-14T10:00:00\tshell\t/usr/bin/killall Skyvault\n"
            "2026-12-14T10:00:00\tbeep\t\n");
  const std::vector<machine::JournalEntry> entries = machine::readJournal();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].time, "2026-12-14T10:00:00");
  EXPECT_EQ(entries[0].kind, "shell");
  EXPECT_EQ(entries[0].detail, "/usr/bin/killall Skyvault");
}

TEST(Journal, SeparatorsAndBackslashesSurviveTheRoundTrip) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  image.setFixedClock("2026-12-14T10:00:00");
  const std::string detail = "copy C:\\temp\\new.txt\tC:\\n\r\nend\\";
  ASSERT_TRUE(machine::journal("process", detail));
  EXPECT_EQ(image.read("/.machine/journal.tsv").value_or(""),
            "2026-12-14T10:00:00\tprocess\tcopy C:\\\\temp\\\\new.txt\\tC:\\\\n\\r\\nend\\\\\n");
  const std::vector<machine::JournalEntry> entries = machine::readJournal();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].detail, detail);
}

TEST(Journal, ConcurrentWritersNeverInterleave) {
  ImageBuilder image;
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string payload(300, 'x');
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t, &payload] {
      for (int i = 0; i < kLines; ++i) {
        EXPECT_TRUE(machine::journal("thread" + std::to_string(t), payload + std::to_string(i)));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  const std::vector<machine::JournalEntry> entries = machine::readJournal();
  ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads * kLines));
  // next holds, for each thread, the index its next line must carry, so a torn or reordered line
  // fails the check.
  std::vector<int> next(kThreads, 0);
  for (const machine::JournalEntry& entry : entries) {
    ASSERT_EQ(entry.kind.rfind("thread", 0), 0u);
    // Six skips the thread prefix to reach the number.
    const int thread = std::atoi(entry.kind.c_str() + 6);
    EXPECT_EQ(entry.detail, payload + std::to_string(next[thread]++));
  }
}

TEST(Journal, ConcurrentProcessesNeverInterleave) {
  ImageBuilder image;
  constexpr int kProcesses = 4;
  constexpr int kLines = 100;
  const std::string payload(1000, 'y');
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child leaves by _exit, which skips the exit handlers and stdio flushing it inherited
      // from the test process.
      bool ok = true;
      // journal is evaluated before the &&, so every line is still attempted after a failure.
      for (int i = 0; i < kLines; ++i) ok = machine::journal("process", payload) && ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
  }
  const std::vector<machine::JournalEntry> entries = machine::readJournal();
  ASSERT_EQ(entries.size(), static_cast<size_t>(kProcesses * kLines));
  for (const machine::JournalEntry& entry : entries) EXPECT_EQ(entry.detail, payload);
}

TEST(Journal, ForeignLinesComeBackWhole) {
  ImageBuilder image;
  ASSERT_TRUE(machine::journal("beep", ""));
  {
    std::FILE* file = std::fopen((image.root() + "/.machine/journal.tsv").c_str(), "a");
    ASSERT_NE(file, nullptr);
    std::fputs("written by hand\n", file);
    std::fclose(file);
  }
  const std::vector<machine::JournalEntry> entries = machine::readJournal();
  ASSERT_EQ(entries.size(), 2u);
  // A line with no tabs becomes one entry with an empty time and the whole text as its detail.
  EXPECT_EQ(entries[1].time, "");
  EXPECT_EQ(entries[1].detail, "written by hand");
}

TEST(Journal, AJournalThatIsNoRegularFileIsRefusedWithoutBlocking) {
  ImageBuilder image;
  ASSERT_EQ(::mkfifo((image.root() + "/.machine/journal.tsv").c_str(), 0644), 0);
  // Runs in a child with a 5-second alarm, so an open that waits for a pipe peer ends as a killed
  // child with a non-zero status instead of hanging the test.
  const int status = inChild(
      [] {
        const bool refused = !machine::journal("beep", "") && machine::lastError().rfind("journal journal.tsv: ", 0) == 0;
        return refused && machine::readJournal().empty() ? 0 : 1;
      },
      5);
  EXPECT_EQ(status, 0);
}

TEST(Journal, WithoutAnImageNothingIsWritten) {
  // The variable is saved and restored so that later tests keep their image.
  const char* saved = std::getenv("MACHINE_IMAGE");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::unsetenv("MACHINE_IMAGE");
  EXPECT_FALSE(machine::journal("beep", ""));
  EXPECT_EQ(errno, machine::kNoImage);
  EXPECT_TRUE(machine::readJournal().empty());
  if (previous) ::setenv("MACHINE_IMAGE", previous->c_str(), 1);
}

}  // namespace
