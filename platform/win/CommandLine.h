// Windows command lines: one text that each program splits itself. These follow the C
// runtime's rules, so that a line built here and split by a program (or the other way round)
// gives back the same arguments.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace winplat {

// Splits a command line as the C runtime builds argv:
//   - the program name runs to the next quote when it starts with one, else to the first
//     blank or tab; backslashes in it are literal;
//   - then, 2n backslashes before a quote give n backslashes and the quote opens or closes a
//     quoted part; 2n+1 give n backslashes and a literal quote; other backslashes are
//     literal; inside a quoted part "" is a literal quote; blanks and tabs outside quotes end
//     an argument.
[[nodiscard]] std::vector<std::wstring> splitCommandLine(std::wstring_view line);

// Joins arguments into a command line that splitCommandLine() turns back into them. The
// first is the program name, quoted when it holds a blank (it cannot hold a quote).
[[nodiscard]] std::wstring joinCommandLine(const std::vector<std::wstring>& arguments);

// One argument quoted for a command line, when it needs quotes.
[[nodiscard]] std::wstring quoteArgument(std::wstring_view argument);

}  // namespace winplat
