// The elevated start: the authorization steps with their error texts, the run of the command
// with its output handed to the delegate, and the child's status.
#include "macapp/app/AuthExec.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "testing/ImageBuilder.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each case writes a state word into the image's authorization file and checks what preAuthorize
// returns and logs: 0 with no message when allowed, 1 when cancelled, and 2 for both kinds of
// failure, each with its status number in the text.
TEST(AuthExec, PreAuthorizeAnswersAndLogsEachOutcome) {
  struct Case {
    const char* stateFile;
    int expected;
    const char* logged;
  };
  const Case cases[] = {
      {"allow", 0, ""},
      {"cancel", 1, "Authorization cancelled by user"},
      {"-60005", 2, "Unable to copy authorization rights (-60005)"},
      {"create -60008", 2, "Unable to create authorization (-60008)"},
  };
  // A fresh image and AuthExec for each case keep a right granted in one case from carrying into
  // the next.
  for (const Case& c : cases) {
    testing_support::ImageBuilder image;
    image.file("/.machine/authorization", c.stateFile);
    AuthExec exec;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(exec.preAuthorize(), c.expected) << c.stateFile;
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(log, c.logged)) << log;
    // After a refused or failed authorization, execute must return false and log that
    // authorization comes first, even with a command set.
    if (c.expected != 0) {
      // Nothing runs without the right.
      exec.setCommand("/tool.sh");
      ::testing::internal::CaptureStderr();
      EXPECT_FALSE(exec.execute());
      EXPECT_TRUE(contains(::testing::internal::GetCapturedStderr(), "Must authorize before execution"));
    }
  }
}

// Fixture with the right granted and an executable script that prints "hello " and its first
// argument, with no newline, then exits with 3.
struct AuthorizedRun {
  testing_support::ImageBuilder image;
  AuthExec exec;
  AuthorizedRun() {
    image.file("/.machine/authorization", "allow");
    image.file("/tool.sh", "#!/bin/sh\nprintf 'hello %s' \"$1\"\nexit 3\n", 0755);
    ::testing::internal::CaptureStderr();
    // The log of preAuthorize is captured and dropped so that a later capture in execute holds
    // only what execute logged.
    EXPECT_EQ(exec.preAuthorize(), 0);
    ::testing::internal::GetCapturedStderr();
  }
  // Runs execute and returns what it logged.
  std::string execute(bool expected) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(exec.execute(), expected);
    return ::testing::internal::GetCapturedStderr();
  }
};

// The first run never sets a command; the second names a path absent from the image, so the launch
// fails, its status is logged and waitStatus stays -1.
TEST(AuthExec, ExecuteLogsWhyNothingRan) {
  {
    AuthorizedRun run;
    EXPECT_TRUE(contains(run.execute(false), "No command specified"));
  }
  {
    AuthorizedRun run;
    run.exec.setCommand("/missing");
    EXPECT_TRUE(contains(run.execute(false), "AuthorizationExecuteWithPrivileges failed with status: -60031"));
    EXPECT_EQ(run.exec.waitStatus(), -1);
  }
}

// The delegate gets optional chunks: the concatenated ones must equal the script output for the
// argument "world", and exactly one call, the last, carries no value to mark the end.
TEST(AuthExec, TheDelegateGetsTheOutputThenNoneAndTheStatusIsKept) {
  AuthorizedRun run;
  std::string output;
  std::vector<bool> calls;  // true: a chunk
  run.exec.setStdoutDelegate([&](const std::optional<std::string>& chunk) {
    calls.push_back(chunk.has_value());
    if (chunk) output += *chunk;
  });
  run.exec.setCommand("/tool.sh");
  run.exec.setArguments({"world"});
  // execute returns true even though the script exits with 3, so its result reports the launch and
  // the wait, not the child's exit code.
  run.execute(true);
  EXPECT_EQ(output, "hello world");
  ASSERT_FALSE(calls.empty());
  EXPECT_FALSE(calls.back());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), false), 1);
  // waitStatus holds the raw wait status, which is why the WIFEXITED and WEXITSTATUS macros decode
  // the 3.
  ASSERT_TRUE(WIFEXITED(run.exec.waitStatus()));
  EXPECT_EQ(WEXITSTATUS(run.exec.waitStatus()), 3);
}

TEST(AuthExec, AFailedWaitIsLoggedAndLeavesNoStatus) {
  AuthorizedRun run;
  run.exec.setCommand("/tool.sh");
  // Children that nobody waits for are reaped by the system: the wait finds none.
  struct sigaction ignore {}, previous {};
  // With SIGCHLD set to SIG_IGN, the system reaps the child itself, so the wait fails with ECHILD.
  // execute then returns false and logs that errno.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  const std::string log = run.execute(false);
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_TRUE(contains(log, "wait failed with error: " + std::to_string(ECHILD))) << log;
  EXPECT_EQ(run.exec.waitStatus(), -1);
}

}  // namespace
