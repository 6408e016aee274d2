/*
 * Forwards each SystemConsole call to the winplat console functions: a failed read becomes
 * nullopt, and clearing writes escape bytes only when standard output is a terminal.
 */
#include "wincleaner/Pellow/core/Console.h"

#include <unistd.h>

#include "platform/win/Console.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"

namespace pellow {

std::optional<std::string> SystemConsole::readLine() {
  std::string bytes;
  if (!winplat::readConsoleLine(&bytes)) return std::nullopt;
  return bytes;
}

int SystemConsole::write(std::string_view bytes) { return winplat::writeConsoleBytes(bytes); }

int SystemConsole::clear() {
  // Redirected output reports success without writing, so the escape bytes never reach a file or
  // pipe.
  if (!::isatty(STDOUT_FILENO)) return winplat::ERROR_SUCCESS;
  return winplat::writeConsoleBytes("\x1B[2J\x1B[H");
}

unsigned SystemConsole::inputCodePage() const { return winplat::consoleInputCodePage(); }
unsigned SystemConsole::outputCodePage() const { return winplat::consoleOutputCodePage(); }
unsigned SystemConsole::ansiCodePage() const { return winplat::resolveCodePage(winplat::CP_ACP); }

}  // namespace pellow
