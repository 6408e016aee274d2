#include "platform/image/Journal.h"

#include <gtest/gtest.h>

#include "platform/image/MachineImage.h"
#include "testing/ImageBuilder.h"

namespace {

using testing_support::ImageBuilder;

TEST(Journal, LinesCarryTheClockKindAndDetail) {
  ImageBuilder image;
  image.setFixedClock("2026-12-14T10:00:00");
  ASSERT_TRUE(machine::journal("shell", "/usr/bin/killall Skyvault"));
  ASSERT_TRUE(machine::journal("beep", ""));

  EXPECT_EQ(image.read("/.machine/journal.tsv").value_or(""),
            "2026-12-14T10:00:00\tshell\t/usr/bin/killall Skyvault\n"
            "2026-12-14T10:00:00\tbeep\t\n");
}

}  // namespace
