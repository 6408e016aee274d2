/*
 * Checks that krvt::ProtectedPaths gives the same verdict to each spelling of a path that the disk
 * resolves to one folder, whether it differs by case, a trailing slash or inserted or substituted
 * characters. It also checks that protecting a folder does not protect what lies inside it.
 */
#include "macapp/support/ProtectedPaths.h"

#include <gtest/gtest.h>

#include "platform/image/MachineConfig.h"
#include "testing/ImageBuilder.h"

namespace {

using Verdict = krvt::ProtectedPaths::Verdict;

// Every spelling that the Mac's disk takes for a protected folder is that folder.
TEST(ProtectedPaths, EverySpellingTheDiskTakesForAFolderIsThatFolder) {
  testing_support::ImageBuilder image;
  image.addUser("alice", 501, 20);
  machine::reloadMachineConfig();
  krvt::ProtectedPaths paths;
  // The VESK folder and each folder above it become protected, while folders inside VESK stay
  // Removable.
  paths.protectWithAncestors("/Library/Application Support/Korvo/VESK");
  const std::pair<const char*, Verdict> cases[] = {
      {"/Library", Verdict::SystemFolder},
      {"/LIBRARY/", Verdict::SystemFolder},
      {"/Librar\xE2\x80\x8By", Verdict::SystemFolder},
      {"/\xEF\xBB\xBFSystem", Verdict::SystemFolder},
      {"/Users/\xC5\xBFhared", Verdict::Protected},
      {"/Networ\xE2\x84\xAA", Verdict::Protected},
      {"/home", Verdict::Protected},
      {"/.vol", Verdict::Protected},
      {"/Library/Application Support/Korvo/ves\xE2\x84\xAA", Verdict::Protected},
      {"/Library/Application Support/Korvo/VESK/Tollin", Verdict::Removable},
      {"/Users/alice/Library/Application Support/Korvo", Verdict::Removable},
  };
  for (const auto& [path, verdict] : cases) {
    // Streaming the path into the message makes a failure name the case that broke.
    EXPECT_EQ(paths.check(path), verdict) << path;
  }
}

}  // namespace
