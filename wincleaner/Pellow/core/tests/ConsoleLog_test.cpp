/*
 * Tests the run log's file format and its failures against the fixture's file image and scripted
 * console. A session is a BOM, a start banner, CRLF-led time-stamped entries and an end banner;
 * any warning and error summaries come between the last entry and the end banner. Further tests
 * cover what closing does to later writes and to errorEncountered, how non-UTF-8 text is escaped,
 * and English dates under another locale. They also cover refused link, hard-link, pipe and folder
 * log names, the ANSI fallback on the console, and failed file or console writes.
 */
#include "wincleaner/Pellow/core/ConsoleLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <ctime>
#include <filesystem>

#include "platform/win/WinErrors.h"
#include "testing/ChildProcess.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow {
namespace {

using pellow_testing::kFixedLogTime;
using pellow_testing::kLogPath;

const std::string kBom = "\xEF\xBB\xBF";

// Every entry starts with CRLF and the fixture's fixed time in brackets, the same pieces the log
// itself writes.
std::string entry(std::string_view text) { return "\r\n[" + std::string(kFixedLogTime) + "] " + std::string(text); }

class ConsoleLogTest : public pellow_testing::PellowFixture {};

TEST_F(ConsoleLogTest, SessionWithoutWarningsOrErrorsIsBannersAroundTrimmedEntries) {
  // Leading blanks and breaks and the trailing blank and CRLF are cut; the inner LF becomes CRLF
  // in the expected entry.
  state.log.write("  \n\tRemoving files\nsecond line \r\n");
  state.log.write("Deleting: C:\\x", Kind::Info);
  state.log.closeLog();
  EXPECT_EQ(logBytes(), kBom + pellow_testing::startBanner() + entry("Removing files\r\nsecond line") +
                            entry("Deleting: C:\\x") + pellow_testing::endBanner());
  EXPECT_FALSE(state.log.errorEncountered());
}

TEST_F(ConsoleLogTest, WarningSummaryComesBeforeErrorSummaryWithFirstTimeStamps) {
  state.log.write("DB does not exist at: x", Kind::Warning);
  EXPECT_FALSE(state.log.errorEncountered());
  // Entries written later carry a later time; the summaries repeat the first one.
  image.setFixedClock("2026-12-03T16:40:00");
  state.log.write("Exception while removing file", Kind::Error);
  EXPECT_TRUE(state.log.errorEncountered());
  image.setFixedClock("2026-12-03T17:00:05");
  state.log.closeLog();

  // The closing time, carried by the summary banners and the end banner; each repeated entry keeps
  // the time it was first written at.
  const std::string later = "Thu Dec 03 17:00:05 2026";
  const auto at = [](std::string_view time, std::string_view text) {
    return "\r\n[" + std::string(time) + "] " + std::string(text);
  };
  const std::string expected =
      kBom + pellow_testing::startBanner() + entry("DB does not exist at: x") +
      at("Thu Dec 03 16:40:00 2026", "Exception while removing file") + at(later, "") +
      at(later, "*-*-*-*-*-*- ::START:: - SUMMARY OF Warnings -*-*-*-*-*-*") + entry("DB does not exist at: x") +
      at(later, "*-*-*-*-*-*- :: END :: - SUMMARY OF Warnings -*-*-*-*-*-*") + at(later, "") +
      at(later, "*-*-*-*-*-*-* ::START:: - SUMMARY OF ERRORS *-*-*-*-*-*-*") +
      at("Thu Dec 03 16:40:00 2026", "Exception while removing file") +
      at(later, "*-*-*-*-*-*-* :: END :: - SUMMARY OF ERRORS *-*-*-*-*-*-*") + pellow_testing::endBanner(later);
  EXPECT_EQ(logBytes(), expected);
}

TEST_F(ConsoleLogTest, TwoRunsAppendTwoSessionsEachWithItsOwnMark) {
  state.log.write("first run");
  state.log.closeLog();
  // A second ConsoleLog on the same file appends a whole session of its own, BOM included, after
  // the first.
  ConsoleLog second;
  ASSERT_EQ(second.open(kLogPath), 0);
  second.write("second run");
  second.closeLog();
  const auto sessionWith = [&](std::string_view text) {
    return kBom + pellow_testing::startBanner() + entry(text) + pellow_testing::endBanner();
  };
  EXPECT_EQ(logBytes(), sessionWith("first run") + sessionWith("second run"));
}

TEST_F(ConsoleLogTest, CloseIsIdempotentAndLaterWritesAreDropped) {
  state.log.write("before");
  state.log.closeLog();
  const std::string closed = logBytes();
  // A second closeLog adds no second end banner; writes after closing neither reach the file nor
  // set errorEncountered.
  state.log.closeLog();
  state.log.write("after", Kind::Error);
  state.log.writeRaw("raw bytes");
  EXPECT_EQ(logBytes(), closed);
  EXPECT_FALSE(state.log.errorEncountered());
}

TEST_F(ConsoleLogTest, TextThatIsNotUtf8IsEscapedWithTheFailure) {
  // 0xE9 alone is not UTF-8, so byte 3 is named; every byte above 0x7F, even those of the valid
  // sequence after it, becomes \xHH.
  state.log.write("caf\xE9 \xE6\x97\xA5");
  EXPECT_EQ(logEntries().back(), "caf\\xE9 \\xE6\\x97\\xA5 (text is not valid UTF-8 at byte 3)");
  // Valid UTF-8 is kept byte for byte.
  state.log.write("\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(logEntries().back(), "\xE6\x97\xA5\xE6\x9C\xAC");
}

TEST(LogTimeTest, EnglishNamesAndTwoDigitDayWhateverTheLocale) {
  // The locale is saved and restored so the other setting does not reach later tests.
  const std::string previous = std::setlocale(LC_TIME, nullptr);
  std::setlocale(LC_TIME, "de_DE.UTF-8");  // when the host has it; the names must not change
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 3;
  when.tm_wday = 4;
  when.tm_hour = 6;
  when.tm_min = 7;
  when.tm_sec = 8;
  EXPECT_EQ(formatLogTime(when), "Thu Dec 03 06:07:08 2026");
  when.tm_mon = 0;
  // Jan 31 2026 is a Saturday, yet tm_wday 0 gives "Sun": formatLogTime takes the weekday from the
  // struct rather than computing it.
  when.tm_mday = 31;
  when.tm_wday = 0;
  EXPECT_EQ(formatLogTime(when), "Sun Jan 31 06:07:08 2026");
  std::setlocale(LC_TIME, previous.c_str());
}

TEST_F(ConsoleLogTest, LinkOrHardLinkAtTheLogNameIsRefused) {
  state.log.closeLog();
  image.file("C:\\Windows\\System32\\drivers\\etc\\hosts", "127.0.0.1 localhost\n");
  const std::string planted = "C:\\Users\\Admin\\AppData\\Local\\Temp\\planted.log";
  // A symbolic link at the log name is refused with ERROR_ACCESS_DENIED, and the write after the
  // failed open leaves the link's target unchanged.
  image.link(planted, "C:\\Windows\\System32\\drivers\\etc\\hosts");
  ConsoleLog viaLink;
  EXPECT_EQ(viaLink.open(planted), winplat::ERROR_ACCESS_DENIED);
  viaLink.write("text");
  EXPECT_EQ(image.read("C:\\Windows\\System32\\drivers\\etc\\hosts"), "127.0.0.1 localhost\n");

  const std::string hardLinked = "C:\\Users\\Admin\\AppData\\Local\\Temp\\second name.log";
  // A hard link is not a symbolic link but a second name of the same file; the open refuses it
  // too.
  ASSERT_EQ(::link(image.host("C:\\Windows\\System32\\drivers\\etc\\hosts").c_str(), image.host(hardLinked).c_str()),
            0);
  ConsoleLog viaHardLink;
  EXPECT_EQ(viaHardLink.open(hardLinked), winplat::ERROR_ACCESS_DENIED);
  EXPECT_EQ(image.read("C:\\Windows\\System32\\drivers\\etc\\hosts"), "127.0.0.1 localhost\n");

  const std::string pipe = "C:\\Users\\Admin\\AppData\\Local\\Temp\\pipe.log";
  ASSERT_EQ(::mkfifo(image.host(pipe).c_str(), 0666), 0);
  // Opening a FIFO for writing blocks while no reader has it open, so the check runs through
  // inChild with a limit; the child exits 0 only for ERROR_ACCESS_DENIED.
  EXPECT_EQ(inChild(
                [&pipe] {
                  ConsoleLog onPipe;
                  return onPipe.open(pipe) == winplat::ERROR_ACCESS_DENIED ? 0 : 1;
                },
                5),
            0);

  image.folder("C:\\Users\\Admin\\AppData\\Local\\Temp\\folder.log");
  ConsoleLog onFolder;
  // For a folder only some nonzero status is required.
  EXPECT_NE(onFolder.open("C:\\Users\\Admin\\AppData\\Local\\Temp\\folder.log"), 0);
}

TEST_F(ConsoleLogTest, ConsoleTextFallsBackToTheAnsiPageWhenTheConsolePageCannotHoldIt) {
  console->outputPage = 437;
  console->ansiPage = 932;
  message(state, "\n\xE7\xB5\x82\xE4\xBA\x86", true, false);  // "\n終了"
  // Code page 437 cannot hold these characters, so the bytes come out in the ANSI page 932; the
  // ASCII text after it is shown as written.
  EXPECT_EQ(console->output, "\n\x8F\x49\x97\xB9");
  console->output.clear();
  message(state, "\nQuit", true, false);
  EXPECT_EQ(console->output, "\nQuit");
  console->output.clear();
  console->outputPage = 850;
  message(state, "caf\xC3\xA9", true, true);  // held by 850: no fallback
  // Page 850 holds "é" as 0x82, so the console gets that byte while the log keeps the UTF-8 text.
  EXPECT_EQ(console->output, "caf\x82");
  EXPECT_EQ(logEntries().back(), "caf\xC3\xA9");
}

// The descriptor of this process that has the host file `hostPath` open, or -1.
int descriptorOf(const std::string& hostPath) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // Each /proc/self/fd entry is a link to the file its descriptor has open; the first that
    // matches hostPath names the descriptor.
    if (std::filesystem::read_symlink(entry.path(), error) == hostPath) return std::stoi(entry.path().filename());
  }
  return -1;
}

