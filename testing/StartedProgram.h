// Test support for the built Windows programs: put one into an image and start it as the
// console cleaner does, through the process stand-in with a Windows command line.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/win/NamedMutex.h"
#include "platform/win/Processes.h"
#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"

namespace testing_support {

// Copies the built "windows/<name>" to `machinePath` in the image.
inline void installBuiltProgram(ImageBuilder& image, const std::string& name,
                                const std::string& machinePath) {
  image.copyOf(machinePath, buildPath("windows/" + name), 0755);
}

struct StartedProgram {
  std::string output;  // standard output and error, as the program wrote them
  int exitCode = 0;
};

// Starts `commandLine` and waits for it to end.
inline StartedProgram startProgram(const std::wstring& commandLine) {
  winplat::StartOptions options;
  options.commandLine = commandLine;
  options.output = winplat::OutputTo::Pipe;
  std::unique_ptr<winplat::Process> process;
  StartedProgram run;
  EXPECT_EQ(winplat::createProcess(options, &process), winplat::ERROR_SUCCESS);
  if (!process) return run;
  EXPECT_EQ(process->wait(winplat::INFINITE), winplat::WAIT_OBJECT_0);
  run.output = process->output();
  run.exitCode = process->exitCode();
  return run;
}

}  // namespace testing_support
