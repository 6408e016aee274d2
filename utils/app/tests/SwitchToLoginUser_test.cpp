/*
 * Tests the scoped switch of the effective user id to the console user against the platform's
 * simulated effective user. Each test builds a SwitchToLoginUser in a block and checks geteuid
 * inside and after it. It also checks euidHistory, the list of ids that seteuid switched to. The
 * fixture's image supplies the console user and the machine's starting euid, and
 * resetEffectiveUser must follow a change to them. failSeteuidTo makes chosen seteuid calls fail.
 */
#include "utils/app/SwitchToLoginUser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/mac/EffectiveUser.h"
#include "utils/tests/FolderFixture.h"

namespace VESKUtils {
namespace {

using utils_testing::FolderFixture;
using utils_testing::kAliceUid;
using Switches = std::vector<uid_t>;

class SwitchToLoginUserTest : public FolderFixture {};

TEST_F(SwitchToLoginUserTest, SwitchesToTheConsoleUserForItsScope) {
  {
    SwitchToLoginUser userSwitch;
    EXPECT_FALSE(userSwitch.refused());
    // savedEffectiveUserId is the id the destructor returns to, here root's 0; in the tests below
    // -1 means no switch was made.
    EXPECT_EQ(userSwitch.savedEffectiveUserId(), 0);
    EXPECT_EQ(macplat::geteuid(), kAliceUid);
  }
  EXPECT_EQ(macplat::geteuid(), 0u);
  // Exactly two switches: to the console user on construction and back to 0 on destruction.
  EXPECT_EQ(macplat::euidHistory(), (Switches{kAliceUid, 0}));
}

TEST_F(SwitchToLoginUserTest, NothingToSwitch) {
  {
    SwitchToLoginUser outer;
    // Nested on the same thread: the lock is recursive, and the user is already switched.
    SwitchToLoginUser nested;
    // The nested object has nothing to undo, so the history below still holds only the outer pair.
    EXPECT_EQ(nested.savedEffectiveUserId(), -1);
  }
  EXPECT_EQ(macplat::euidHistory(), (Switches{kAliceUid, 0}));

  // The process now starts with the console user's id, so there is nothing to switch.
  image_.setConfig("machine", "euid", std::to_string(kAliceUid));
  macplat::resetEffectiveUser();
  {
    SwitchToLoginUser alreadyThatUser;
    EXPECT_EQ(alreadyThatUser.savedEffectiveUserId(), -1);
  }
  // With no console user there is no one to switch to, and restore on an unswitched object reports
  // success.
  image_.setConsoleUser(std::nullopt);
  image_.setConfig("machine", "euid", "0");
  macplat::resetEffectiveUser();
  {
    SwitchToLoginUser noConsoleUser;
    EXPECT_EQ(noConsoleUser.savedEffectiveUserId(), -1);
    EXPECT_TRUE(noConsoleUser.restore());
  }
  // Both skipped cases leave the history empty after the reset, so neither called seteuid.
  EXPECT_TRUE(macplat::euidHistory().empty());
}

TEST_F(SwitchToLoginUserTest, ARefusedSwitchIsReported) {
  // Every seteuid to the console user's id fails, so the constructor must report the refusal and
  // the process stays root.
  macplat::failSeteuidTo(kAliceUid);
  {
    SwitchToLoginUser userSwitch;
    EXPECT_TRUE(userSwitch.refused());
    EXPECT_EQ(userSwitch.savedEffectiveUserId(), -1);
    // lastError keeps the failing call's error number.
    EXPECT_NE(userSwitch.lastError(), 0);
  }
  EXPECT_EQ(macplat::geteuid(), 0u);
  EXPECT_TRUE(macplat::euidHistory().empty());
}

TEST_F(SwitchToLoginUserTest, AFailedSwitchBackIsReportedAndTriedAgainOnLeaving) {
  // The first switch back to 0 fails and a later one succeeds, as the checks below show.
  macplat::failSeteuidTo(0, 1);
  {
    SwitchToLoginUser userSwitch;
    // restore reports the failure and keeps the saved id at 0, so the destructor tries again.
    EXPECT_FALSE(userSwitch.restore());
    EXPECT_EQ(macplat::geteuid(), kAliceUid);
    EXPECT_EQ(userSwitch.savedEffectiveUserId(), 0);
  }
  EXPECT_EQ(macplat::geteuid(), 0u);
}

TEST_F(SwitchToLoginUserTest, OtherThreadsWaitWhileTheUserIsSwitched) {
  std::atomic<bool> otherStarting{false};
  std::atomic<bool> otherInside{false};
  std::thread other;
  {
    SwitchToLoginUser userSwitch;
    other = std::thread([&] {
      otherStarting = true;
      SwitchToLoginUser theirs;
      otherInside = true;
    });
    while (!otherStarting) std::this_thread::yield();
    // Gives the other thread time to reach its constructor, where it must stay blocked while this
    // thread holds the switch.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_FALSE(otherInside);
    EXPECT_EQ(macplat::geteuid(), kAliceUid);
  }
  // The join returns only after this scope's switch is undone and the other thread's constructor
  // can go on.
  other.join();
  EXPECT_TRUE(otherInside);
  // The other thread switched by itself after this one had switched back.
  EXPECT_EQ(macplat::euidHistory(), (Switches{kAliceUid, 0, kAliceUid, 0}));
}

}  // namespace
}  // namespace VESKUtils
