#include "wincleaner/Pellow/core/Console.h"

#include <unistd.h>

#include "platform/win/Console.h"
#include "platform/win/Text.h"

namespace pellow {

std::optional<std::string> SystemConsole::readLine() {
  std::string bytes;
  if (!winplat::readConsoleLine(&bytes)) return std::nullopt;
  return bytes;
}

void SystemConsole::write(std::string_view bytes) { winplat::writeConsoleBytes(bytes); }

void SystemConsole::clear() {
  if (::isatty(STDOUT_FILENO)) winplat::writeConsoleBytes("\x1B[2J\x1B[H");
}

unsigned SystemConsole::inputCodePage() const { return winplat::consoleInputCodePage(); }
unsigned SystemConsole::outputCodePage() const { return winplat::consoleOutputCodePage(); }
unsigned SystemConsole::ansiCodePage() const { return winplat::resolveCodePage(winplat::CP_ACP); }

}  // namespace pellow
