// Time as the Windows programs see it: the image's clock (Clock.h: fixed in tests) in the
// local time zone of TZ, date and time pictures, DOS date and time, thread ids.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace winplat {

struct SystemTime {
  int year = 0;
  int month = 0;      // 1 to 12
  int dayOfWeek = 0;  // 0 is Sunday
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int milliseconds = 0;
};

// The clock's time now, local (TZ) or UTC.
[[nodiscard]] SystemTime localTime();
// A time_t as local time.
[[nodiscard]] SystemTime localTimeOf(time_t when);

// Formats `when` by a date or time picture: "d", "dd", "M", "MM", "yy", "yyyy", "h" and "hh"
// (12-hour clock), "H" and "HH" (24-hour clock), "m", "mm", "s", "ss", "t" and "tt" (A or P,
// AM or PM); text in single quotes is literal ("''" is one quote); other characters are
// copied.
[[nodiscard]] std::wstring formatPicture(const SystemTime& when, std::wstring_view picture);

// DOS date and time (2-second steps, years 1980 to 2107) of a UTC instant; false outside the
// range.
[[nodiscard]] bool toDosDateTime(time_t utc, uint16_t* dosDate, uint16_t* dosTime);
// The UTC instant of a DOS date and time; false for an invalid one.
[[nodiscard]] bool fromDosDateTime(uint16_t dosDate, uint16_t dosTime, time_t* utc);

// The calling thread's id (what the target's current-thread id is used for: telling threads
// apart in logs and owner checks).
[[nodiscard]] uint32_t currentThreadId();

}  // namespace winplat
