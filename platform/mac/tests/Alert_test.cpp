// Alerts and the beep are journalled, never shown, and count as shown only inside an image.
#include "platform/mac/Alert.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/image/Journal.h"
#include "platform/mac/Sound.h"
#include "testing/ImageBuilder.h"

namespace {

TEST(AlertAndBeep, AreJournalledInOrder) {
  testing_support::ImageBuilder image;
  EXPECT_TRUE(macplat::runModalAlert("Done", "3 entries\tremoved"));
  EXPECT_TRUE(macplat::beep());
  const std::vector<machine::JournalEntry> entries = machine::readJournal();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, "alert");
  EXPECT_EQ(entries[0].detail, "Done\n3 entries\tremoved");
  EXPECT_EQ(entries[1].kind, "beep");
  EXPECT_EQ(entries[1].detail, "");
}

TEST(AlertAndBeep, FailWithoutImage) {
  EXPECT_FALSE(macplat::runModalAlert("Done", ""));
  EXPECT_FALSE(macplat::beep());
}

}  // namespace
