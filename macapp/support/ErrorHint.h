// The line by which a script that started the application learns that the run failed.
//
// Thread safety: safe (one formatted write on standard output).
#pragma once

#include <string_view>

namespace krvt {

// Prints "ERROR. Refer log at: <logPath>" and a line break on standard output and flushes it.
void printErrorHint(std::string_view logPath);

}  // namespace krvt
