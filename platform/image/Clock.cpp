#include "platform/image/Clock.h"

#include <locale.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace machine {
namespace {

[[nodiscard]] std::optional<time_t> parseLocalTime(std::string_view text) {
  struct tm local = {};
  int consumed = 0;
  const std::string copy(text);
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &local.tm_year, &local.tm_mon, &local.tm_mday,
                  &local.tm_hour, &local.tm_min, &local.tm_sec, &consumed) != 6 ||
      static_cast<size_t>(consumed) != copy.size() || copy.size() != 19) {
    return std::nullopt;
  }
  if (local.tm_mon < 1 || local.tm_mon > 12 || local.tm_mday < 1 || local.tm_mday > 31 || local.tm_hour > 23 ||
      local.tm_min > 59 || local.tm_sec > 60) {
    return std::nullopt;
  }
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  local.tm_isdst = -1;
  struct tm normalised = local;
  const time_t seconds = std::mktime(&normalised);
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  // mktime moves a day that does not exist ("02-30") into the next month.
  if (normalised.tm_mday != local.tm_mday || normalised.tm_mon != local.tm_mon) return std::nullopt;
  return seconds;
}

[[nodiscard]] std::optional<time_t> parseEpoch(std::string_view text) {
  time_t seconds = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, seconds);
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return seconds;
}

// The fixed time of MACHINE_CLOCK, or nullopt for real time. A value that is neither form is
// reported once per distinct value and real time is used.
[[nodiscard]] std::optional<time_t> fixedTime() {
  const char* value = std::getenv("MACHINE_CLOCK");
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  const std::string_view text(value);
  // A logger asks for the time on every record: the value last read is kept with the time
  // zone it was read in.
  const char* zoneValue = std::getenv("TZ");
  const std::string zone = zoneValue != nullptr ? std::string("=") + zoneValue : std::string();
  static std::mutex lastMutex;
  static std::string lastText;
  static std::string lastZone;
  static std::optional<time_t> lastFixed;
  {
    std::lock_guard lock(lastMutex);
    if (lastFixed && lastText == text && lastZone == zone) return lastFixed;
  }
  std::optional<time_t> fixed = parseEpoch(text);
  if (!fixed) fixed = parseLocalTime(text);
  if (fixed) {
    std::lock_guard lock(lastMutex);
    lastText = text;
    lastZone = zone;
    lastFixed = fixed;
  } else {
    static std::mutex mutex;
    static std::string reported;
    std::lock_guard lock(mutex);
    if (reported != text) {
      reported = text;
      std::fprintf(stderr, "machine clock: MACHINE_CLOCK=\"%s\" is neither YYYY-MM-DDTHH:MM:SS nor seconds; using the real time\n", value);
    }
  }
  return fixed;
}

}  // namespace

struct timespec now() {
  if (const std::optional<time_t> fixed = fixedTime()) return timespec{*fixed, 0};
  struct timespec real;
  clock_gettime(CLOCK_REALTIME, &real);
  return real;
}

time_t nowSeconds() { return now().tv_sec; }

struct tm localNow() {
  const time_t seconds = nowSeconds();
  struct tm local;
  localtime_r(&seconds, &local);
  return local;
}

std::string formatLocalNow(const char* format) {
  // Names of days and months must not follow whatever locale the program has set.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  const struct tm local = localNow();
  char buffer[256];
  const size_t length = strftime_l(buffer, sizeof buffer, format, &local, cLocale);
  return std::string(buffer, length);
}

}  // namespace machine
