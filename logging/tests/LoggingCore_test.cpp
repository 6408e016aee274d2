/*
 * Tests the LoggingCore singleton's target lists, which are keyed by each target's identifier.
 * They cover repeated and refused registration, the results of unregistration, delivery to every
 * target of one identifier, the core's log() with an already finished message, targets whose
 * identifier changes or that are destroyed while listed, and session ids. The core outlives each
 * test, so tests unregister the targets they list unless destruction itself is under test.
 */
#include "logging/LoggingCore.h"

#include <memory>

#include <gtest/gtest.h>

#include "logging/Logger.h"
#include "logging/tests/RecordingTarget.h"
#include "testing/ImageBuilder.h"

namespace vesk_test {
namespace {

using vesk::LoggingCore;

LoggingCore& core() { return *LoggingCore::getInstance(); }

TEST(LoggingCoreTest, RegisteringTwiceListsOnceAndOneUnregistrationCloses) {
  RecordingTarget target("twice");
  EXPECT_TRUE(core().registerTarget(&target));
  // The second registration still calls onRegisterTarget and returns true, but the ref count stays
  // 1 and the target is listed once, so one info() yields one record.
  EXPECT_TRUE(core().registerTarget(&target));
  EXPECT_EQ(target.registrations, 2);
  EXPECT_EQ(target.getRefCount(), 1);

  vesk::Logger logger("twice");
  logger.info("once");
  EXPECT_EQ(target.records.size(), 1u);

  // One unregistration undoes both registrations: the count drops to 0 and onUnregisterTarget runs
  // once.
  EXPECT_TRUE(core().unregisterTarget(&target));
  EXPECT_EQ(target.unregistrations, 1);
  EXPECT_EQ(target.getRefCount(), 0);
  // The emptied list stays; records addressed to it go nowhere.
  logger.info("gone");
  EXPECT_EQ(target.records.size(), 1u);
}

TEST(LoggingCoreTest, UnregistrationResults) {
  RecordingTarget neverRegistered("unknown identifier");
  // No list exists for this identifier, so the result is true and the target's hook is never
  // called.
  EXPECT_TRUE(core().unregisterTarget(&neverRegistered));
  EXPECT_EQ(neverRegistered.unregistrations, 0);

  RecordingTarget listed("shared");
  RecordingTarget notListed("shared");
  ASSERT_TRUE(core().registerTarget(&listed));
  // A list for "shared" exists but does not hold this object, so unregistration fails; null fails
  // both ways.
  EXPECT_FALSE(core().unregisterTarget(&notListed));
  EXPECT_FALSE(core().unregisterTarget(nullptr));
  EXPECT_FALSE(core().registerTarget(nullptr));
  EXPECT_TRUE(core().unregisterTarget(&listed));
}

TEST(LoggingCoreTest, RefusedRegistrationListsNothing) {
  RecordingTarget target("refused");
  target.acceptRegistration = false;
  // onRegisterTarget returning false makes registration fail and leaves the target unlisted with a
  // ref count of 0.
  EXPECT_FALSE(core().registerTarget(&target));
  EXPECT_EQ(target.getRefCount(), 0);
  vesk::Logger("refused").info("m");
  EXPECT_TRUE(target.records.empty());
}

TEST(LoggingCoreTest, TargetsOfOneIdentifierReceiveEveryRecordInOrder) {
  RecordingTarget first("pair");
  RecordingTarget second("pair");
  ASSERT_TRUE(core().registerTarget(&first));
  ASSERT_TRUE(core().registerTarget(&second));
  vesk::Logger logger("pair");
  // Each target consumes its own copy of the argument list.
  logger.info("%s-%d-%s", "alpha", 42, "omega");
  ASSERT_EQ(first.records.size(), 1u);
  ASSERT_EQ(second.records.size(), 1u);
  // The full "alpha-42-omega" at both targets shows the second target did not receive an already
  // consumed list.
  EXPECT_EQ(first.records[0].message, "alpha-42-omega");
  EXPECT_EQ(second.records[0].message, "alpha-42-omega");
  EXPECT_TRUE(core().unregisterTarget(&first));
  EXPECT_TRUE(core().unregisterTarget(&second));
}

TEST(LoggingCoreTest, FinishedMessageIsNotFormatted) {
  RecordingTarget target("finished");
  ASSERT_TRUE(core().registerTarget(&target));
  // RecordingTarget formats only when handed an argument list, so the unchanged text shows the
  // core passes none and the % sequences are written as they are.
  core().log("finished", vesk::INFO, "", "", "", "", "", "", "100% %s %n", 0);
  ASSERT_EQ(target.records.size(), 1u);
  EXPECT_EQ(target.records[0].message, "100% %s %n");
  // A null identifier and a null message are each dropped: the count stays 1.
  core().log(nullptr, vesk::INFO, "", "", "", "", "", "", "m", 0);
  core().log("finished", vesk::INFO, "", "", "", "", "", "", static_cast<const char*>(nullptr), 0);
  EXPECT_EQ(target.records.size(), 1u);
  EXPECT_TRUE(core().unregisterTarget(&target));
}

TEST(LoggingCoreTest, IdentifierChangedWhileRegisteredStaysReachable) {
  RecordingTarget target("before");
  ASSERT_TRUE(core().registerTarget(&target));
  ASSERT_TRUE(target.setIdentifier("after"));
  // The core still finds the target after its identifier changed, and unregistering it runs the
  // hook once.
  EXPECT_TRUE(core().unregisterTarget(&target));
  EXPECT_EQ(target.unregistrations, 1);
  EXPECT_EQ(target.getRefCount(), 0);
  // Nothing stays listed under the old identifier.
  vesk::Logger("before").info("m");
  EXPECT_TRUE(target.records.empty());
}

TEST(LoggingCoreTest, DestroyedTargetIsNoLongerListed) {
  auto doomed = std::make_unique<RecordingTarget>("doomed");
  RecordingTarget survivor("doomed");
  ASSERT_TRUE(core().registerTarget(doomed.get()));
  ASSERT_TRUE(core().registerTarget(&survivor));
  // Destroyed while listed, without unregistering; the survivor under the same identifier must
  // still receive the record.
  doomed.reset();
  // Dispatch after the destruction must not reach the dead target (the sanitizer would
  // catch the use after free).
  vesk::Logger("doomed").info("m");
  EXPECT_EQ(survivor.records.size(), 1u);
  EXPECT_TRUE(core().unregisterTarget(&survivor));
}

TEST(LoggingCoreTest, SetIdentifierRefusesNull) {
  // A null identifier reads back as "", and a later null is refused.
  RecordingTarget target(nullptr);
  EXPECT_STREQ(target.getIdentifier(), "");
  EXPECT_FALSE(target.setIdentifier(nullptr));
  EXPECT_TRUE(target.setIdentifier("x"));
  EXPECT_STREQ(target.getIdentifier(), "x");
}

TEST(LoggingCoreTest, SessionIdsOfOneSecondAgree) {
  testing_support::ImageBuilder image;
  // With the clock fixed, both calls see the same second and must agree; the id is five digits
  // with no leading zero.
  image.setFixedClock("1797242400");
  const std::string first = LoggingCore::generateSessionId();
  const std::string second = LoggingCore::generateSessionId();
  EXPECT_EQ(first, second);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_NE(first[0], '0');
  EXPECT_EQ(first.find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
}  // namespace vesk_test
