// The application's system log call: one line to standard error, prefixed with the time
// (from the clock) and the program name, as the platform's own log call does:
//   "<%Y-%m-%d %H:%M:%S> <program name>[<pid>] <message>\n"
// The message is written as given: it is never used as a format.
//
// Thread safety: safe; each line goes out in one write, so lines never interleave.
#pragma once

#include <string_view>

namespace macplat {

// Returns true when the whole line was written.
[[nodiscard]] bool systemLog(std::string_view message);

}  // namespace macplat
