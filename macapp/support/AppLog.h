// The cleanup engine's log lines. They go out through the application's system log call
// (whose standard error the start-up appends to the console user's log file), with the
// engine's message texts written as the platform's format strings are: "%@" stands for a text
// argument and "%d" for a number, taken in order.
//
// Thread safety: safe (each line is written whole by the system log call).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace krvt {

// `pattern` with each "%@" and "%d" replaced by the next argument; a marker without an
// argument left stands for itself, and surplus arguments are dropped.
[[nodiscard]] std::string formatLogLine(std::string_view pattern, std::initializer_list<std::string_view> arguments);

// Writes formatLogLine(pattern, arguments) as one line of the system log. The system log is
// the engine's only channel (it is standard error), so a line it cannot write is lost.
void appLog(std::string_view pattern, std::initializer_list<std::string_view> arguments = {});

}  // namespace krvt
