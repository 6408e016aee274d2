/*
 * Tests the simulated effective user: seteuid() and geteuid() in macplat, the list euidHistory()
 * keeps, "seteuid" journal entries, failures scripted with failSeteuidTo(), and
 * resetEffectiveUser(). The fixture adds alice to the image before resetting, so the start user is
 * read from that image. It resets again afterwards, so one test's switches and scripted failures
 * do not carry into the next.
 */
#include "platform/mac/EffectiveUser.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/image/Journal.h"
#include "platform/mac/tests/ScopedNoImage.h"
#include "testing/ImageBuilder.h"

namespace macplat {
namespace {

using testing_support::ImageBuilder;

std::vector<std::string> journaledSwitches() {
  // Keeps the details of "seteuid" entries in journal order, for example "0 -> 501".
  std::vector<std::string> details;
  for (const machine::JournalEntry& entry : machine::readJournal()) {
    if (entry.kind == "seteuid") details.push_back(entry.detail);
  }
  return details;
}

class EffectiveUserTest : public ::testing::Test {
 protected:
  EffectiveUserTest() {
    image_.addUser("alice", 501, 20).setConsoleUser("alice");
    resetEffectiveUser();
  }
  ~EffectiveUserTest() override { resetEffectiveUser(); }

  ImageBuilder image_;
};

TEST_F(EffectiveUserTest, StartsAtTheConfiguredUser) {
  // With no "euid" key in the machine section, the start user is root.
  EXPECT_EQ(geteuid(), 0u);
  image_.setConfig("machine", "euid", "501");
  // The configured start user takes effect only on the next reset.
  resetEffectiveUser();
  EXPECT_EQ(geteuid(), 501u);
}

TEST_F(EffectiveUserTest, SwitchAndBackIsRecorded) {
  ASSERT_EQ(seteuid(501), 0);
  EXPECT_EQ(geteuid(), 501u);
  ASSERT_EQ(seteuid(0), 0);
  EXPECT_EQ(geteuid(), 0u);

  EXPECT_EQ(euidHistory(), (std::vector<uid_t>{501, 0}));
  EXPECT_EQ(journaledSwitches(), (std::vector<std::string>{"0 -> 501", "501 -> 0"}));
}

TEST_F(EffectiveUserTest, ScriptedFailuresLeaveTheUserAndRecordNothing) {
  struct Case {
    int scriptedCount;
    std::vector<int> results;  // of four calls of seteuid(501)
  };
  // The count is how many coming switches to 501 fail: 2 gives -1, -1, 0, 0; -1 fails every call;
  // 0 fails none.
  const Case cases[] = {
      {1, {-1, 0, 0, 0}},
      {2, {-1, -1, 0, 0}},
      {-1, {-1, -1, -1, -1}},
      {0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scriptedCount);
    resetEffectiveUser();
    failSeteuidTo(501, c.scriptedCount);
    std::vector<uid_t> expectedHistory;
    for (int expected : c.results) {
      errno = 0;
      EXPECT_EQ(seteuid(501), expected);
      if (expected == 0) {
        expectedHistory.push_back(501);
      } else {
        EXPECT_EQ(errno, EPERM);
        // A failed switch leaves the user as it was: 0 before the first success, 501 after.
        EXPECT_EQ(geteuid(), expectedHistory.empty() ? 0u : 501u);
      }
    }
    EXPECT_EQ(euidHistory(), expectedHistory);
  }
  // Switching to another user is not affected.
  failSeteuidTo(501);
  EXPECT_EQ(seteuid(502), 0);
}

TEST_F(EffectiveUserTest, ResetRestoresTheStartAndClearsFailures) {
  failSeteuidTo(0);
  ASSERT_EQ(seteuid(501), 0);
  // With failures scripted for 0, switching back to root fails.
  EXPECT_EQ(seteuid(0), -1);
  // The reset returns to the start user, empties the history and drops the scripted failure, so
  // the next switch to 0 succeeds.
  resetEffectiveUser();
  EXPECT_EQ(geteuid(), 0u);
  EXPECT_TRUE(euidHistory().empty());
  EXPECT_EQ(seteuid(0), 0);
}

TEST(EffectiveUserWithoutImage, SwitchFailsUnrecorded) {
  macplat_test::ScopedNoImage noImage;
  resetEffectiveUser();
  errno = 0;
  // Without an image, a switch fails with EIO, leaves the user at 0 and records nothing.
  EXPECT_EQ(seteuid(501), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(geteuid(), 0u);
  EXPECT_TRUE(euidHistory().empty());
}

}  // namespace
}  // namespace macplat
