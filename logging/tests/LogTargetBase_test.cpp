/*
 * Tests how LogTargetDefault picks its level from marker files in the console user's log folder,
 * and how setLogFile chooses, creates or refuses the log file. A failed choice leaves the target
 * disabled, and the core then refuses to register it until a later successful choice enables it
 * again. Each test runs on the simulated image from LoggingImageTest, where effective-user
 * switches can be made to fail.
 */
#include "logging/LogTargetBase.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "logging/LogTargetDefault.h"
#include "logging/LoggingCore.h"
#include "logging/tests/LoggingTestImage.h"

namespace vesk_test {
namespace {

using vesk::LogTargetDefault;

class LogTargetBaseTest : public LoggingImageTest {};

// Marker files to create in the log folder, the level passed to setLogLevel, and the level
// getLogLevel must then report.
struct MarkerCase {
  const char* name;
  std::vector<const char*> markers;
  vesk::Log_Level requested;
  vesk::Log_Level expected;
};

TEST_F(LogTargetBaseTest, MarkerPrecedence) {
  // The table shows that a marker only ever makes the level more verbose, never less. A marker
  // named after the log file is looked up first; when found, it ends the search, so a later "wek."
  // marker is not consulted. A marker for another file's name has no effect.
  const MarkerCase cases[] = {
      {"no marker", {}, vesk::INFO, vesk::INFO},
      {"only wek.trace", {"wek.trace"}, vesk::ERROR, vesk::TRACE},
      {"only wek.trace, NONE requested", {"wek.trace"}, vesk::NONE, vesk::TRACE},
      {"specific debug found before wek.trace", {"hostFileClean.debug", "wek.trace"}, vesk::INFO, vesk::DEBUG},
      {"specific trace", {"hostFileClean.trace", "hostFileClean.debug"}, vesk::INFO, vesk::TRACE},
      {"only wek.debug, TRACE requested", {"wek.debug"}, vesk::TRACE, vesk::TRACE},
      {"only wek.debug, WARN requested", {"wek.debug"}, vesk::WARN, vesk::DEBUG},
      {"specific debug, TRACE requested, ends the search", {"hostFileClean.debug", "wek.trace"}, vesk::TRACE, vesk::TRACE},
      {"markers of another log do not count", {"other.trace"}, vesk::INFO, vesk::INFO},
  };
  for (const MarkerCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Markers are created before the target is built and removed after each case, so no case sees
    // another's files.
    for (const char* marker : test.markers) image_.file(logPath(marker), "");
    LogTargetDefault target("markers");
    // The file name chosen here supplies the base name that the specific markers must carry.
    ASSERT_TRUE(target.setLogFile("hostFileClean.log", nullptr));
    target.setLogLevel(test.requested);
    EXPECT_EQ(target.getLogLevel(), test.expected);
    for (const char* marker : test.markers) ASSERT_EQ(machine::unlink(logPath(marker)), 0);
  }
}

// An entry with a marker's name that is a folder is skipped.
TEST_F(LogTargetBaseTest, MarkerThatIsAFolderIsIgnored) {
  image_.folder(logPath("wek.trace"));
  LogTargetDefault target("markers");
  target.setLogLevel(vesk::INFO);
  EXPECT_EQ(target.getLogLevel(), vesk::INFO);
}

// A new target already carries the default file name, so a marker under that name applies without
// setLogFile.
TEST_F(LogTargetBaseTest, MarkersApplyFromConstructionUnderTheDefaultName) {
  image_.file(logPath("VESK.debug"), "");
  LogTargetDefault target("markers");
  EXPECT_EQ(target.getLogLevel(), vesk::DEBUG);
}

// A "wek.trace" in the folder passed to setLogFile does not count, since markers are read only
// from the user's log folder.
TEST_F(LogTargetBaseTest, MarkersAreLookedUpInTheUsersLogFolderOnly) {
  image_.folder("/Library/Logs/Korvo").file("/Library/Logs/Korvo/wek.trace", "");
  LogTargetDefault target("markers");
  ASSERT_TRUE(target.setLogFile("x.log", "/Library/Logs/Korvo"));
  target.setLogLevel(vesk::INFO);
  EXPECT_EQ(target.getLogLevel(), vesk::INFO);
}

// The refused switch leaves no user log folder to search, so the requested WARN stands.
TEST_F(LogTargetBaseTest, WithoutALogFolderTheRequestedLevelStays) {
  image_.file(logPath("wek.trace"), "");
  macplat::failSeteuidTo(kAliceUid);
  LogTargetDefault target("markers");
  target.setLogLevel(vesk::WARN);
  EXPECT_EQ(target.getLogLevel(), vesk::WARN);
}

// The removed log folder is recreated, and the file starts empty with permission bits 0666.
TEST_F(LogTargetBaseTest, EmptyNameAndFolderMakeTheDefaultLogInTheUsersLogFolder) {
  ASSERT_TRUE(machine::removeTree(kLogFolder));
  LogTargetDefault target("file");
  ASSERT_TRUE(target.setLogFile("", nullptr));
  EXPECT_EQ(target.getFullPath(), logPath("VESK.log"));
  EXPECT_EQ(target.getFileName(), "VESK.log");
  EXPECT_EQ(read(logPath("VESK.log")), "");
  struct stat created;
  ASSERT_EQ(machine::stat(logPath("VESK.log"), &created), 0);
  EXPECT_EQ(created.st_mode & 0777, 0666u);
}

TEST_F(LogTargetBaseTest, GivenFolderIsUsedAsItIs) {
  image_.folder("/Library/Logs/Korvo");
  LogTargetDefault target("file");
  ASSERT_TRUE(target.setLogFile("x.log", "/Library/Logs/Korvo"));
  EXPECT_EQ(target.getFullPath(), "/Library/Logs/Korvo/x.log");
  EXPECT_TRUE(image_.exists("/Library/Logs/Korvo/x.log"));
}

// A name with a folder part and a folder that does not exist both fail; the missing folder is not
// created. Only the final good choice re-enables the target so that it can register.
TEST_F(LogTargetBaseTest, BadChoicesDisableTheTargetUntilAGoodOne) {
  LogTargetDefault target("file");
  EXPECT_FALSE(target.setLogFile("Logs/x.log", nullptr));
  EXPECT_FALSE(target.isEnabled());
  EXPECT_FALSE(vesk::LoggingCore::getInstance()->registerTarget(&target));

  EXPECT_FALSE(target.setLogFile("x.log", "/Library/Logs/Missing"));
  EXPECT_FALSE(target.isEnabled());
  EXPECT_FALSE(image_.exists("/Library/Logs/Missing"));

  ASSERT_TRUE(target.setLogFile("x.log", nullptr));
  EXPECT_TRUE(target.isEnabled());
  cleanUpLockOf(logPath("x.log"));
  EXPECT_TRUE(vesk::LoggingCore::getInstance()->registerTarget(&target));
  EXPECT_TRUE(vesk::LoggingCore::getInstance()->unregisterTarget(&target));
}

// Without a user log folder the full path stays empty, and no file appears at the root in its
// place.
TEST_F(LogTargetBaseTest, NoLogFolderDisablesInsteadOfARelativePath) {
  macplat::failSeteuidTo(kAliceUid);
  LogTargetDefault target("file");
  EXPECT_FALSE(target.setLogFile("hostFileClean.log", nullptr));
  EXPECT_FALSE(target.isEnabled());
  EXPECT_EQ(target.getFullPath(), "");
  EXPECT_FALSE(image_.exists("/hostFileClean.log"));
  EXPECT_FALSE(vesk::LoggingCore::getInstance()->registerTarget(&target));
}

// Removing the blocking folder is not enough: the target stays disabled, registration is still
// refused, and no file is made.
TEST_F(LogTargetBaseTest, LogPathThatIsAFolderCannotBeOpened) {
  image_.folder(logPath("x.log"));
  LogTargetDefault target("file");
  EXPECT_FALSE(target.setLogFile("x.log", nullptr));
  EXPECT_FALSE(target.isEnabled());
  // The path would open now, but only a later successful choice enables the target again.
  ASSERT_EQ(machine::rmdir(logPath("x.log")), 0);
  cleanUpLockOf(logPath("x.log"));
  EXPECT_FALSE(vesk::LoggingCore::getInstance()->registerTarget(&target));
  EXPECT_FALSE(image_.exists(logPath("x.log")));
}

// setDefaultValues brings back the default file name, an empty path, INFO and enabled, but keeps
// the identifier.
TEST_F(LogTargetBaseTest, DefaultValuesComeBack) {
  image_.folder("/Library/Logs/Korvo");
  LogTargetDefault target("file");
  ASSERT_TRUE(target.setLogFile("x.log", "/Library/Logs/Korvo"));
  target.setLogLevel(vesk::ERROR);
  target.setDefaultValues();
  EXPECT_EQ(target.getFileName(), "VESK.log");
  EXPECT_EQ(target.getFullPath(), "");
  EXPECT_EQ(target.getLogLevel(), vesk::INFO);
  EXPECT_TRUE(target.isEnabled());
  EXPECT_STREQ(target.getIdentifier(), "file");
}

}  // namespace
}  // namespace vesk_test
