#include "wincleaner/Pellow/core/ConsoleLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/image/Clock.h"
#include "platform/image/MachineFs.h"
#include "platform/io/WriteAll.h"
#include "platform/win/Environment.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/core/Strings.h"

namespace pellow {
namespace {

// The C library's names depend on the machine's locale; the log is read as English.
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const std::string kDashes(57, '-');
constexpr const char* kStartSession = "*=*=*=*=*=*=*=*=* :: Start Session :: *=*=*=*=*=*=*=*=*=*";
constexpr const char* kEndSession = "*=*=*=*=*=*=*=*=* :: End Session :: *=*=*=*=*=*=*=*=*=*=*";
constexpr const char* kWarningsStart = "*-*-*-*-*-*- ::START:: - SUMMARY OF Warnings -*-*-*-*-*-*";
constexpr const char* kWarningsEnd = "*-*-*-*-*-*- :: END :: - SUMMARY OF Warnings -*-*-*-*-*-*";
constexpr const char* kErrorsStart = "*-*-*-*-*-*-* ::START:: - SUMMARY OF ERRORS *-*-*-*-*-*-*";
constexpr const char* kErrorsEnd = "*-*-*-*-*-*-* :: END :: - SUMMARY OF ERRORS *-*-*-*-*-*-*";

// Offset of the first byte that does not start or continue a valid UTF-8 sequence, or npos.
size_t firstInvalidUtf8(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, minimum = 0x80, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, minimum = 0x800, value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, minimum = 0x10000, value = lead & 0x07;
    } else {
      return at;
    }
    if (at + length > text.size()) return at;
    for (size_t next = 1; next < length; ++next) {
      const auto byte = static_cast<unsigned char>(text[at + next]);
      if ((byte & 0xC0) != 0x80) return at;
      value = (value << 6) | (byte & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return at;
    at += length;
  }
  return std::string_view::npos;
}

// An entry that cannot be written unchanged: every byte outside ASCII as "\xNN", then why.
std::string escapedForLog(std::string_view text, size_t badByte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      result.push_back(c);
    } else {
      result += "\\x";
      result.push_back(kHex[byte >> 4]);
      result.push_back(kHex[byte & 0x0F]);
    }
  }
  result += " (text is not valid UTF-8 at byte " + std::to_string(badByte) + ")";
  return result;
}

// A console that fails once usually fails for good: the first failure of a run is logged.
void noteConsoleStatus(RunState& state, int status) {
  if (status == winplat::ERROR_SUCCESS || state.consoleFailureLogged) return;
  state.consoleFailureLogged = true;
  state.log.write("Warning: The console could not be written (Windows error " + std::to_string(status) +
                      "): texts shown on it from now on may be missing",
                  Kind::Warning);
}

std::string machinePathOf(const std::string& windowsPath) {
  std::string machinePath;
  if (winplat::toMachinePath(winplat::utf8ToWide(windowsPath), &machinePath) != 0) return {};
  return machinePath;
}

}  // namespace

std::string formatLogTime(const std::tm& when) {
  char buffer[64];
  const int day = when.tm_wday >= 0 && when.tm_wday < 7 ? when.tm_wday : 0;
  const int month = when.tm_mon >= 0 && when.tm_mon < 12 ? when.tm_mon : 0;
  std::snprintf(buffer, sizeof buffer, "%s %s %02d %02d:%02d:%02d %d", kDayNames[day], kMonthNames[month],
                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, when.tm_year + 1900);
  return buffer;
}

std::string formatEntry(const std::tm& when, std::string_view text) {
  return formatEntryWithStamp(formatLogTime(when), text);
}

std::string formatEntryWithStamp(std::string_view stamp, std::string_view text) {
  std::string entry;
  entry.reserve(text.size() + stamp.size() + 8);
  entry += "\r\n[";
  entry += stamp;
  entry += "] ";
  std::string_view body = trimmed(text);
  std::string escaped;
  if (const size_t bad = firstInvalidUtf8(body); bad != std::string_view::npos) {
    escaped = escapedForLog(body, bad);
    body = escaped;
  }
  // The file is written as a text-mode stream on the target writes it.
  for (const char c : body) {
    if (c == '\n') entry.push_back('\r');
    entry.push_back(c);
  }
  return entry;
}

std::string logPathFromEnvironment() {
  const std::optional<std::wstring> temp = winplat::environmentValue(L"TEMP");
  if (!temp || temp->empty()) return {};
  return winplat::wideToUtf8(*temp) + "\\Korvo Skyvault Cleaner Tool.log";
}

