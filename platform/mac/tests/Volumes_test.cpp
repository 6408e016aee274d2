/*
 * Checks how paths are resolved to the configured volume that holds them, and how mount points are
 * named. The fixture configures three volumes in the image, one given with a trailing slash.
 */
#include "platform/mac/Volumes.h"

#include <gtest/gtest.h>

#include "testing/ImageBuilder.h"

namespace macplat {
namespace {

class VolumesTest : public ::testing::Test {
 protected:
  VolumesTest() {
    image_.setConfig("volumes", "/Volumes/Data", "Data")
        .setConfig("volumes", "/Volumes/Data Backup/", "Data Backup")
        .setConfig("volumes", "/Volumes/Korvo Skyvault", "Korvo Skyvault");
  }

  testing_support::ImageBuilder image_;
};

// Paths are normalized before matching: doubled slashes collapse, and "." and ".." resolve, never
// climbing above the root. A mount point must end at a path component, so DataX falls back to "/".
// Relative or empty paths give "".
TEST_F(VolumesTest, MountPointIsTheLongestHoldingOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"/", "/"},
      {"/Users/alice/Library", "/"},
      {"//private//etc//hosts", "/"},
      {"/Volumes/Data", "/Volumes/Data"},
      {"/Volumes/Data/", "/Volumes/Data"},
      {"/Volumes/Data/Projects/a.txt", "/Volumes/Data"},
      {"/Volumes/DataX/a.txt", "/"},
      {"/Volumes/Data Backup/a.txt", "/Volumes/Data Backup"},
      {"/Volumes/Data/../Data Backup/./a", "/Volumes/Data Backup"},
      {"/Volumes/Data/../../../x", "/"},
      {"relative/path", ""},
      {"", ""},
  };
  for (const auto& [path, mountPoint] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(mountPointOf(path), mountPoint);
  }
}

// "/" is named "Macintosh HD" unless it is configured. /Volumes itself, unconfigured volumes and
// relative paths have no name.
TEST_F(VolumesTest, VolumeNames) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/", "Macintosh HD"},
      {"/Volumes/Data", "Data"},
      {"/Volumes/Data Backup", "Data Backup"},
      {"/Volumes/Korvo Skyvault/", "Korvo Skyvault"},
      {"/Volumes", std::nullopt},
      {"/Volumes/Other", std::nullopt},
      {"Volumes/Data", std::nullopt},
  };
  for (const auto& [mountPoint, name] : cases) {
    SCOPED_TRACE(mountPoint);
    EXPECT_EQ(volumeName(mountPoint), name);
  }
}

TEST_F(VolumesTest, TheStartupVolumeCanBeRenamed) {
  image_.setConfig("volumes", "/", "Korvo HD");
  EXPECT_EQ(volumeName("/"), "Korvo HD");
}

}  // namespace
}  // namespace macplat
