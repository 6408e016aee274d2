/*
 * Tests consoleUserVerdict() against test images built by ImageBuilder. The table test starts each
 * case from the same image: alice (uid 501, gid 20) at the console. A per-case setUp function then
 * changes that image, and the test compares every field of the verdict plus mayWorkInFolders().
 * The second test shows the verdict is cached per machine configuration. The same reference comes
 * back until machine::reloadMachineConfig(), and a verdict already handed out keeps its values
 * afterwards.
 */
#include "platform/mac/ConsoleUserVerdict.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/image/MachineConfig.h"
#include "testing/ImageBuilder.h"

namespace macplat {
namespace {

using testing_support::ImageBuilder;

TEST(ConsoleUserVerdict, WhoIsAtTheConsoleAndWhetherTheRunMayWorkInTheirFolders) {
  struct Case {
    const char* name;
    void (*setUp)(ImageBuilder&);
    std::optional<std::string> user;
    bool conflict;
    HomeRefusal refusal;
    bool mayWork;
    // Defaults to None, so a case that leaves it out also expects rootsOtherHome to be absent (see
    // the last check in the loop).
    HomeRefusal rootsOtherHomeRefusal = HomeRefusal::None;
  };
  const Case cases[] = {
      {"LoginWindow", [](ImageBuilder& image) { image.setConsoleUser(std::nullopt); }, std::nullopt, false,
       HomeRefusal::None, false},
      // With nobody at the console the run works in root's folders: a home the table gives root
      // elsewhere is judged as a user's.
      {"LoginWindowWithRootsHomeInASystemFolder",
       [](ImageBuilder& image) {
         // The folder is made so the home exists; the expected BelowSystemFolder refusal then
         // comes from where the home lies, not from its absence.
         image.setConsoleUser(std::nullopt).folder("/private/etc/x");
         image.setConfig("user root", "uid", "0").setConfig("user root", "gid", "0");
         image.setConfig("user root", "home", "/private/etc/x");
       },
       std::nullopt, false, HomeRefusal::None, false, HomeRefusal::BelowSystemFolder},
      {"LoginWindowWithRootsOwnHomeSpelledLong",
       [](ImageBuilder& image) {
         image.setConsoleUser(std::nullopt);
         image.setConfig("user root", "uid", "0").setConfig("user root", "gid", "0");
         // The expected None for rootsOtherHomeRefusal shows that this longer spelling, with its
         // trailing slash, is taken as root's own home and not a home elsewhere.
         image.setConfig("user root", "home", "/private/var/root/");
       },
       std::nullopt, false, HomeRefusal::None, false},
      {"OwnHome", [](ImageBuilder&) {}, "alice", false, HomeRefusal::None, true},
      {"MissingHome", [](ImageBuilder& image) { std::filesystem::remove_all(image.host("/Users/alice")); }, "alice",
       false, HomeRefusal::NotAFolder, false},
      {"HomeInASystemFolder", [](ImageBuilder& image) { image.setConfig("user alice", "home", "/private/etc/alice"); },
       "alice", false, HomeRefusal::BelowSystemFolder, false},
      {"NoHome",
       [](ImageBuilder& image) {
         // Carol has a uid and gid but no home key, so she is found and nothing is refused, yet
         // mayWork is false.
         image.setConfig("user carol", "uid", "503").setConfig("user carol", "gid", "20").setConsoleUser("carol");
       },
       "carol", false, HomeRefusal::None, false},
      {"UsersTableInConflict",
       [](ImageBuilder& image) {
         // Mallory takes alice's uid 501, so the table is in conflict; alice is still named, but
         // work in folders is refused.
         image.setConfig("user mallory", "uid", "501").setConfig("user mallory", "gid", "20");
       },
       "alice", true, HomeRefusal::None, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh image per case, so each case is judged on its own machine configuration.
    ImageBuilder image;
    image.addUser("alice", 501, 20).setConsoleUser("alice");
    c.setUp(image);
    const ConsoleUserVerdict& verdict = consoleUserVerdict();
    // Only the name is compared; an absent user maps to nullopt on both sides.
    EXPECT_EQ(verdict.user ? std::optional<std::string>(verdict.user->name) : std::nullopt, c.user);
    EXPECT_EQ(verdict.usersTableConflict.has_value(), c.conflict);
    EXPECT_EQ(verdict.homeRefusal, c.refusal);
    EXPECT_EQ(verdict.mayWorkInFolders(), c.mayWork);
    EXPECT_EQ(verdict.rootsOtherHomeRefusal, c.rootsOtherHomeRefusal);
    // In every case, root's other home is reported exactly when a refusal is given for it.
    EXPECT_EQ(verdict.rootsOtherHome.has_value(), c.rootsOtherHomeRefusal != HomeRefusal::None);
  }
}

// One run, one verdict: what changes on the disk after the judgement does not change it; only
// another machine configuration is judged again.
TEST(ConsoleUserVerdict, JudgedOncePerMachineConfiguration) {
  ImageBuilder image;
  image.addUser("alice", 501, 20).setConsoleUser("alice");
  // The home is gone before the first judgement, so the first verdict is NotAFolder.
  std::filesystem::remove_all(image.host("/Users/alice"));
  const ConsoleUserVerdict& first = consoleUserVerdict();
  EXPECT_EQ(first.homeRefusal, HomeRefusal::NotAFolder);

  // Recreating the home as 501:20 changes the disk only; the next two checks show the cached
  // verdict is unaffected.
  image.folder("/Users/alice").owner("/Users/alice", 501, 20);
  EXPECT_EQ(&consoleUserVerdict(), &first);
  EXPECT_EQ(consoleUserVerdict().homeRefusal, HomeRefusal::NotAFolder);

  // Reloading the configuration forces a new judgement, which now sees the restored home.
  machine::reloadMachineConfig();
  EXPECT_EQ(consoleUserVerdict().homeRefusal, HomeRefusal::None);
  EXPECT_EQ(first.homeRefusal, HomeRefusal::NotAFolder) << "a verdict handed out never changes";
}

}  // namespace
}  // namespace macplat
