// Starting other programs: the maker's tools from the program's folder, system commands by
// their full path in the system folder, the command interpreter. Every start is waited for.
// A system command is never started by bare name: the target searches the program's and the
// current folder first, and a file planted there would run as administrator.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellow {

struct RunState;

// "%WINDIR%\System32\<name>" (the Windows folder of the environment).
[[nodiscard]] std::string systemProgram(const RunState& state, std::string_view name);

// "<gScriptdir>\<name>".
[[nodiscard]] std::string programFile(const RunState& state, std::string_view name);

// Where a started program's standard output and error go.
enum class Output { Log, Capture, Discard };

struct Started {
  int status = 0;         // 0 when started, else the Windows status of the start
  int exitCode = 0;       // valid when started
  std::string output;     // with Output::Capture
  std::string errorText;  // why the start failed
};

// Starts `commandLine` and waits for it. With `viaInterpreter` the command line is handed to
// "%WINDIR%\System32\cmd.exe /c"; otherwise the program is `application` when given, else the
// command line's first token (quote a path with blanks; give system programs by full path).
// `workingFolder` empty: the current folder. With Output::Log the program's output is written
// into the log as it is; nothing else is logged.
[[nodiscard]] Started startProgram(RunState& state, const std::string& commandLine, bool viaInterpreter,
                     Output output, const std::string& workingFolder = {},
                     const std::string& application = {});

// Logs "Executing command \"<command line>\"", starts it without the interpreter with the log
// as its standard output and error, waits. A start failure logs the warning "Exception in
// running command <command line> <error>: ". The exit code is not looked at.
void RunCmd(RunState& state, const std::string& commandLine);

// Makes the program's folder the working folder and RunCmd's "<gScriptdir>\Morrel.exe /z <code>"
// (the tool by its full path). A code that is not a braced GUID is refused with a warning.
void MsiZap(RunState& state, const std::string& productCode);

// Brackle's uninstall order for `productId`: pairs (payload, parent) in its output's order, each
// line logged; exit code 0 with no output is an empty order. nullopt when there is no order to
// act on: an id that cannot be one argument (a warning), or an answer that cannot be had:
// Brackle.exe cannot be started, exits with another code than 0, or writes a line that is not
// "payload,parent" with two non-empty halves (a partial order is never acted on). Such an
// answer is the error "The uninstall order of <id> cannot be read from <Brackle.exe's path>:
// <cause>" and notes Brackle in the run's ledger; once noted, Brackle is not started again in
// the run (nullopt, with a plain entry that says so).
[[nodiscard]] std::optional<std::vector<std::pair<std::string, std::string>>> GetUninstallOrder(RunState& state,
                                                                                 const std::string& productId);

// taskkill's exit code when no running process has the image name.
inline constexpr int kTaskkillNoSuchProcess = 128;

// "taskkill /F /FI \"IMAGENAME eq <image>\"" by full path, output captured and logged. True
// when no process of the image is left running: taskkill exited with 0 (stopped, or none ran)
// or with kTaskkillNoSuchProcess. False when the command could not be run (logged as the
// warning "Ex: <text>: ") or exited with another code (the warning "taskkill exited with code
// <code>: <image> may still be running").
[[nodiscard]] bool stopProcessByImage(RunState& state, const std::string& imageName);

// Makes `folder` the process-wide working folder. Returns the Windows status; a failure is
// logged as the warning "The working folder cannot be changed to <folder>: <status>".
[[nodiscard]] int setWorkingFolder(RunState& state, const std::string& folder);

// The command text an interpreter copy would run: "call copy /Y \"<from>\" \"<to>\"".
[[nodiscard]] std::string copyCommandText(std::string_view from, std::string_view to);
// Copies `from` over `to` through the file API (no interpreter: "%...%" in a path stays what
// it is) and stores the interpreter's command text in *commandText for the log. Returns the
// Windows status.
[[nodiscard]] int copyFileAsCommand(RunState& state, const std::string& from, const std::string& to,
                      std::string* commandText);

}  // namespace pellow
