// Running other programs on the target Mac. Nothing real is ever started inside an image:
// shell commands ("/usr/bin/killall ...") are written to the journal (kind "shell") and
// return a scripted status; a process run (such as the disk-image utility) is written to
// the journal (kind "process") and returns the result machine.conf scripts for its
// executable ("[scripted_process <path>]"), or exit status 0 with no output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace macplat {

// system(3): returns the scripted status (0 unless a test set one), -1 without an image.
int runShell(std::string_view command);

struct ProcessResult {
  bool started = false;
  int exitStatus = -1;
  std::string standardOutput;
};

// posix_spawn + wait, without a shell.
ProcessResult runProcess(std::string_view executable, const std::vector<std::string>& arguments);

// Test hooks.
void setShellStatus(int status);
void setProcessResult(std::string_view executable, int exitStatus, std::string standardOutput);
void clearProcessScripts();

}  // namespace macplat
