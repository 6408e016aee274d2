// Runs a built program for end-to-end tests: with MACHINE_IMAGE set to an image, standard
// input fed and then closed, standard output and error captured, and a time limit after which
// the program is killed.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
  int exitCode = -1;        // exit status, or 128 + signal
  bool timedOut = false;
  std::string standardOutput;
  std::string standardError;
};

struct ProgramOptions {
  std::string imageRoot;                       // host folder; empty: MACHINE_IMAGE unset
  std::string standardInput;
  std::map<std::string, std::string> environment;  // added to (or replacing) the inherited one
  std::chrono::milliseconds timeout{60000};
};

// Runs `hostExecutable` (argv[0] is the path itself) and waits for it. When the program cannot
// be started, exitCode stays -1 and standardError says why. Output written after the time
// limit, when the program is killed, is lost.
ProgramRun runProgram(const std::string& hostExecutable, const std::vector<std::string>& arguments,
                      const ProgramOptions& options);

// Host path of a built file: $KORVO_BUILD_DIR (set by CTest) joined with `relative`. Without
// it, says so on standard error and returns `relative` unchanged.
std::string buildPath(const std::string& relative);

}  // namespace testing_support
