/*
 * Checks that StringUtils::GUIDString gives 36-character upper-case version 4 GUID texts whose
 * variant digit is 8 to B, and that 100 calls give 100 different values.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "utils/StringUtils.h"

namespace {

TEST(Guid, RandomUpperCaseVersion4Texts) {
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string guid;
    ASSERT_TRUE(StringUtils::GUIDString(guid));
    EXPECT_EQ(guid.size(), 36u);
    EXPECT_TRUE(std::regex_match(guid, shape)) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
