// The session log of the console cleaner and the routine that writes user-facing texts to the
// console and the log.
//
// The log file "<TEMP>\Korvo Skyvault Cleaner Tool.log" outlives runs: each run appends one
// session (a UTF-8 byte-order mark, the start banner, its entries, the summaries, the end
// banner). An entry is "\r\n[<local time>] <text trimmed>", with every line break of the text
// written as CR LF, flushed at once. The file is opened without following a link at its name
// and only when it is a regular file with one name: the program runs as administrator and
// appends to a folder the user can write.
//
// Not thread-safe: one writer, the program's only thread.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace pellow {

struct RunState;

enum class Kind { None, Info, Warning, Error };

class ConsoleLog {
 public:
  ConsoleLog() = default;
  ConsoleLog(const ConsoleLog&) = delete;
  ConsoleLog& operator=(const ConsoleLog&) = delete;
  ~ConsoleLog();

  // Opens `windowsPath` for appending (created when missing), writes the byte-order mark and
  // the start banner. Returns 0, or a Windows status when the file cannot be opened (a link or
  // anything but a regular file at the name: ERROR_ACCESS_DENIED); the log then stays closed
  // and entries are dropped.
  [[nodiscard]] int open(const std::string& windowsPath);

  // One entry. An error entry sets errorEncountered() and is kept for the error summary, a
  // warning entry for the warning summary (also while the file is not open). After closeLog()
  // nothing is written or kept. A text that is not valid UTF-8 is written with its bytes
  // outside ASCII as "\xNN", followed by the failure. An entry the open file does not take
  // whole also sets errorEncountered(), and closeLog() then logs the error "ERROR: Entries of
  // this session could not be written to the log: <failure>" before the summaries.
  void write(std::string_view text, Kind kind = Kind::None);
  // Bytes of a started program, written between two entries as they are.
  void writeRaw(std::string_view bytes);

  void logWarnSummary();
  void logErrorSummary();
  // The summaries, the end banner, then the file is closed. Only the first call does anything.
  void closeLog();

  [[nodiscard]] bool errorEncountered() const { return errorEncountered_; }
  [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
  [[nodiscard]] bool isClosed() const { return closed_; }
  // gLogPath: the path given to open().
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const std::vector<std::string>& warnSummaryList() const { return warnSummaryList_; }
  [[nodiscard]] const std::vector<std::string>& errorSummaryList() const { return errorSummaryList_; }

 private:
  void writeBytes(std::string_view bytes);
  [[nodiscard]] const std::string& timeStamp();

  int fd_ = -1;
  // errno of the first write to the file that failed (0: none).
  int writeFailure_ = 0;
  bool closed_ = false;
  bool errorEncountered_ = false;
  std::string path_;
  std::vector<std::string> warnSummaryList_;
  std::vector<std::string> errorSummaryList_;
  time_t stampSeconds_ = 0;
  std::string stamp_;
};

// "<TEMP>\Korvo Skyvault Cleaner Tool.log", or "" when TEMP is not set.
[[nodiscard]] std::string logPathFromEnvironment();

// The local time as the log writes it: "%a %b %d %H:%M:%S %Y" with English names.
[[nodiscard]] std::string formatLogTime(const std::tm& when);

// An entry as the log writes it: "\r\n[" time "] " text trimmed, line breaks as CR LF.
[[nodiscard]] std::string formatEntry(const std::tm& when, std::string_view text);
// The same with the time already formatted.
[[nodiscard]] std::string formatEntryWithStamp(std::string_view stamp, std::string_view text);

// The one routine for user-facing and log texts: with `logMessage` the text is one log entry
// of `kind`; with `consoleToo` it is written to the console (consoleWrite). No line break is
// added.
void message(RunState& state, std::string_view text, bool consoleToo, bool logMessage = true,
             Kind kind = Kind::None);

// Writes UTF-8 text to the console in its output code page; a text that page cannot hold is
// written in the ANSI code page instead. Not logged. A console that cannot be written is
// logged once for the run, as the warning "Warning: The console could not be written (Windows
// error <status>): texts shown on it from now on may be missing".
void consoleWrite(RunState& state, std::string_view text);

// Clears the console window; a failure is logged as consoleWrite() logs one.
void clearConsole(RunState& state);

}  // namespace pellow
