// The silent actions' result lines, and the log file of the elevated run.
#include "macapp/app/Startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "macapp/cleanuplist/CreateCleanup.h"
#include "platform/mac/SystemLog.h"
#include "testing/ChildProcess.h"
#include "testing/ImageBuilder.h"

namespace {

// Standard output and error go to files while the object lives.
class CapturedOutput {
 public:
  // stdout is flushed before fd 1 is swapped, so text buffered earlier goes to the real output,
  // not the capture; the dup'd originals are kept so restore can put them back.
  CapturedOutput() {
    std::fflush(stdout);
    savedOut_ = ::dup(STDOUT_FILENO);
    savedErr_ = ::dup(STDERR_FILENO);
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    ::dup2(::fileno(out_), STDOUT_FILENO);
    ::dup2(::fileno(err_), STDERR_FILENO);
  }
  // restore first, so fds 1 and 2 no longer point into the temporary files when they are closed.
  ~CapturedOutput() {
    restore();
    std::fclose(out_);
    std::fclose(err_);
  }
  // Restores at most once: savedOut_ is -1 after the first call, so an explicit restore followed
  // by the destructor's restores once. The flush puts pending stdout text into the capture before
  // fd 1 goes back.
  void restore() {
    if (savedOut_ < 0) return;
    std::fflush(stdout);
    ::dup2(savedOut_, STDOUT_FILENO);
    ::dup2(savedErr_, STDERR_FILENO);
    ::close(savedOut_);
    ::close(savedErr_);
    savedOut_ = savedErr_ = -1;
  }
  // Usable after restore, since the temporary files stay open until the object is destroyed.
  std::string out() { return read(out_); }
  std::string err() { return read(err_); }

 private:
  // pread from offset 0 reads the whole file without moving the offset that the redirected fd
  // shares with it; the loop stops at end (0) or error (-1), e.g. 5000 bytes come in as 4096 then
  // 904.
  static std::string read(FILE* file) {
    std::fflush(stdout);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    off_t offset = 0;
    while ((got = ::pread(::fileno(file), buffer, sizeof buffer, offset)) > 0) {
      text.append(buffer, std::size_t(got));
      offset += got;
    }
    return text;
  }
  // -1 means the originals are not held: before capture, or after restore.
  int savedOut_ = -1;
  int savedErr_ = -1;
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
};

// Each override records its call in calls and returns the flag the test set, so runCleaner's
// handling of each outcome is seen without cleaning anything.
class RecordingRunner : public CleanerRunner {
 public:
  // runCleaner hands a createCleanup run's folder to CreateCleanup's class-wide settings.
  ~RecordingRunner() override { CreateCleanup::resetSettings(); }

  std::vector<std::string> calls;
  bool listResult = true;
  bool applicationResult = true;
  bool cleanupResult = true;
  // When set, both cleanup roads write an ERROR line to the system log, to show that such lines do
  // not change the result line.
  bool logErrorWhileCleaning = false;

  // The ledger of each cleanup, told apart by where it lives.
  std::vector<const krvt::RunLedger*> ledgers;

