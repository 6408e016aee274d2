// The application's system log call: one line to standard error, prefixed with the time
// (from the clock) and the program name, as the platform's own log call does. The message is
// written as given: it is never used as a format.
#pragma once

#include <string_view>

namespace macplat {

void systemLog(std::string_view message);

}  // namespace macplat
