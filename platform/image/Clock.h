// The clock of the target machine: real time, or a fixed time when the environment variable
// MACHINE_CLOCK holds one ("2026-12-14T10:00:00" as local time, or seconds since the epoch),
// so that log names and backup folders are deterministic in tests. A fixed clock advances by
// nothing: every call returns the same instant. Local time follows TZ. A value in neither form
// is reported once on standard error and the real time is used.
#pragma once

#include <ctime>
#include <string>

namespace machine {

// Seconds and nanoseconds since the epoch.
[[nodiscard]] struct timespec now();
[[nodiscard]] time_t nowSeconds();
// localtime_r of nowSeconds().
[[nodiscard]] struct tm localNow();
// strftime of localNow() in the C locale.
[[nodiscard]] std::string formatLocalNow(const char* format);

}  // namespace machine
