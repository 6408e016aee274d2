/*
 * Turns the machine clock and the C time and printf functions into the time values and texts that
 * the log targets need. The functions share no state, so they may be called in any order.
 */
#include "logging/LogTime.h"

#include <cstdio>
#include <ctime>

#include "platform/image/Clock.h"

namespace vesk {

bool getCurrentTime(timeval& now) {
  const struct timespec current = machine::now();
  now.tv_sec = current.tv_sec;
  now.tv_usec = static_cast<suseconds_t>(current.tv_nsec / 1000);
  return true;
}

bool getOffSetDate(std::string& date, int days) {
  struct tm day = machine::localNow();
  // Noon keeps mktime() away from the hours that a daylight-saving change skips or repeats.
  day.tm_mday += days;
  day.tm_hour = 12;
  day.tm_min = 0;
  day.tm_sec = 0;
  // mktime() normalises the out-of-range day: on the 1st with days -1, tm_mday becomes 0 and rolls
  // back to the last day of the previous month. An isdst of -1 lets mktime() pick the
  // daylight-saving flag of that date.
  day.tm_isdst = -1;
  if (std::mktime(&day) == static_cast<time_t>(-1)) return false;
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d", &day);
  if (length == 0) return false;
  date.assign(text, length);
  return true;
}

bool getDatetime(std::string& text) {
  std::string formatted = machine::formatLocalNow("%Y-%m-%d %H-%M-%S");
  if (formatted.empty()) return false;
  text = std::move(formatted);
  return true;
}

int getLogMessage(char* buffer, std::size_t size, const char* format, va_list* arguments) {
  if (arguments == nullptr || format == nullptr || buffer == nullptr || size < 2) return 0;
  // Passing size - 1 leaves room for at most size - 2 characters plus the zero: with size 4096 and
  // a 5000-character message, 4094 characters are written and 5000 is returned.
  const int wanted = std::vsnprintf(buffer, size - 1, format, *arguments);
  if (wanted < 0) {
    buffer[0] = '\0';
    return -1;
  }
  // vsnprintf reports the untruncated length, so it is clamped to what the buffer holds: 5000
  // becomes 4094.
  return static_cast<std::size_t>(wanted) > size - 2 ? static_cast<int>(size - 2) : wanted;
}

std::string getStringFromInt(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}

}  // namespace vesk
