/*
 * Tests removeItemAtPath, directoryContents and currentTimestampString against a built machine
 * image. Removal deletes files, whole trees and links without touching a link's target. It returns
 * false for absent, refused or out-of-root paths, and when given a root it follows links partway
 * along a path only if they resolve inside that root. Each test starts with alice as console user
 * and the effective user reset.
 */
#include "macapp/support/RemovalFunctions.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/mac/EffectiveUser.h"
#include "testing/ImageBuilder.h"

namespace {

class RemovalFunctionsTest : public ::testing::Test {
 protected:
  RemovalFunctionsTest() {
    image_.addUser("alice", 501, 20).setConsoleUser("alice");
    macplat::resetEffectiveUser();
  }

  testing_support::ImageBuilder image_;
};

TEST_F(RemovalFunctionsTest, RemovesFilesTreesAndLinksThemselves) {
  image_.file("/Library/Application Support/Korvo/a/b/c", "x")
      .file("/Library/Keep/target", "keep")
      .link("/Library/Application Support/Korvo/link", "/Library/Keep");
  EXPECT_TRUE(removeItemAtPath("/Library/Application Support/Korvo/a"));
  // This removes the link itself; the check on /Library/Keep/target below shows that the folder it
  // pointed at survives.
  EXPECT_TRUE(removeItemAtPath("/Library/Application Support/Korvo/link"));
  EXPECT_FALSE(image_.exists("/Library/Application Support/Korvo/a"));
  EXPECT_FALSE(image_.exists("/Library/Application Support/Korvo/link"));
  EXPECT_TRUE(image_.exists("/Library/Keep/target"));
  // A path that does not exist is a failure, not a successful no-op.
  EXPECT_FALSE(removeItemAtPath("/Library/Application Support/Korvo/absent"));
}

TEST_F(RemovalFunctionsTest, LinksOnTheWayAreFollowedOnlyInsideTheRoot) {
  image_.file("/Library/Keep/sub/target", "keep")
      .file("/Applications/Foo/real/sub/target", "x")
      .link("/Applications/Foo/outside", "/Library/Keep")
      .link("/Applications/Foo/inside", "real");
  ::testing::internal::CaptureStderr();
  // The outside link resolves to /Library/Keep, which is beyond the given root, so the call
  // refuses and logs an ERROR line rather than deleting through it.
  EXPECT_FALSE(removeItemAtPath("/Applications/Foo/outside/sub", "/Applications/Foo"));
  // Without a root argument even the inside link is not followed, so this fails too; the same path
  // succeeds below once the root is given.
  EXPECT_FALSE(removeItemAtPath("/Applications/Foo/inside/sub"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ERROR: Not removing /Applications/Foo/outside/sub"), std::string::npos);
  EXPECT_TRUE(image_.exists("/Library/Keep/sub/target"));
  EXPECT_TRUE(image_.exists("/Applications/Foo/real/sub/target"));
  // With the root given, inside/sub resolves to real/sub, which is then removed.
  EXPECT_TRUE(removeItemAtPath("/Applications/Foo/inside/sub", "/Applications/Foo"));
  EXPECT_FALSE(image_.exists("/Applications/Foo/real/sub"));
}

TEST_F(RemovalFunctionsTest, SystemFoldersHomesAndRelativePathsAreRefused) {
  // Each path is refused: a system folder, a home with and without a trailing slash, root's home,
  // a relative path and one that climbs back with a "..". Stderr is captured per path so that each
  // refusal's log lines are discarded.
  for (const char* path : {"/Library", "/Users/alice", "/Users/alice/", "/var/root", "Users/alice", "/Users/../Users"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(removeItemAtPath(path)) << path;
    static_cast<void>(::testing::internal::GetCapturedStderr());
  }
  EXPECT_TRUE(image_.exists("/Users/alice/Library"));
  EXPECT_TRUE(image_.exists("/var/root"));
}

TEST_F(RemovalFunctionsTest, ListingAndTimestamp) {
  image_.file("/Library/Application Support/Korvo/b", "x").file("/Library/Application Support/Korvo/a/x", "x");
  // Only direct children are listed, so a/x is absent, and they come back in name order even
  // though b was made first.
  EXPECT_EQ(directoryContents("/Library/Application Support/Korvo"), (std::vector<std::string>{"a", "b"}));
  // A file is not a directory, so no listing is returned at all.
  EXPECT_FALSE(directoryContents("/Library/Application Support/Korvo/b"));
  image_.setFixedClock("2024-01-31T15:45:00");
  // The stamp is the clock's date and time with the separators dropped: 2024-01-31T15:45:00
  // becomes 20240131T154500.
  EXPECT_EQ(currentTimestampString(), "20240131T154500");
}

}  // namespace
