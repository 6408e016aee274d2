/*
 * Tests systemVersion, which parses the image's "os_version" setting as two or three dot-separated
 * decimal numbers, reading a missing third as 0; any other text, an overflowing number or a
 * Windows image gives false with the outputs set to 0.
 */
#include "platform/mac/SystemInfo.h"

#include <gtest/gtest.h>

#include "testing/ImageBuilder.h"

namespace macplat {
namespace {

using testing_support::ImageBuilder;

TEST(SystemVersion, ParsesTheConfiguredVersion) {
  struct Case {
    std::string text;
    bool known;
    int major, minor, bugfix;
  };
  const Case cases[] = {
      {"10.15.7", true, 10, 15, 7},  {"11.2", true, 11, 2, 0},
      {"14.0.0", true, 14, 0, 0},    {"10", false, 0, 0, 0},
      {"10.15.7.1", false, 0, 0, 0}, {"10..7", false, 0, 0, 0},
      {"10.15.", false, 0, 0, 0},    {".15.7", false, 0, 0, 0},
      {"10.x.7", false, 0, 0, 0},    {"-10.15", false, 0, 0, 0},
      {"10.+15", false, 0, 0, 0},    {"99999999999.1", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ImageBuilder image;
    image.setConfig("machine", "os_version", c.text);
    // The outputs start at -1 so the check shows they are set to 0 when the version is unknown.
    int major = -1, minor = -1, bugfix = -1;
    EXPECT_EQ(systemVersion(&major, &minor, &bugfix), c.known);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(bugfix, c.bugfix);
  }
}

TEST(SystemVersion, UnknownOnAWindowsImage) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  int major = -1, minor = -1, bugfix = -1;
  EXPECT_FALSE(systemVersion(&major, &minor, &bugfix));
  // A null output pointer is accepted, and the result is still false.
  EXPECT_FALSE(systemVersion(nullptr, &minor, &bugfix));
}

}  // namespace
}  // namespace macplat