// The log is the run's only record: an entry that does not reach it makes the run one with
// errors, and the end of the session says why once the file takes entries again.
TEST_F(ConsoleLogTest, AnEntryTheFileDoesNotTakeIsAnError) {
  // canonical gives the resolved form of the host path, which is what read_symlink reports for the
  // descriptor.
  const int fd = descriptorOf(std::filesystem::canonical(image.host(kLogPath)));
  ASSERT_GE(fd, 0);
  const int saved = ::dup(fd);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // The log's descriptor is pointed at /dev/full, where every write fails with ENOSPC, and then
  // restored from the duplicate.
  ASSERT_EQ(::dup2(full, fd), fd);
  state.log.write("Removed C:\\x");
  EXPECT_TRUE(state.log.errorEncountered());
  ASSERT_EQ(::dup2(saved, fd), fd);
  ::close(saved);
  ::close(full);
  state.log.closeLog();
  const std::string bytes = logBytes();
  // The lost entry never reaches the file; the session instead gets one error with the system's
  // failure text, the only error summarised.
  EXPECT_EQ(bytes.find("Removed C:\\x"), std::string::npos);
  EXPECT_NE(bytes.find(entry("ERROR: Entries of this session could not be written to the log: No space left on device")),
            std::string::npos)
      << bytes;
  EXPECT_EQ(state.log.errorSummaryList().size(), 1u);
}

// A console that cannot be written is logged, once for the run.
TEST_F(ConsoleLogTest, AConsoleThatCannotBeWrittenIsLoggedOnce) {
  // With status 6 every console write and clear fails: three failing calls, yet one warning entry.
  console->failing = winplat::ERROR_INVALID_HANDLE;
  message(state, "\nShown and logged", true);
  consoleWrite(state, "\nShown only");
  clearConsole(state);
  const std::vector<std::string> entries = logEntries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(),
                       "Warning: The console could not be written (Windows error 6): texts shown on it from now on "
                       "may be missing"),
            1);
  EXPECT_EQ(state.log.warnSummaryList().size(), 1u);
  EXPECT_EQ(entries.back(), "Warning: The console could not be written (Windows error 6): texts shown on it from now on "
                            "may be missing");
}

}  // namespace
}  // namespace pellow
