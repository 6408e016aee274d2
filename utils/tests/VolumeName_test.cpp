/*
 * Checks FileUtils::GetVolumeNameOfPath against a fixture image that holds one configured volume
 * with one file in it: each case gives the expected volume name, or a failure for a path that runs
 * through a file, a relative path or an empty one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "utils/FileUtils.h"
#include "utils/tests/FolderFixture.h"

namespace VESKUtils {
namespace {

using utils_testing::FolderFixture;

class VolumeNameTest : public FolderFixture {
 protected:
  VolumeNameTest() {
    image_.setConfig("volumes", "/Volumes/Data", "Data").file("/Volumes/Data/file", "x");
  }
};

TEST_F(VolumeNameTest, TheVolumeOfThePathOrItsNearestExistingAncestor) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/Volumes/Data/file", "Data"},
      {"/Volumes/Data/missing/deeper", "Data"},
      {"/Volumes/Data", "Data"},
      {"/Users", "Macintosh HD"},
      {"/nothing/here", "Macintosh HD"},
      {"/Volumes/Data/file/below", std::nullopt},   // not a folder: not a missing path
      {"relative/path", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, volume] : cases) {
    SCOPED_TRACE(path);
    // Seeded so that a failing call is also checked to leave the name as it was.
    std::string name = "untouched";
    EXPECT_EQ(FileUtils::GetVolumeNameOfPath(path, name), volume.has_value());
    EXPECT_EQ(name, volume.value_or("untouched"));
  }
}

}  // namespace
}  // namespace VESKUtils
