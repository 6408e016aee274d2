#include "platform/image/MachineConfig.h"

#include <gtest/gtest.h>

namespace {

TEST(MachineConfig, EmptyTextGivesDefaults) {
  std::string error;
  const auto config = machine::parseMachineConfig("", "machine.conf", &error);
  ASSERT_TRUE(config) << error;
  EXPECT_FALSE(config->consoleUser);
  EXPECT_TRUE(config->is64Bit);
}

}  // namespace
