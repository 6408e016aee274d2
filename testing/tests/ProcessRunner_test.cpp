/*
 * Tests runProgram by starting a helper program built alongside it, whose first argument picks a
 * behaviour: echo, env, flood, close-input, signal, hang or leave-helper. Each test checks the
 * ProgramRun fields: exit code, captured outputs and timedOut.
 */
#include "testing/ProcessRunner.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using testing_support::ProgramOptions;
using testing_support::ProgramRun;
using testing_support::runProgram;

// buildPath finds the helper in the build tree; each test passes it a mode word.
std::string child() { return testing_support::buildPath(PROCESS_RUNNER_CHILD); }

// With "echo 7", as the expectations show, the helper copies its input to standard output, reports
// MACHINE_IMAGE on standard error and exits with 7.
TEST(ProcessRunner, FeedsInputAndCapturesOutputsImageAndStatus) {
  ProgramOptions options;
  options.imageRoot = "/images/one";
  options.standardInput = "line 1\nline 2\n";
  const ProgramRun run = runProgram(child(), {"echo", "7"}, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_EQ(run.standardOutput, "line 1\nline 2\n");
  EXPECT_EQ(run.standardError, "image=/images/one\n");
}

// Default options leave imageRoot empty, and an empty root removes an inherited MACHINE_IMAGE from
// the child instead of passing it on.
TEST(ProcessRunner, EmptyImageRootUnsetsTheVariable) {
  ::setenv("MACHINE_IMAGE", "/inherited/image", 1);
  const ProgramRun run = runProgram(child(), {"echo"}, ProgramOptions{});
  ::unsetenv("MACHINE_IMAGE");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.standardError, "image=<unset>\n");
}

// Entries in options.environment replace inherited variables of the same name and add new ones;
// all other inherited variables pass through.
TEST(ProcessRunner, ExtraEnvironmentIsAddedAndReplacesInherited) {
  ::setenv("RUNNER_TEST_INHERITED", "parent", 1);
  ::setenv("RUNNER_TEST_REPLACED", "parent", 1);
  ProgramOptions options;
  options.environment = {{"RUNNER_TEST_REPLACED", "child"}, {"RUNNER_TEST_ADDED", "new"}};
  const ProgramRun run =
      runProgram(child(), {"env", "RUNNER_TEST_INHERITED", "RUNNER_TEST_REPLACED", "RUNNER_TEST_ADDED"}, options);
  ::unsetenv("RUNNER_TEST_INHERITED");
  ::unsetenv("RUNNER_TEST_REPLACED");
  EXPECT_EQ(run.standardOutput,
            "RUNNER_TEST_INHERITED=parent\nRUNNER_TEST_REPLACED=child\nRUNNER_TEST_ADDED=new\n");
}

// With 3 MiB of input and 1 MiB on each output, the run completes only if the input is fed while
// both outputs are drained, since the pipes would fill otherwise; the helper prints the 3145728
// bytes it read.
TEST(ProcessRunner, LargeOutputsAndInputDoNotDeadlock) {
  ProgramOptions options;
  options.standardInput = std::string(3 << 20, 'i');
  const ProgramRun run = runProgram(child(), {"flood"}, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardOutput, std::string(1 << 20, 'o') + std::to_string(3 << 20) + "\n");
  EXPECT_EQ(run.standardError, std::string(1 << 20, 'e'));
}

// The helper closes its input unread; writing the 4 MiB into the closed pipe must not end the
// runner, and the helper's own status 3 comes back.
TEST(ProcessRunner, InputThatIsNeverReadDoesNotKillTheRunner) {
  ProgramOptions options;
  options.standardInput = std::string(4 << 20, 'i');
  const ProgramRun run = runProgram(child(), {"close-input"}, options);
  EXPECT_EQ(run.exitCode, 3);
}

// Death by a signal is given as 128 plus the signal number: SIGTERM, 15, gives 143.
TEST(ProcessRunner, SignalEndsAs128PlusSignal) {
  const ProgramRun run = runProgram(child(), {"signal"}, ProgramOptions{});
  EXPECT_EQ(run.exitCode, 128 + SIGTERM);
}

// An ignored and blocked SIGTERM would carry into the child across exec; the child still dies with
// 143, so the runner resets both. Both are then restored for later tests.
TEST(ProcessRunner, SignalsStartAtTheirDefaultsWhateverTheTestProcessSet) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previous), 0);
  sigset_t blocked;
  sigset_t previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
  const ProgramRun run = runProgram(child(), {"signal"}, ProgramOptions{});
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  ::sigaction(SIGTERM, &previous, nullptr);
  EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.standardError;
}

// At the limit the program is killed with SIGKILL, giving 128 + 9 = 137 and timedOut set.
TEST(ProcessRunner, ProgramThatNeverEndsIsKilledAtTheLimit) {
  ProgramOptions options;
  options.timeout = std::chrono::milliseconds(100);
  const ProgramRun run = runProgram(child(), {"hang"}, options);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.exitCode, 128 + SIGKILL);
}

// The run ends when the direct child exits, not when its outputs close; a helper that holds them
// open past the limit would otherwise set timedOut.
TEST(ProcessRunner, EndsWhenTheProgramEndsEvenIfAHelperKeepsItsOutputsOpen) {
  ProgramOptions options;
  options.timeout = std::chrono::milliseconds(2000);  // shorter than the helper's life
  const ProgramRun run = runProgram(child(), {"leave-helper"}, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardOutput, "parent done\n");
}

// A program that cannot start gives exitCode -1 and a message in standardError with the system's
// error text and no trailing newline.
TEST(ProcessRunner, MissingProgramIsReported) {
  const ProgramRun run = runProgram(child() + ".missing", {}, ProgramOptions{});
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_EQ(run.standardError, "runProgram: cannot start " + child() + ".missing: No such file or directory");
}

}  // namespace