ConsoleLog::~ConsoleLog() {
  if (fd_ >= 0) ::close(fd_);
}

int ConsoleLog::open(const std::string& windowsPath) {
  if (fd_ >= 0 || closed_) return winplat::ERROR_INVALID_PARAMETER;
  path_ = windowsPath;
  const std::string machinePath = machinePathOf(windowsPath);
  if (machinePath.empty()) return winplat::ERROR_BAD_PATHNAME;
  // Links on the way to the folder are the machine's own; one at the log's name is a user's.
  // A pipe, or a second name of another file, planted at the name fails the open at once.
  const int fd = machine::open(machinePath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644,
                               machine::noFollow(parentFolder(machinePath)));
  if (fd < 0) return errno == ENOENT ? winplat::ERROR_PATH_NOT_FOUND : winplat::ERROR_ACCESS_DENIED;
  fd_ = fd;
  writeBytes("\xEF\xBB\xBF");
  write(kDashes);
  write(kStartSession);
  write(kDashes);
  return 0;
}

const std::string& ConsoleLog::timeStamp() {
  // Entries come by the thousand within one second: the local time is worked out once a second.
  const time_t seconds = machine::nowSeconds();
  if (seconds != stampSeconds_ || stamp_.empty()) {
    std::tm local{};
    localtime_r(&seconds, &local);
    stamp_ = formatLogTime(local);
    stampSeconds_ = seconds;
  }
  return stamp_;
}

void ConsoleLog::writeBytes(std::string_view bytes) {
  if (fd_ < 0 || fdio::writeAll(fd_, bytes)) return;
  // The log is the run's only record of what it removed: a run whose record has a gap must not
  // end as a clean one, and the end of the session says why when the file takes it then.
  if (writeFailure_ == 0) writeFailure_ = errno != 0 ? errno : EIO;
  errorEncountered_ = true;
}

void ConsoleLog::write(std::string_view text, Kind kind) {
  if (closed_) return;
  std::string entry = formatEntryWithStamp(timeStamp(), text);
  writeBytes(entry);
  if (kind == Kind::Error) {
    errorEncountered_ = true;
    errorSummaryList_.push_back(std::move(entry));
  } else if (kind == Kind::Warning) {
    warnSummaryList_.push_back(std::move(entry));
  }
}

void ConsoleLog::writeRaw(std::string_view bytes) {
  if (!closed_) writeBytes(bytes);
}

void ConsoleLog::logWarnSummary() {
  if (closed_ || warnSummaryList_.empty()) return;
  write(" ");
  write(kWarningsStart);
  for (const std::string& entry : warnSummaryList_) writeBytes(entry);
  write(kWarningsEnd);
}

void ConsoleLog::logErrorSummary() {
  if (closed_ || errorSummaryList_.empty()) return;
  write(" ");
  write(kErrorsStart);
  for (const std::string& entry : errorSummaryList_) writeBytes(entry);
  write(kErrorsEnd);
}

void ConsoleLog::closeLog() {
  if (closed_) return;
  if (writeFailure_ != 0) {
    write(std::string("ERROR: Entries of this session could not be written to the log: ") + std::strerror(writeFailure_),
          Kind::Error);
  }
  logWarnSummary();
  logErrorSummary();
  write(kDashes);
  write(kEndSession);
  write(kDashes);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  closed_ = true;
}

void consoleWrite(RunState& state, std::string_view text) {
  if (!state.console) return;
  const std::wstring wide = winplat::utf8ToWide(text);
  std::string bytes;
  bool usedDefault = false;
  if (winplat::wideToCodePage(state.console->outputCodePage(), wide, 0, &bytes, &usedDefault) != 0 ||
      usedDefault) {
    // A text the console's page cannot hold is shown in the ANSI page rather than lost.
    if (winplat::wideToCodePage(state.console->ansiCodePage(), wide, 0, &bytes) != 0) bytes = text;
  }
  noteConsoleStatus(state, state.console->write(bytes));
}

void clearConsole(RunState& state) {
  if (state.console) noteConsoleStatus(state, state.console->clear());
}

void message(RunState& state, std::string_view text, bool consoleToo, bool logMessage, Kind kind) {
  if (logMessage) state.log.write(text, kind);
  if (consoleToo) consoleWrite(state, text);
}

}  // namespace pellow
