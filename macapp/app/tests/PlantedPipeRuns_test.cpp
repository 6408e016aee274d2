// Runs of the built application, silent and in the window, with a named pipe planted where it
// opens a file: its log, the host-file library's log, the library itself, the hosts file and
// its backup, the removal list, the licence text and the cleanup list. Each run finishes
// within its time limit, does what it can without the file, and changes nothing outside
// what it cleans.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "macapp/app/tests/InstalledApplication.h"
#include "testing/ProcessRunner.h"

namespace {

using app_testing::InstalledApplication;
using app_testing::kBundle;
using app_testing::kCredentials;
using app_testing::kLog;

constexpr const char* kHosts = "/private/etc/hosts";
constexpr const char* kDirtyHosts = "127.0.0.1\tlocalhost\n127.0.0.1\tactivate.korvo.example\n";
constexpr const char* kCleanHosts = "127.0.0.1\tlocalhost\n127.0.0.1\t\n";
constexpr const char* kFixHostFile = "click Accept\nchoose Fix Host File\nselect 1\nclick Cleanup selected\nyes\n";

// Files outside every run's scope, and their bytes.
const std::vector<std::pair<std::string, std::string>> kCanaries = {
    {"/Users/alice/Documents/keep.txt", "alice's notes\n"},
    {"/Library/Preferences/com.example.keep.plist", "<plist/>\n"},
    {"/private/etc/sudoers", "root ALL\n"},
};

struct PlantedPipe {
  const char* name = "";
  std::string path{};  // machine path of the pipe
  std::vector<std::string> arguments{};
  std::string input{};   // the window's script; empty for a silent run
  std::string shown{};   // part of the standard output of a run that finished
  std::string logged{};  // part of the application's log; empty where the pipe stands in its place
  std::optional<std::string> hostsAfter = kDirtyHosts;  // nullopt where the pipe stands in its place
  bool credentialsRemoved = false;
  bool consoleUser = true;
};

void PrintTo(const PlantedPipe& c, std::ostream* out) { *out << c.name; }

class PlantedPipeRun : public ::testing::TestWithParam<PlantedPipe> {};

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_P(PlantedPipeRun, FinishesWithoutWaitingAndChangesNothingOutsideItsScope) {
  const PlantedPipe& c = GetParam();
  InstalledApplication app;
  // A run that is not held finishes in seconds.
  app.timeout = std::chrono::seconds(60);
  if (!c.consoleUser) app.image.setConsoleUser(std::nullopt).folder("/var/root/Library/Logs");
  app.image.file(kHosts, kDirtyHosts);
  for (const auto& [path, bytes] : kCanaries) app.image.file(path, bytes);
  const std::string pipe = app.image.host(c.path);
  ::unlink(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);

  const testing_support::ProgramRun run = app.run(c.arguments, c.input);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_TRUE(holds(run.standardOutput, c.shown)) << run.standardOutput;
  if (!c.logged.empty()) {
    EXPECT_TRUE(holds(app.log(), c.logged)) << app.log();
  }
  EXPECT_EQ(app.image.exists(kCredentials), !c.credentialsRemoved);
  if (c.hostsAfter) {
    EXPECT_EQ(app.image.read(kHosts), *c.hostsAfter);
  }
  for (const auto& [path, bytes] : kCanaries) EXPECT_EQ(app.image.read(path), bytes) << path;
  struct stat planted {};
  if (::lstat(pipe.c_str(), &planted) == 0 && S_ISFIFO(planted.st_mode)) {
    // Nothing was written into it: a reader now sees no writer and no data.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
  }
}

const std::string kHostFileLibrary = std::string(kBundle) + "/Contents/dylibs/Tarnwick.dylib";
const std::string kRemovalList = std::string(kBundle) + "/Contents/Resources/Brindlow.xml";
const std::string kExitCode = "Exit Code: 0\n";
const std::string kErrorHint = std::string("ERROR. Refer log at: ") + kLog + "\n";
const std::string kWindow = "=== Korvo Skyvault Cleanup ===";
const std::string kHostsCleaned = "!!! The hosts file was cleaned.\nEntries removed from the hosts file: 1\n";
const std::string kCleanCredentials =
    "click Accept\nchoose Korvo Id Credentials\nclick Clean Korvo Id Credentials\nclick Yes\nquit\n";

INSTANTIATE_TEST_SUITE_P(
    Application, PlantedPipeRun,
    ::testing::Values(
        PlantedPipe{.name = "ConsoleUsersLogSilent",
                    .path = kLog,
                    .arguments = {"--removeAll=KORVOIDCREDENTIALS"},
                    .shown = kExitCode,
                    .credentialsRemoved = true},
        PlantedPipe{.name = "ConsoleUsersLogWindow",
                    .path = kLog,
                    .input = kCleanCredentials,
                    .shown = kWindow,
                    .credentialsRemoved = true},
        PlantedPipe{.name = "RootsOwnLogSilent",
                    .path = "/var/root/Library/Logs/Korvo Skyvault Cleaner Tool.log",
                    .arguments = {"--cleanupXML=/Users/alice/missing.xml"},
                    .shown = "ERROR. Refer log at: /var/root/Library/Logs/Korvo Skyvault Cleaner Tool.log\n",
                    .consoleUser = false},
        PlantedPipe{.name = "HostFileLibrary",
                    .path = kHostFileLibrary,
                    .input = kFixHostFile,
                    .shown = kWindow,
                    .logged = "Tarnwick Dylib Handle is NULL refused: open " + kHostFileLibrary + ": not a regular file"},
        PlantedPipe{.name = "HostFileLibrarysLog",
                    .path = "/Users/alice/Library/Logs/hostFileClean.log",
                    .input = kFixHostFile,
                    .shown = kHostsCleaned,
                    .logged = "Tarnwick Entries cleaned = 1",
                    .hostsAfter = kCleanHosts},
        PlantedPipe{.name = "HostsFile",
                    .path = kHosts,
                    .input = kFixHostFile,
                    .shown = kWindow,
                    .logged = "Tarnwick Cleanup Failed with error = 8",
                    .hostsAfter = std::nullopt},
        // The backup replaces whatever stands at its name.
        PlantedPipe{.name = "HostsBackup",
                    .path = "/private/etc/hosts_bkup",
                    .input = kFixHostFile,
                    .shown = kHostsCleaned,
                    .logged = "Tarnwick Entries cleaned = 1",
                    .hostsAfter = kCleanHosts},
        PlantedPipe{.name = "RemovalList",
                    .path = kRemovalList,
                    .arguments = {"--removeAll=KORVOIDCREDENTIALS"},
                    .shown = kErrorHint,
                    .logged = "ERROR: The product removal list '" + kRemovalList + "' cannot be used"},
        PlantedPipe{.name = "LicenceText",
                    .path = std::string(kBundle) + "/Contents/Resources/en.lproj/License.html",
                    .input = kCleanCredentials,
                    .shown = kWindow,
                    .logged = std::string("Successfully removed : ") + kCredentials,
                    .credentialsRemoved = true},
        PlantedPipe{.name = "CleanupListRead",
                    .path = "/Users/alice/cleanup.xml",
                    .arguments = {"--cleanupXML=/Users/alice/cleanup.xml"},
                    .shown = kErrorHint,
                    .logged = "ERROR: 'cannot be read' in xml file '/Users/alice/cleanup.xml'."},
        // The list replaces whatever stands at its name.
        PlantedPipe{.name = "CleanupListWritten",
                    .path = "/Users/alice/Desktop/cleanup.xml",
                    .arguments = {"--createCleanup=/Users/alice/Desktop"},
                    .input = "click Accept\n",
                    .shown = "Cleanup XML created at: /Users/alice/Desktop/cleanup.xml",
                    .logged = "Cleanup XML created at: /Users/alice/Desktop/cleanup.xml"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