  // The ledger's address is kept, so a test can tell whether two titles got the same ledger
  // object.
  bool performCleanup(std::string_view title, krvt::RunLedger& ledger) override {
    calls.push_back("cleanup " + std::string(title));
    ledgers.push_back(&ledger);
    if (logErrorWhileCleaning) {
      EXPECT_TRUE(macplat::systemLog("ERROR: Cannot delete the payload due to constraint: {A}"));
    }
    return cleanupResult;
  }
  bool runCleanupList(std::string_view path) override {
    calls.push_back("list " + std::string(path));
    if (logErrorWhileCleaning) {
      EXPECT_TRUE(macplat::systemLog("ERROR: Cannot delete the payload due to constraint: {A}"));
    }
    return listResult;
  }
  // The createCleanup folder is read from CreateCleanup's class-wide settings; " into <folder>" is
  // added only when a list was asked, e.g. "--createCleanup=/lists" records "licence and list into
  // /lists".
  bool runApplication(ApplicationRun run) override {
    std::string folder;
    const bool listAsked = CreateCleanup::getOnlyShowEULAandCreateCleanup(&folder);
    calls.push_back(run == ApplicationRun::Window ? "window" : "licence and list");
    if (listAsked) calls.back() += " into " + folder;
    return applicationResult;
  }
};

// The stdout line expected whenever a silent action does not get under way; its path is the log
// path each test passes to runCleaner.
constexpr const char* kHint = "ERROR. Refer log at: /Users/alice/Library/Logs/x.log\n";

// One row: the expected calls in order, the exact stdout, and a substring the captured stderr must
// contain.
struct SilentCase {
  std::vector<std::string> arguments;
  std::vector<std::string> calls;
  std::string output;
  std::string logged;  // a line the log must hold
};

TEST(RunCleaner, SilentActionsAndTheirResultLines) {
  const std::vector<SilentCase> cases = {
      {{"/app", "--removeAll=ls3_ls4"}, {"cleanup LS3", "cleanup LS4"}, "Exit Code: 0\n", "Action=REMOVE_ALL"},
      {{"/app", "--removeAll=KORVOIDCREDENTIALS"}, {"cleanup Korvo Id Credentials"}, "Exit Code: 0\n", "Mode=Silent mode"},
      {{"/app", "--cleanupXML=/lists/cleanup.xml"}, {"list /lists/cleanup.xml"}, "Exit Code: 0\n", "Action=REMOVE_SELECTED"},
      {{"/app", "--cleanupXML=/lists"}, {}, kHint, "ERROR: '/lists' path either does not exist or not a file."},
      {{"/app", "--cleanupXML=/missing.xml"}, {}, kHint, "ERROR: '/missing.xml' path either does not exist or not a file."},
      {{"/app", "--cleanupXML="}, {}, kHint, "ERROR: '' path either does not exist or not a file."},
      {{"/app", "--cleanupXML=/lists/broken.xml"}, {}, kHint, "ERROR: 'not well-formed XML' in xml file '/lists/broken.xml'."},
      {{"/app", "--cleanupXML=/lists/empty.xml"}, {}, kHint, "ERROR: 'not well-formed XML' in xml file '/lists/empty.xml'."},
      {{"/app", "--cleanupXML=/lists/dangling.xml"}, {}, kHint, "'/lists/dangling.xml' path either does not exist"},
      {{"/app", "--cleanupXML=/lists/folder-link"}, {}, kHint, "'/lists/folder-link' path either does not exist"},
      {{"/app", "--cleanupXML=/lists/doctype.xml"},
       {},
       kHint,
       "ERROR: 'a document type declaration, which is not accepted' in xml file '/lists/doctype.xml'."},
      {{"/app", "--cleanupXML=/lists/entity.xml"},
       {},
       kHint,
       "ERROR: 'a document type declaration, which is not accepted' in xml file '/lists/entity.xml'."},
      {{"/app", "--createCleanup"}, {}, kHint, "ERROR: '' path either does not exist or not a folder."},
      {{"/app", "--createCleanup=/lists/cleanup.xml"}, {}, kHint, "not a folder."},
      {{"/app", "--createCleanup=/lists"}, {"licence and list into /lists"}, "", "Action=CREATE_CLEANUP"},
      {{"/app", "--removeAll=LS7"}, {"window"}, "", "Falling back to UI mode."},
  };
  // Each case gets a fresh image: a well-formed list, an unclosed one, an empty file, two with a
  // document type declaration, a link to a missing file and a link to a folder.
  for (const SilentCase& c : cases) {
    testing_support::ImageBuilder image;
    image.file("/lists/cleanup.xml", "<Products/>").file("/lists/broken.xml", "<Products>").file("/lists/empty.xml", "");
    image.file("/lists/doctype.xml", "<!DOCTYPE Products><Products/>");
    image.file("/lists/entity.xml", "<!DOCTYPE Products [<!ENTITY x \"y\">]><Products>&x;</Products>");
    image.link("/lists/dangling.xml", "/lists/gone.xml").link("/lists/folder-link", "/lists");
    RecordingRunner runner;
    CapturedOutput captured;
    runCleaner(CommandLineArguments(c.arguments), "/Users/alice/Library/Logs/x.log", runner);
    // Restored before the checks, so failure messages from the EXPECTs do not end up in the output
    // being compared.
    captured.restore();
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(runner.calls, c.calls);
    EXPECT_EQ(captured.out(), c.output);
    const std::string log = captured.err();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    // The window logs the end banner when it ends.
    const bool window = c.arguments.back() == "--removeAll=LS7";
    EXPECT_EQ(log.find("***************End Session*****************") != std::string::npos, !window);
    // A group is one run: its two titles share what the first could not settle.
    if (runner.ledgers.size() == 2) {
      EXPECT_EQ(runner.ledgers[0], runner.ledgers[1]);
    }
  }
}

// The result line tells whether the removal got under way, never how many of its steps logged
// an error: a payload that another session still holds is logged as an ERROR on the normal
// road.
TEST(RunCleaner, TheResultLineCountsNoLogLines) {
  struct Case {
    const char* argument;
    bool logError;       // the clean-up logs an ERROR line
    bool result;         // what the clean-up or the cleanup list reports
    bool licenceResult;  // whether the licence was answered in a createCleanup run
    const char* output;
  };
  // The first three log an ERROR but report success and still print Exit Code 0; the next two
  // report failure and print the hint; the last refuses the licence in a createCleanup run.
  const Case cases[] = {
      {"--removeAll=All", true, true, true, "Exit Code: 0\n"},
      {"--removeAll=LS3_LS4", true, true, true, "Exit Code: 0\n"},
      {"--cleanupXML=/lists/cleanup.xml", true, true, true, "Exit Code: 0\n"},
      {"--removeAll=All", false, false, true, kHint},
      {"--cleanupXML=/lists/cleanup.xml", false, false, true, kHint},
      {"--createCleanup=/lists", false, true, false, kHint},
  };
  testing_support::ImageBuilder image;
  image.file("/lists/cleanup.xml", "<Products/>");
  for (const Case& c : cases) {
    // A fresh runner per case, so flags and calls do not carry over from the previous case.
    RecordingRunner runner;
    runner.logErrorWhileCleaning = c.logError;
    runner.cleanupResult = c.result;
    // Both results are set alike, so the case's outcome holds whichever road its argument takes.
    runner.listResult = c.result;
    runner.applicationResult = c.licenceResult;
    CapturedOutput captured;
    runCleaner(CommandLineArguments({"/app", c.argument}), "/Users/alice/Library/Logs/x.log", runner);
    captured.restore();
    EXPECT_EQ(captured.out(), c.output) << c.argument;
  }
}

// A group that did not get under way stops the run: LS4 is not cleaned after LS3 was refused.
TEST(RunCleaner, AGroupThatDidNotStartStopsTheNext) {
  testing_support::ImageBuilder image;
  RecordingRunner runner;
  runner.cleanupResult = false;
  CapturedOutput captured;
  runCleaner(CommandLineArguments({"/app", "--removeAll=LS3_LS4"}), "/Users/alice/Library/Logs/x.log", runner);
  captured.restore();
  // LS3's refused cleanup ends the group, so LS4's cleanup is never called.
  EXPECT_EQ(runner.calls, std::vector<std::string>{"cleanup LS3"});
  EXPECT_EQ(captured.out(), kHint);
}

// alice, uid 501 gid 20, as console user, owning her Library and its Logs folder: the setup the
// console-user log tests build on.
struct LogImage {
  testing_support::ImageBuilder image;
  LogImage() {
    image.addUser("alice", 501, 20).setConsoleUser("alice");
    image.folder("/Users/alice/Library/Logs").owner("/Users/alice/Library/Logs", 501, 20);
    image.owner("/Users/alice/Library", 501, 20);
  }
};

TEST(ApplicationLog, GoesToTheConsoleUsersLibraryAndBecomesTheirs) {
  LogImage fixture;
  const ApplicationLog log = applicationLogPath();
  EXPECT_EQ(log.path, "/Users/alice/Library/Logs/Korvo Skyvault Cleaner Tool.log");
  ASSERT_TRUE(log.owner);
  {
    CapturedOutput captured;
    ASSERT_TRUE(redirectStandardErrorToLog(log));
    ::write(STDERR_FILENO, "line\n", 5);
  }
  struct stat status {};
  ASSERT_EQ(::stat(fixture.image.host(log.path).c_str(), &status), 0);
  // uid 501 and gid 20 show the log was handed to the console user, not left with the process.
  EXPECT_EQ(status.st_uid, 501u);
  EXPECT_EQ(status.st_gid, 20u);
  EXPECT_EQ(fixture.image.read(log.path), "line\n");
}

// No user is added and no console user set, so the path falls back to root's home and no owner is
// given.
TEST(ApplicationLog, WithoutConsoleUserGoesToTheProcessUsersHomeUnowned) {
  testing_support::ImageBuilder image;
  const ApplicationLog log = applicationLogPath();
  EXPECT_EQ(log.path, "/var/root/Library/Logs/Korvo Skyvault Cleaner Tool.log");
  EXPECT_FALSE(log.owner);
}

// Without a console user the log goes to root's own home, whose log folder a fresh system
// lacks: it is made there, and only there.
TEST(ApplicationLog, WithoutConsoleUserRootsLogFolderIsMade) {
  testing_support::ImageBuilder image;
  const ApplicationLog log = applicationLogPath();
  {
    CapturedOutput captured;
    ASSERT_TRUE(redirectStandardErrorToLog(log));
    ::write(STDERR_FILENO, "line\n", 5);
  }
  EXPECT_EQ(image.read("/var/root/Library/Logs/Korvo Skyvault Cleaner Tool.log"), std::string("line\n"));
  struct stat status {};
  // lstat does not follow links, so this checks that a real directory was made, owned by uid 0.
  ASSERT_EQ(::lstat(image.host("/var/root/Library/Logs").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_uid, 0u);
}

TEST(ApplicationLog, RootsLogFolderIsNotMadeThroughALinkNorForAMissingHome) {
  // planted makes /var/root/Library a link into alice's Library; otherwise /var/root is removed.
  // Either way the redirect fails, no Logs folder appears through the link, and a missing
  // /var/root is not made.
  for (const bool planted : {true, false}) {
    testing_support::ImageBuilder image;
    if (planted) {
      image.folder("/Users/alice/Library");
      image.link("/var/root/Library", "/Users/alice/Library");
    } else {
      std::filesystem::remove(image.host("/var/root"));
    }
    CapturedOutput captured;
    EXPECT_FALSE(redirectStandardErrorToLog(applicationLogPath()));
    captured.restore();
    EXPECT_FALSE(image.exists("/Users/alice/Library/Logs"));
    EXPECT_EQ(image.exists("/var/root"), planted);
  }
}

// planted makes the log a symlink to a root-owned 0440 file; otherwise the log's folder does not
// exist. Either way the redirect fails and a later write still reaches the original stderr.
TEST(ApplicationLog, ALinkOrAMissingFolderIsRefusedAndStandardErrorKept) {
  for (const bool planted : {true, false}) {
    LogImage fixture;
    if (planted) {
      fixture.image.file("/etc/sudoers", "root ALL\n", 0440);
      fixture.image.link("/Users/alice/Library/Logs/Korvo Skyvault Cleaner Tool.log", "/etc/sudoers");
    }
    ApplicationLog log = applicationLogPath();
    if (!planted) log.path = "/Users/alice/Library/Missing/x.log";
    CapturedOutput captured;
    EXPECT_FALSE(redirectStandardErrorToLog(log));
    ::write(STDERR_FILENO, "still here\n", 11);
    captured.restore();
    EXPECT_EQ(captured.err(), "still here\n");
    if (planted) {
      EXPECT_EQ(fixture.image.read("/etc/sudoers"), "root ALL\n");
      struct stat status {};
      ASSERT_EQ(::stat(fixture.image.host("/etc/sudoers").c_str(), &status), 0);
      EXPECT_EQ(status.st_uid, 0u);
    }
  }
}

// A pipe at the log, the console user's or root's own, with or without a reader at its other
// end: the elevated run neither waits on it nor writes into it.
TEST(ApplicationLog, APipeIsRefusedWithoutWaiting) {
  for (const bool consoleUser : {true, false}) {
    for (const bool peer : {false, true}) {
      SCOPED_TRACE(std::string(consoleUser ? "console user's log" : "root's log") + (peer ? " with a reader" : ""));
      LogImage fixture;
      if (!consoleUser) {
        fixture.image.setConsoleUser(std::nullopt);
        fixture.image.folder("/var/root/Library/Logs");
      }
      const ApplicationLog log = applicationLogPath();
      const std::string pipe = fixture.image.host(log.path);
      // A FIFO sits where the log would be; the redirect runs through inChild, whose result must
      // be 0, meaning the redirect returned false.
      ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
      // Opened non-blocking, so opening the read end does not itself wait for a writer.
      const int reader = peer ? ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
      EXPECT_EQ(inChild([&] { return redirectStandardErrorToLog(log) ? 1 : 0; }, 5), 0);
      if (peer) {
        char byte = 0;
        // A result of 0 or less shows that no byte reached the pipe from the redirect.
        EXPECT_LE(::read(reader, &byte, 1), 0);
        ::close(reader);
      }
    }
  }
}

TEST(ApplicationLog, AHardLinkedFileIsRefused) {
  LogImage fixture;
  fixture.image.file("/etc/master.passwd", "x\n", 0600);
  // The log name becomes a second hard link to a 0600 file, so opening it would write into that
  // file; the check after the call shows its contents are unchanged.
  ASSERT_EQ(::link(fixture.image.host("/etc/master.passwd").c_str(),
                   fixture.image.host("/Users/alice/Library/Logs/Korvo Skyvault Cleaner Tool.log").c_str()),
            0);
  CapturedOutput captured;
  EXPECT_FALSE(redirectStandardErrorToLog(applicationLogPath()));
  captured.restore();
  EXPECT_EQ(fixture.image.read("/etc/master.passwd"), "x\n");
}

}  // namespace
