// Time texts and message formatting of the log targets. Time comes from the machine clock
// (platform/image/Clock.h), local time follows TZ, and texts are made in the C locale.
// Functions returning bool leave their output unchanged on failure.
#pragma once

#include <sys/time.h>

#include <cstdarg>
#include <cstddef>
#include <string>

namespace vesk {

// The current time in seconds and microseconds since 1970.
bool getCurrentTime(timeval& now);

// The local calendar date `days` days from today (0 or negative here) as "%Y-%m-%d". Counted
// in calendar days, not in 86,400-second steps, so that the day after a daylight-saving
// change still finds yesterday.
bool getOffSetDate(std::string& date, int days);

// The current local date and time as "%Y-%m-%d %H-%M-%S" (the stamp of a log's copies).
bool getDatetime(std::string& text);

// Formats into `buffer`, writing at most size - 2 characters and a terminating zero (longer
// messages are cut). `arguments` null: writes nothing and gives 0; a null format or a size
// below 2 also gives 0. Otherwise gives the number of characters in the buffer, or -1 when
// the format is invalid (the buffer then holds the empty text).
int getLogMessage(char* buffer, std::size_t size, const char* format, va_list* arguments)
    __attribute__((format(printf, 3, 0)));

// The number as decimal text.
std::string getStringFromInt(int value);

}  // namespace vesk
