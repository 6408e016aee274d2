/*
 * Turns the image clock and time_t values into broken-down local times, formats them by date and
 * time pictures, and converts UTC instants to and from packed DOS date and time words. fromTm is
 * the shared step from a struct tm to SystemTime. currentThreadId caches the kernel thread id per
 * thread and clears the cache in a forked child.
 */
#include "platform/win/LocalTime.h"

#include <pthread.h>
#include <unistd.h>

#include <mutex>

#include "platform/image/Clock.h"

namespace winplat {
namespace {

[[nodiscard]] SystemTime fromTm(const struct tm& parts, long nanoseconds) {
  SystemTime result;
  result.year = parts.tm_year + 1900;
  result.month = parts.tm_mon + 1;
  result.dayOfWeek = parts.tm_wday;
  result.day = parts.tm_mday;
  result.hour = parts.tm_hour;
  result.minute = parts.tm_min;
  result.second = parts.tm_sec;
  // Example: 123456789 nanoseconds gives 123 milliseconds; the remainder is dropped.
  result.milliseconds = static_cast<int>(nanoseconds / 1000000);
  return result;
}

[[nodiscard]] std::wstring number(int value, size_t width) {
  std::wstring text = std::to_wstring(value);
  // Pads but never cuts: number(7, 2) gives "07", and number(12345, 4) stays "12345".
  if (text.size() < width) text.insert(0, width - text.size(), L'0');
  return text;
}

}  // namespace

SystemTime localTime() {
  const struct timespec now = machine::now();
  struct tm parts {};
  localtime_r(&now.tv_sec, &parts);
  return fromTm(parts, now.tv_nsec);
}

SystemTime localTimeOf(time_t when) {
  struct tm parts {};
  localtime_r(&when, &parts);
  // A time_t has no fraction of a second, so milliseconds are 0.
  return fromTm(parts, 0);
}

std::wstring formatPicture(const SystemTime& when, std::wstring_view picture) {
  std::wstring result;
  size_t at = 0;
  while (at < picture.size()) {
    const wchar_t c = picture[at];
    // A quote with no closing quote makes the rest of the picture literal.
    if (c == L'\'') {
      ++at;
      while (at < picture.size()) {
        if (picture[at] == L'\'') {
          if (at + 1 < picture.size() && picture[at + 1] == L'\'') {
            result.push_back(L'\'');
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        result.push_back(picture[at++]);
      }
      continue;
    }
    size_t run = 1;
    while (at + run < picture.size() && picture[at + run] == c) ++run;
    // Runs longer than two still pad to two, so "ddd" formats like "dd" and consumes all three
    // letters.
    const size_t width = run >= 2 ? 2 : 1;
    switch (c) {
      case L'd':
        result += number(when.day, width);
        break;
      case L'M':
        result += number(when.month, width);
        break;
      case L'y':
        // Example: for year 2024, "yy" gives "24" and "yyy" or "yyyy" gives "2024".
        result += run >= 3 ? number(when.year, 4) : number(when.year % 100, 2);
        break;
      case L'h':
        // Hour 0 and hour 12 both show as 12, so 0:30 with "h:mm" is "12:30".
        result += number(when.hour % 12 == 0 ? 12 : when.hour % 12, width);
        break;
      case L'H':
        result += number(when.hour, width);
        break;
      case L'm':
        result += number(when.minute, width);
        break;
      case L's':
        result += number(when.second, width);
        break;
      case L't':
        result += when.hour < 12 ? (run >= 2 ? L"AM" : L"A") : (run >= 2 ? L"PM" : L"P");
        break;
      default:
        result.append(run, c);
        break;
    }
    at += run;
  }
  return result;
}

bool toDosDateTime(time_t utc, uint16_t* dosDate, uint16_t* dosTime) {
  struct tm parts {};
  if (gmtime_r(&utc, &parts) == nullptr) return false;
  const int year = parts.tm_year + 1900;
  // The year is stored as an offset from 1980 in 7 bits, so 2107 (offset 127) is the last year
  // that fits.
  if (year < 1980 || year > 2107) return false;
  *dosDate = static_cast<uint16_t>(((year - 1980) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
  *dosTime = static_cast<uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
  return true;
}

bool fromDosDateTime(uint16_t dosDate, uint16_t dosTime, time_t* utc) {
  struct tm parts {};
  parts.tm_year = 80 + (dosDate >> 9);
  parts.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
  parts.tm_mday = dosDate & 0x1F;
  parts.tm_hour = dosTime >> 11;
  parts.tm_min = (dosTime >> 5) & 0x3F;
  // A seconds field of 30 or 31 gives 60 or 62, which the check below rejects.
  parts.tm_sec = (dosTime & 0x1F) * 2;
  if (parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday == 0 || parts.tm_hour > 23 || parts.tm_min > 59 ||
      parts.tm_sec > 59) {
    return false;
  }
  const int day = parts.tm_mday;
  *utc = timegm(&parts);
  return parts.tm_mday == day;  // refuses the 31st of a 30-day month, which timegm moves on
}

namespace {

// The calling thread's id, asked of the kernel once per thread (a logger asks on every
// record). A forked child's one thread has an id of its own.
thread_local pid_t threadId = 0;
std::once_flag forkHandler;

}  // namespace

uint32_t currentThreadId() {
  // Registers the child's reset once per process, before any id is cached.
  std::call_once(forkHandler, [] { ::pthread_atfork(nullptr, nullptr, [] { threadId = 0; }); });
  if (threadId == 0) threadId = ::gettid();
  return static_cast<uint32_t>(threadId);
}

}  // namespace winplat
