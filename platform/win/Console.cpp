/*
 * Carries console text between the programs and the Linux terminal: output is turned into UTF-8
 * before it reaches standard output, and input lines are turned from UTF-8 into the input code
 * page. The two pages and text mode are process-wide atomics. A page of 0 means none has been set,
 * so the configured page applies, and it is read anew on each query. writeConsoleBytes decodes
 * through the output page, then hands the text to writeConsoleWide, which applies text mode.
 * resetConsole puts all three back to their start values.
 */
#include "platform/win/Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/image/MachineConfig.h"
#include "platform/io/WriteAll.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"

namespace winplat {
namespace {

// 0 until the program sets a page: then machine.conf's page applies.
std::atomic<unsigned> outputPage{0};
std::atomic<unsigned> inputPage{0};
std::atomic<bool> textMode{false};

// Gives the configured console page, or the OEM page when the console page is 0.
[[nodiscard]] unsigned configuredPage() {
  const machine::MachineConfig& config = machine::machineConfig();
  return static_cast<unsigned>(config.consoleCodePage != 0 ? config.consoleCodePage : config.oemCodePage);
}

// A page counts as known when it is above CP_OEMCP and the single byte "a" decodes in it without
// error; the decoded text is thrown away.
[[nodiscard]] bool knownPage(unsigned codePage) {
  std::wstring ignored;
  return codePage > CP_OEMCP && codePageToWide(codePage, "a", &ignored) == ERROR_SUCCESS;
}

}  // namespace

bool attachParentConsole() { return ::fcntl(STDOUT_FILENO, F_GETFD) != -1; }

unsigned consoleOutputCodePage() {
  const unsigned page = outputPage.load();
  return page != 0 ? page : configuredPage();
}

unsigned consoleInputCodePage() {
  const unsigned page = inputPage.load();
  return page != 0 ? page : configuredPage();
}

bool setConsoleOutputCodePage(unsigned codePage) {
  // An unknown page leaves the earlier setting as it was.
  if (!knownPage(codePage)) return false;
  outputPage = codePage;
  return true;
}

bool setConsoleInputCodePage(unsigned codePage) {
  if (!knownPage(codePage)) return false;
  inputPage = codePage;
  return true;
}

void setConsoleTextMode(bool crlf) { textMode = crlf; }

void resetConsole() {
  outputPage = 0;
  inputPage = 0;
  textMode = false;
}

int writeConsoleWide(std::wstring_view text) {
  std::string bytes = wideToUtf8(text);
  if (textMode.load()) {
    std::string converted;
    // Working byte by byte is enough here, because no byte of a multibyte UTF-8 sequence equals
    // '\n'.
    for (char c : bytes) {
      if (c == '\n') converted.push_back('\r');
      converted.push_back(c);
    }
    bytes = std::move(converted);
  }
  // Any failed write is reported as ERROR_INVALID_HANDLE, whatever its cause.
  return fdio::writeAll(STDOUT_FILENO, bytes) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

int writeConsoleBytes(std::string_view bytes) {
  std::wstring text;
  // When decoding fails, its status is returned and nothing is written.
  if (const int status = codePageToWide(consoleOutputCodePage(), bytes, &text); status != ERROR_SUCCESS) return status;
  return writeConsoleWide(text);
}

bool readConsoleLine(std::string* bytes) {
  bytes->clear();
  std::string line;
  char c = 0;
  bool any = false;
  for (;;) {
    // Reads one byte at a time, so no input past the line break is taken from standard input.
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // End of input or a read error ends the line; bytes already read still form a last line.
    if (got <= 0) break;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  // `any` tells an empty line (a lone "\n") from end of input, and only end of input returns
  // false.
  if (!any) return false;
  // Drops a trailing "\r", so CRLF input gives the same line as LF input.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Only a code page that cannot be converted to fails; a line that cannot be given in it is
  // no answer, and reading it as an empty one would be another answer than the one typed.
  return wideToCodePage(consoleInputCodePage(), utf8ToWide(line), 0, bytes) == ERROR_SUCCESS;
}

}  // namespace winplat
