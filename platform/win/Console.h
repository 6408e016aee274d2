// The console of the Windows programs, on the Linux terminal (which reads and writes UTF-8).
//
// A program writes wide text, which reaches the terminal as UTF-8, or narrow bytes in the
// console output code page, which are decoded from that page first; it reads lines as bytes
// in the console input code page. Both pages start as machine.conf's console_codepage (the
// OEM page when unset) and may be changed by the program. "Text mode" (each "\n" written as
// "\r\n", as a C runtime's text stream on the target writes it) is decided once, at start,
// by the program.
//
// Thread safety: every function may be called from any thread; writes of concurrent callers
// may interleave.
#pragma once

#include <string>
#include <string_view>

namespace winplat {

// True when standard output is open (the program has a console to write to).
[[nodiscard]] bool attachParentConsole();

[[nodiscard]] unsigned consoleOutputCodePage();
[[nodiscard]] unsigned consoleInputCodePage();
// Returns false, changing nothing, for a code page iconv does not know.
[[nodiscard]] bool setConsoleOutputCodePage(unsigned codePage);
[[nodiscard]] bool setConsoleInputCodePage(unsigned codePage);

// Writes "\n" as "\r\n" from now on (or not).
void setConsoleTextMode(bool crlf);

// Returns the console to its state at the program's start: both pages machine.conf's again,
// text mode off. For a process that runs more than one program's console, as tests do.
void resetConsole();

// Writes wide text as UTF-8 to standard output. Returns 0 or ERROR_INVALID_HANDLE.
[[nodiscard]] int writeConsoleWide(std::wstring_view text);
// Writes bytes of the console output code page (decoded, then UTF-8).
[[nodiscard]] int writeConsoleBytes(std::string_view bytes);
// Reads one line from standard input (without its line break) as bytes of the console input
// code page; characters the page cannot hold become "?". Returns false at the end of input,
// and when the input code page cannot be converted to (machine.conf names one iconv does not
// know).
[[nodiscard]] bool readConsoleLine(std::string* bytes);

}  // namespace winplat
