/*
 * Checks that MACHINE_CLOCK freezes the machine clock: either a local time text or a count of
 * epoch seconds fixes nowSeconds, now, localNow and formatLocalNow, with the text read in the
 * current time zone. A malformed value falls back to the real time and prints one message on
 * stderr.
 */
#include "platform/image/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/ScopedTimeZone.h"

namespace {

class FixedClock : public ::testing::Test {
 protected:
  // Unset after each test so that a frozen value never reaches a later test.
  void TearDown() override { ::unsetenv("MACHINE_CLOCK"); }
  testing_support::ScopedTimeZone zone_{"UTC"};
};

TEST_F(FixedClock, LocalTimeTextIsReturnedUnchangedByEveryCall) {
  ::setenv("MACHINE_CLOCK", "2026-12-14T10:00:00", 1);
  EXPECT_EQ(machine::formatLocalNow("%Y-%m-%dT%H:%M:%S"), "2026-12-14T10:00:00");
  EXPECT_EQ(machine::nowSeconds(), 1797242400);
  EXPECT_EQ(machine::now().tv_nsec, 0);
  // The clock is frozen, so two calls in a row see no tick between them.
  EXPECT_EQ(machine::nowSeconds(), machine::nowSeconds());
}

TEST_F(FixedClock, EpochSecondsAreAccepted) {
  ::setenv("MACHINE_CLOCK", "1797242400", 1);
  EXPECT_EQ(machine::localNow().tm_hour, 10);
  EXPECT_EQ(machine::formatLocalNow("%a %b %d"), "Mon Dec 14");
}

TEST_F(FixedClock, LocalTimeFollowsTimeZone) {
  testing_support::ScopedTimeZone eastern("EST5");
  ::setenv("MACHINE_CLOCK", "2026-12-14T10:00:00", 1);
  // EST5 is five hours behind UTC, so the same local text names an instant 5 * 3600 = 18000
  // seconds later.
  EXPECT_EQ(machine::nowSeconds(), 1797242400 + 5 * 3600);
  EXPECT_EQ(machine::formatLocalNow("%H:%M"), "10:00");
}

TEST_F(FixedClock, MalformedValueFallsBackToRealTimeAndIsReportedOnce) {
  for (const char* value : {"2026-13-14T10:00:00", "2026-02-30T10:00:00", "2026-12-14 10:00:00",
                            "2026-12-14T10:00:00Z", "12x", "yesterday"}) {
    SCOPED_TRACE(value);
    ::setenv("MACHINE_CLOCK", value, 1);
    ::testing::internal::CaptureStderr();
    // Both reads see the malformed value, yet only one message is captured, so it is reported once
    // per value rather than once per call.
    EXPECT_GT(machine::nowSeconds(), 1600000000);
    EXPECT_GT(machine::nowSeconds(), 1600000000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("machine clock: MACHINE_CLOCK=\"") + value +
                  "\" is neither YYYY-MM-DDTHH:MM:SS nor seconds; using the real time\n");
  }
}

}  // namespace
