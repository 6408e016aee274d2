/*
 * Stands in for running programs: each run is written to the journal first and then answered from
 * scripted state. Scripts is one process-wide record behind a mutex. The test hooks write it, and
 * runShell and runProcess read it. For a process run, a result a test set for the executable wins
 * over the one machine configuration scripts.
 */
#include "platform/mac/Processes.h"

#include <map>
#include <mutex>
#include <optional>

#include "platform/image/Journal.h"
#include "platform/image/MachineConfig.h"
#include "platform/image/MachineImage.h"

namespace macplat {
namespace {

struct Scripts {
  std::mutex mutex;
  int shellStatus = 0;
  // std::less<> lets find take a string_view without first building a std::string.
  std::map<std::string, machine::ScriptedProcess, std::less<>> processes;
};

[[nodiscard]] Scripts& scripts() {
  // A function-local static is built once, on first use, even when several threads call at the
  // same time.
  static Scripts instance;
  return instance;
}

// The result a test set for `executable`, then the one machine.conf scripts for it.
[[nodiscard]] std::optional<machine::ScriptedProcess> scriptedResult(std::string_view executable) {
  {
    Scripts& s = scripts();
    std::lock_guard lock(s.mutex);
    const auto found = s.processes.find(executable);
    if (found != s.processes.end()) return found->second;
  }
  const auto& configured = machine::machineConfig().scriptedProcesses;
  const auto found = configured.find(std::string(executable));
  if (found != configured.end()) return found->second;
  return std::nullopt;
}

}  // namespace

int runShell(std::string_view command) {
  // The journal entry must be written before a status is returned; if that write fails, -1 comes
  // back as it does without an image.
  if (!machine::imageRoot() || !machine::journal("shell", command)) return -1;
  Scripts& s = scripts();
  std::lock_guard lock(s.mutex);
  return s.shellStatus;
}

ProcessResult runProcess(std::string_view executable, const std::vector<std::string>& arguments) {
  std::string commandLine(executable);
  // The arguments are joined with single spaces and no quoting: "/usr/bin/hdiutil" with {"attach",
  // "a.dmg"} gives "/usr/bin/hdiutil attach a.dmg".
  for (const std::string& argument : arguments) commandLine += " " + argument;
  // The default ProcessResult is started false with exit status -1.
  if (!machine::imageRoot() || !machine::journal("process", commandLine)) return {};

  ProcessResult result;
  result.started = true;
  result.exitStatus = 0;
  // scriptedResult returns its own optional, so its output can be moved out.
  if (std::optional<machine::ScriptedProcess> scripted = scriptedResult(executable)) {
    result.exitStatus = scripted->exitStatus;
    result.standardOutput = std::move(scripted->standardOutput);
  }
  return result;
}

void setShellStatus(int status) {
  Scripts& s = scripts();
  std::lock_guard lock(s.mutex);
  s.shellStatus = status;
}

void setProcessResult(std::string_view executable, int exitStatus, std::string standardOutput) {
  Scripts& s = scripts();
  std::lock_guard lock(s.mutex);
  // A second call for the same executable replaces the earlier script.
  s.processes.insert_or_assign(std::string(executable),
                               machine::ScriptedProcess{exitStatus, std::move(standardOutput)});
}

void clearProcessScripts() {
  Scripts& s = scripts();
  std::lock_guard lock(s.mutex);
  // These are the same values the statics start with.
  s.shellStatus = 0;
  s.processes.clear();
}

}  // namespace macplat
