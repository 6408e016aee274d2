// Both builds of vesk in one binary: the classes share their names, so only distinct symbols
// keep each build's calls in its own code (a shared symbol would send both to one body).
#include <gtest/gtest.h>

#include "logging/win/LoggingCore.h"
#include "logging/win/tests/PosixTwin.h"

namespace {

TEST(BothBuildsInOneBinary, EachKeepsItsOwnLoggingCore) {
  const void* windowsCore = vesk::LoggingCore::getInstance();
  ASSERT_NE(windowsCore, nullptr);
  EXPECT_NE(windowsCore, vesk_twins_test::posixLoggingCore());
}

}  // namespace
