/*
 * launchApplication succeeds and writes a "launch" journal entry only for a bundle present in the
 * built image, and it fails when no image exists.
 */
#include "platform/mac/Workspace.h"

#include <gtest/gtest.h>

#include "platform/mac/tests/ScopedNoImage.h"
#include "testing/ImageBuilder.h"
#include "testing/JournalEntries.h"

namespace macplat {
namespace {

TEST(WorkspaceTest, LaunchIsJournaledOnlyForAnItemThatIsThere) {
  testing_support::ImageBuilder image;
  image.file("/Applications/Tool.app/Contents/Info.plist", "<plist/>");

  EXPECT_TRUE(launchApplication("/Applications/Tool.app"));
  EXPECT_FALSE(launchApplication("/Applications/Missing.app"));
  // The failed launch of the missing bundle leaves no entry, so exactly one detail is recorded.
  EXPECT_EQ(testing_support::journalDetails("launch"), std::vector<std::string>{"/Applications/Tool.app"});
}

TEST(WorkspaceTest, NothingStartsWithoutAnImage) {
  macplat_test::ScopedNoImage noImage;
  EXPECT_FALSE(launchApplication("/Applications/Tool.app"));
}

}  // namespace
}  // namespace macplat
