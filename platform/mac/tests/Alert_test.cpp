// Alerts and the beep are journalled, never shown, and count as shown only inside an image;
// which button a yes, a no and an alert closed without a choice press.
#include "platform/mac/Alert.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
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

TEST(AlertButtons, YesNoAndNoChoicePressTheButtonTheirTitlesSay) {
  struct Case {
    std::vector<std::string> buttons;
    std::size_t cancel;  // also what an alert closed without a choice presses
    std::optional<std::size_t> yes;
    std::optional<std::size_t> no;
  };
  const std::optional<std::size_t> none;
  const Case cases[] = {
      {{"Cancel", "Cleanup"}, 0, 1, 0},
      {{"Cancel", "Cleanup", "Try uninstall"}, 0, none, 0},
      {{"No", "Yes"}, 0, 1, 0},
      {{}, 0, 0, 0},  // "OK" alone
      {{"Cleanup", "Cancel"}, 1, 0, 1},
      {{"Yes", "No"}, 1, 0, 1},
      {{"いいえ", "はい"}, 0, 1, 0},  // titles in another language: the default
      {{"No", "Cancel"}, 1, none, 1},
      {{"Yes", "Cleanup"}, 0, 0, none},
      {{"Save", "Discard", "Cancel"}, 2, none, 2},
  };
  const macplat::AlertResponder previous =
      macplat::setAlertResponder([](const macplat::Alert&) { return std::optional<std::size_t>(); });
  for (const Case& c : cases) {
    macplat::Alert alert;
    std::string trace;
    for (const std::string& title : c.buttons) {
      alert.addButtonWithTitle(title);
      trace += "[" + title + "]";
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(alert.cancelButtonIndex(), c.cancel);
    EXPECT_EQ(alert.affirmativeButtonIndex(), c.yes);
    EXPECT_EQ(alert.negativeButtonIndex(), c.no);
    EXPECT_EQ(alert.runModal(), macplat::kAlertFirstButtonReturn + static_cast<int>(c.cancel));
  }
  macplat::setAlertResponder(previous);
}

}  // namespace
