/*
 * Tests the users table as read from test images: consoleUser(), userByName(), userById() and
 * usersTableConflict(). It also covers the behaviour with no image, where no console user exists
 * but root is still known. Each test builds its own image, so the tables do not leak between
 * tests.
 */
#include "platform/mac/MacUsers.h"

#include <gtest/gtest.h>

#include "platform/mac/tests/ScopedNoImage.h"
#include "testing/ImageBuilder.h"

namespace macplat {
namespace {

using testing_support::ImageBuilder;

TEST(ConsoleUser, NoneAtTheLoginWindow) {
  ImageBuilder image;
  // Alice exists, but nobody is set at the console, so there is no console user.
  image.addUser("alice", 501, 20);
  EXPECT_FALSE(consoleUser());
}

TEST(ConsoleUser, NamedUserWithIds) {
  ImageBuilder image;
  image.addUser("alice", 501, 20).addUser("bob", 502, 20).setConsoleUser("bob");
  const std::optional<ConsoleUser> user = consoleUser();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->name, "bob");
  EXPECT_EQ(user->uid, 502u);
  EXPECT_EQ(user->gid, 20u);
  // The home comes from the user addUser made, below /Users.
  EXPECT_EQ(user->home, "/Users/bob");
}

TEST(ConsoleUser, NoneWithoutImage) {
  macplat_test::ScopedNoImage noImage;
  EXPECT_FALSE(consoleUser());
}

TEST(Users, LookupByIdAndName) {
  ImageBuilder image;
  image.addUser("alice", 501, 20);
  // Carol is given a uid and gid but no home key, so her home is expected to be absent.
  image.setConfig("user carol", "uid", "503").setConfig("user carol", "gid", "80");

  struct Case {
    std::string name;
    uid_t uid;
    gid_t gid;
    std::optional<std::string> home;
  };
  const Case cases[] = {
      {"root", 0, 0, "/var/root"},
      {"alice", 501, 20, "/Users/alice"},
      {"carol", 503, 80, std::nullopt},
  };
  // Each row is looked up both by name and by uid, and each lookup must give the other's key.
  for (const Case& expected : cases) {
    SCOPED_TRACE(expected.name);
    const std::optional<UserInfo> byName = userByName(expected.name);
    const std::optional<UserInfo> byId = userById(expected.uid);
    ASSERT_TRUE(byName);
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId->name, expected.name);
    EXPECT_EQ(byName->uid, expected.uid);
    EXPECT_EQ(byName->gid, expected.gid);
    EXPECT_EQ(byName->home, expected.home);
  }
  EXPECT_FALSE(userByName("mallory"));
  EXPECT_FALSE(userById(777));
}

// A look-up by name and one by uid must find one entry: a second entry with a uid or a name
// that the directory takes for the same makes the table ambiguous.
TEST(Users, ATableThatDoesNotTellItsUsersApartIsNamed) {
  struct Case {
    const char* name;
    const char* second;  // the second user's section name
    const char* uid;
    std::optional<std::string> conflict;
  };
  const Case cases[] = {
      {"Distinct", "bob", "502", std::nullopt},
      {"SameUid", "mallory", "501", "uid 501 has two entries, alice and mallory"},
      {"RootsUid", "toor", "0", "uid 0 has two entries, root and toor"},
      {"NameInOtherCase", "Alice", "502", "the names alice and Alice are one name without regard to case"},
      {"NameWithKelvinSign", "\xE2\x84\xAA" "ate", "502",
       "the names kate and \xE2\x84\xAA" "ate are one name without regard to case"},
      {"NameWithASoftHyphen", "ali\xC2\xAD" "ce", "502",
       "the names alice and ali\xC2\xAD" "ce are one name without regard to case"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder image;
    // Kate is added so that a second name can clash with hers.
    image.addUser("alice", 501, 20).addUser("kate", 503, 20);
    // The second user gets the case's section name and uid; the conflict text names the first
    // entry first.
    image.setConfig(std::string("user ") + c.second, "uid", c.uid).setConfig(std::string("user ") + c.second, "gid", "20");
    EXPECT_EQ(usersTableConflict(), c.conflict);
  }
}

TEST(Users, RootIsKnownWithoutImage) {
  macplat_test::ScopedNoImage noImage;
  // Without an image, root is still known, with home /var/root.
  const std::optional<UserInfo> root = userById(0);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "root");
  EXPECT_EQ(root->home, "/var/root");
}

}  // namespace
}  // namespace macplat
