/*
 * Tests that systemLog writes one line to standard error: the time from the image's fixed clock,
 * the program's short name, the pid in brackets, the message and a newline.
 */
#include "platform/mac/SystemLog.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/mac/tests/CapturedStderr.h"
#include "testing/ImageBuilder.h"

namespace macplat {
namespace {

TEST(SystemLog, OneLineWithTimeProgramAndPid) {
  testing_support::ImageBuilder image;
  image.setFixedClock("2026-12-14T10:00:05");
  const std::string prefix = "2026-12-14 10:00:05 " + std::string(program_invocation_short_name) +
                             "[" + std::to_string(::getpid()) + "] ";

  // Percent sequences pass through untouched, and an empty message still gets the prefix and the
  // newline.
  const std::string messages[] = {"Cleanup finished", "%s %n %@ 100%", ""};
  for (const std::string& message : messages) {
    SCOPED_TRACE(message);
    macplat_test::CapturedStderr captured;
    ASSERT_TRUE(captured.capturing());
    EXPECT_TRUE(systemLog(message));
    EXPECT_EQ(captured.text(), prefix + message + "\n");
  }
}

}  // namespace
}  // namespace macplat
