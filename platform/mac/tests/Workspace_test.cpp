#include "platform/mac/Workspace.h"

#include <gtest/gtest.h>

#include "platform/image/Journal.h"
#include "platform/mac/tests/ScopedNoImage.h"
#include "testing/ImageBuilder.h"

namespace macplat {
namespace {

std::vector<std::string> launches() {
  std::vector<std::string> paths;
  for (const machine::JournalEntry& entry : machine::readJournal()) {
    if (entry.kind == "launch") paths.push_back(entry.detail);
  }
  return paths;
}

TEST(WorkspaceTest, LaunchIsJournaledOnlyForAnItemThatIsThere) {
  testing_support::ImageBuilder image;
  image.file("/Applications/Tool.app/Contents/Info.plist", "<plist/>");

  EXPECT_TRUE(launchApplication("/Applications/Tool.app"));
  EXPECT_FALSE(launchApplication("/Applications/Missing.app"));
  EXPECT_EQ(launches(), std::vector<std::string>{"/Applications/Tool.app"});
}

TEST(WorkspaceTest, NothingStartsWithoutAnImage) {
  macplat_test::ScopedNoImage noImage;
  EXPECT_FALSE(launchApplication("/Applications/Tool.app"));
}

}  // namespace
}  // namespace macplat
