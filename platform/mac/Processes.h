// Running other programs on the target Mac. Nothing real is ever started inside an image:
// shell commands ("/usr/bin/killall ...") are written to the journal (kind "shell") and
// return a scripted status; a process run (such as the disk-image utility) is written to
// the journal (kind "process", detail: the executable and the arguments joined by spaces) and
// returns the result a test set for its executable, else the one machine.conf scripts for it
// ("[scripted_process <path>]"), else exit status 0 with no output.
//
// Without an image, or when the journal cannot be written, nothing counts as run: runShell
// returns -1 and runProcess a result that was not started.
//
// Thread safety: every function may be called from any thread; the scripts are process-wide.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace macplat {

// system(3): returns the scripted status (0 unless a test set one), -1 without an image.
[[nodiscard]] int runShell(std::string_view command);

struct ProcessResult {
  bool started = false;
  int exitStatus = -1;
  std::string standardOutput;
};

// posix_spawn + wait, without a shell.
[[nodiscard]] ProcessResult runProcess(std::string_view executable, const std::vector<std::string>& arguments);

// Test hooks. clearProcessScripts() also sets the shell status back to 0.
void setShellStatus(int status);
void setProcessResult(std::string_view executable, int exitStatus, std::string standardOutput);
void clearProcessScripts();

}  // namespace macplat
