/*
 * Checks the local-time helpers. Picture strings are formatted from a fixed image clock, epoch
 * seconds are converted under TZ, and DOS date/time values are packed and unpacked both ways. Each
 * zone-dependent test first pins the zone with ScopedTimeZone, so the host's zone cannot change
 * the results.
 */
#include "platform/win/LocalTime.h"

#include <gtest/gtest.h>

#include "testing/ScopedTimeZone.h"
#include "testing/ImageBuilder.h"

namespace winplat {
namespace {

TEST(LocalTimeTest, PicturesUseTheImageClockInTheLocalZone) {
  testing_support::ScopedTimeZone zone("UTC");
  testing_support::ImageBuilder image(testing_support::ImageBuilder::Os::Windows);
  image.setFixedClock("2026-03-07T16:04:09");
  const SystemTime now = localTime();
  struct Case {
    std::wstring picture, expected;
  };
  const Case cases[] = {
      {L"M-d-yyyy", L"3-7-2026"},
      {L"MM/dd/yy", L"03/07/26"},
      {L"hh'-'mm'-'ss", L"04-04-09"},  // 12-hour clock
      {L"HH-mm-ss", L"16-04-09"},
      {L"h:m:s tt", L"4:4:9 PM"},
      {L"'It''s' H", L"It's 16"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatPicture(now, c.picture), c.expected) << c.picture;
  // 2026-03-07 is a Saturday, and Saturday is 6 when Sunday counts as 0.
  EXPECT_EQ(now.dayOfWeek, 6);
  // Epoch second 0 in UTC falls exactly at midnight.
  EXPECT_EQ(formatPicture(localTimeOf(0), L"HH"), L"00");
}

TEST(LocalTimeTest, LocalTimeFollowsTz) {
  testing_support::ScopedTimeZone zone("EST5");
  // EST5 is five hours behind UTC, so epoch 0 is 19:00 on the day before.
  EXPECT_EQ(localTimeOf(0).hour, 19);
}

TEST(LocalTimeTest, DosDateAndTimeRoundTripInUtc) {
  time_t back = 0;
  uint16_t date = 0, time = 0;
  const time_t when = 1773936245;  // 2026-03-19T16:04:05Z
  ASSERT_TRUE(toDosDateTime(when, &date, &time));
  // The DOS date packs years since 1980 into bits 9 to 15, the month into bits 5 to 8 and the day
  // into bits 0 to 4.
  EXPECT_EQ(date, ((2026 - 1980) << 9) | (3 << 5) | 19);
  // The seconds field holds half the seconds, so 5 s is stored as 2 and reads back as 4 s.
  EXPECT_EQ(time, (16 << 11) | (4 << 5) | 2);
  ASSERT_TRUE(fromDosDateTime(date, time, &back));
  EXPECT_EQ(back, when - 1);  // two-second steps
  EXPECT_FALSE(toDosDateTime(0, &date, &time));  // before 1980
  EXPECT_FALSE(fromDosDateTime(static_cast<uint16_t>((46 << 9) | (4 << 5) | 31), 0, &back));  // April 31st
  EXPECT_NE(currentThreadId(), 0u);
}

}  // namespace
}  // namespace winplat
