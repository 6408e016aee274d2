/*
 * Runs external programs and turns their results into log entries. start creates the process with
 * piped output through winplat, waits without a time limit and collects exit code and output;
 * startProgram adds running through cmd.exe /c and, for Output::Log, copies the output into the
 * log. RunCmd, MsiZap, GetUninstallOrder and stopProcessByImage build on it. A nonzero status
 * means the program did not start or could not be waited for, and then exitCode and output hold
 * nothing from it. GetUninstallOrder marks Brackle unsettled on failure, so later calls in the run
 * skip it.
 */
#include "wincleaner/Pellow/core/Processes.h"

#include <memory>

#include "platform/win/Files.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/Processes.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/core/Strings.h"
#include "wincleaner/Pellow/core/Validation.h"

namespace pellow {
namespace {

std::string statusText(int status) { return "Windows error " + std::to_string(status); }

// Wraps without escaping; GetUninstallOrder refuses ids holding a quote.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Starts `commandLine` with `application` as the program (empty: the command line's first
// token) and waits for it.
Started start(const std::string& application, const std::string& commandLine, Output output,
              const std::string& workingFolder) {
  winplat::StartOptions options;
  options.applicationName = winplat::utf8ToWide(application);
  options.commandLine = winplat::utf8ToWide(commandLine);
  options.currentDirectory = winplat::utf8ToWide(workingFolder);
  options.output = winplat::OutputTo::Pipe;
  Started started;
  std::unique_ptr<winplat::Process> process;
  started.status = winplat::createProcess(options, &process);
  if (started.status != winplat::ERROR_SUCCESS || !process) {
    // A reported success with no process object becomes ERROR_INVALID_HANDLE, so callers testing
    // status != 0 still see a failure.
    if (started.status == winplat::ERROR_SUCCESS) started.status = winplat::ERROR_INVALID_HANDLE;
    started.errorText = statusText(started.status);
    return started;
  }
  // INFINITE: a program that never ends holds up the run here.
  if (process->wait(winplat::INFINITE) != winplat::WAIT_OBJECT_0) {
    started.status = winplat::ERROR_INVALID_HANDLE;
    started.errorText = "the wait for the program failed";
    return started;
  }
  started.exitCode = process->exitCode();
  // Output is read only after the program has ended; with Discard it is dropped.
  if (output != Output::Discard) started.output = process->output();
  return started;
}

// RunCmd with the program named separately, so that the log shows the command line as written.
void runLogged(RunState& state, const std::string& application, const std::string& commandLine) {
  state.log.write("Executing command " + quoted(commandLine));
  // No interpreter, and the program given apart from the command line, so the command line is
  // logged and passed exactly as written.
  const Started started = startProgram(state, commandLine, false, Output::Log, {}, application);
  if (started.status != 0) {
    state.log.write(fillIn("Exception in running command %s %s: ", {commandLine, started.errorText}), Kind::Warning);
  }
}

}  // namespace

std::string systemProgram(const RunState& /*state*/, std::string_view name) {
  // State is unused: "C:\Windows" and "taskkill.exe" give "C:\Windows\System32\taskkill.exe".
  return winplat::wideToUtf8(winplat::windowsDirectory()) + "\\System32\\" + std::string(name);
}

std::string programFile(const RunState& state, std::string_view name) {
  return state.gScriptdir + "\\" + std::string(name);
}

Started startProgram(RunState& state, const std::string& commandLine, bool viaInterpreter, Output output,
                     const std::string& workingFolder, const std::string& application) {
  // Through the interpreter, cmd.exe is started by its full path and `application` is not used.
  Started started = viaInterpreter
                        ? start(systemProgram(state, "cmd.exe"), "cmd.exe /c " + commandLine, output, workingFolder)
                        : start(application, commandLine, output, workingFolder);
  if (output == Output::Log && started.status == 0) {
    // The program wrote into the log between two entries, in its own encoding.
    state.log.writeRaw(started.output);
    // Cleared so the caller does not log the same text again.
    started.output.clear();
  }
  return started;
}

void RunCmd(RunState& state, const std::string& commandLine) { runLogged(state, {}, commandLine); }

void MsiZap(RunState& state, const std::string& productCode) {
  // Morrel removes whatever product it is given: only a code of a product's own form goes.
  if (!isBracedGuid(productCode)) {
    state.log.write(fillIn("Product code refused for removal of its registration: '%s'", {productCode}),
                    Kind::Warning);
    return;
  }
  // Morrel is started by its full path: a folder that could not be set (a warning) changes
  // nothing of what runs.
  (void)setWorkingFolder(state, state.gScriptdir);
  // The braced code is appended after "/z"; programFile puts Morrel.exe under gScriptdir.
  runLogged(state, programFile(state, "Morrel.exe"), "Morrel.exe /z " + productCode);
}

std::optional<std::vector<std::pair<std::string, std::string>>> GetUninstallOrder(RunState& state,
                                                                                 const std::string& productId) {
  const std::string brackle = programFile(state, "Brackle.exe");
  const std::string commandLine = quoted(brackle) + " " + productId;
  // A refused id is logged as the command that would have run plus a warning, but does not mark
  // Brackle unsettled.
  if (productId.empty() || productId.find('"') != std::string::npos) {
    state.log.write("Executing command " + quoted(commandLine));
    state.log.write(fillIn("Ex: %s: ", {"payload id refused: '" + productId + "'"}), Kind::Warning);
    return std::nullopt;
  }
  // A Brackle that could not answer once is not asked again in the run: what it would say
  // next is no more known, and each attempt may cost a database's busy time-out.
  if (isUnsettled(state, FactSource::Brackle)) {
    state.log.write(fillIn("The uninstall order of %s is not asked of %s again in this run", {productId, brackle}));
    return std::nullopt;
  }
  state.log.write("Executing command " + quoted(commandLine));
  // The order decides which payloads go: without all of it, nothing of the product does.
  const auto noOrder = [&](const std::string& cause) {
    state.log.write(fillIn("The uninstall order of %s cannot be read from %s: %s", {productId, brackle, cause}),
                    Kind::Error);
    noteUnsettled(state, FactSource::Brackle, cause);
    return std::nullopt;
  };
  const Started started = startProgram(state, commandLine, false, Output::Capture);
  if (started.status != 0) return noOrder("it cannot be started: " + started.errorText);
  if (started.exitCode != 0) return noOrder("it exited with code " + std::to_string(started.exitCode));
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::string_view output = trimmed(started.output);
  // Empty output is a valid answer: an empty order, distinct from nullopt.
  if (output.empty()) return pairs;
  size_t at = 0;
  while (at <= output.size()) {
    size_t end = output.find("\r\n", at);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(at, end - at);
    state.log.write(line);
    const std::string_view text = trimmed(line);
    const size_t comma = text.find(',');
    // Exactly one comma with text on both sides: "A,B" gives ("A","B"), while "A,B,C", ",B" and
    // "A," end the read. The halves are not trimmed, so "A , B" gives "A " and " B".
    const bool twoHalves = comma != std::string_view::npos && text.find(',', comma + 1) == std::string_view::npos;
    // An empty half would later name an empty registry key or path component.
    if (!twoHalves || comma == 0 || comma + 1 == text.size()) {
      // One bad line discards the pairs read before it; a blank line between two lines counts as
      // bad.
      return noOrder("it wrote a line that is not an uninstall order line: '" + std::string(text) + "'");
    }
    pairs.emplace_back(std::string(text.substr(0, comma)), std::string(text.substr(comma + 1)));
    // Skips the "\r\n"; after the last line this passes the end and the loop stops.
    at = end + 2;
  }
  return pairs;
}

bool stopProcessByImage(RunState& state, const std::string& imageName) {
  const std::string commandLine = "taskkill /F /FI " + quoted("IMAGENAME eq " + imageName);
  state.log.write("Executing command " + quoted(commandLine));
  const Started started =
      startProgram(state, commandLine, false, Output::Capture, {}, systemProgram(state, "taskkill.exe"));
  if (started.status != 0) {
    state.log.write(fillIn("Ex: %s: ", {started.errorText}), Kind::Warning);
    return false;
  }
  state.log.write(started.output);
  // The no-such-process exit counts as success: there was nothing to stop.
  if (started.exitCode != 0 && started.exitCode != kTaskkillNoSuchProcess) {
    state.log.write(fillIn("taskkill exited with code %s: %s may still be running",
                           {std::to_string(started.exitCode), imageName}),
                    Kind::Warning);
    return false;
  }
  return true;
}

int setWorkingFolder(RunState& state, const std::string& folder) {
  // Changes the whole process's current directory; a failure is logged and returned, not thrown.
  const int status = winplat::setCurrentDirectory(winplat::utf8ToWide(folder));
  if (status != winplat::ERROR_SUCCESS) {
    state.log.write(fillIn("The working folder cannot be changed to %s: %s", {folder, statusText(status)}),
                    Kind::Warning);
  }
  return status;
}

std::string copyCommandText(std::string_view from, std::string_view to) {
  // Text only: from a and b it gives call copy /Y "a" "b".
  return "call copy /Y " + quoted(from) + " " + quoted(to);
}

int copyFileAsCommand(RunState& /*state*/, const std::string& from, const std::string& to, std::string* commandText) {
  *commandText = copyCommandText(from, to);
  return winplat::copyFile(winplat::utf8ToWide(from), winplat::utf8ToWide(to), false);
}

}  // namespace pellow
