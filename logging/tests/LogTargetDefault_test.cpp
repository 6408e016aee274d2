/*
 * Checks LogTargetDefault, which writes each record as one line of ten " | "-separated fields to a
 * file in the user's log folder, reached through LoggingCore registration and Logger calls. Each
 * test runs on the LoggingImageTest machine image, whose clock the expected strings place at
 * 2026-12-14 10:00:00. Most tests build their target with registered(), which sets the file, then
 * the level, clears the path's lock and registers, in that order. The cases cover record layout,
 * level names, message cutting and the token guard; locking across threads and processes; refusal
 * of links and pipes; size-driven segmenting and the pruning of old copies; and renaming and
 * re-pathing. Lock state is read back by opening a second BinaryLock on the same path with
 * kLockProjectId and checking its reference count or whether it can be taken.
 */
#include "logging/LogTargetDefault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <map>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "logging/BinaryLock.h"
#include "logging/LogFiles.h"
#include "logging/LogTime.h"
#include "logging/Logger.h"
#include "logging/LoggingCore.h"
#include "logging/tests/LoggingTestImage.h"
#include "platform/image/Faults.h"
#include "platform/image/MachineConfig.h"
#include "platform/image/MachineImage.h"
#include "testing/ChildProcess.h"

namespace vesk_test {
namespace {

using vesk::LogTargetDefault;
using vesk::LoggingCore;

// Exposes the time of the last record, which formatLog() moves.
class InspectableTarget : public LogTargetDefault {
 public:
  using LogTargetDefault::LogTargetDefault;
  // lastRecord_ holds whole seconds: a record stamped 1700000000123 ms leaves 1700000000.
  std::int64_t lastRecord() const { return lastRecord_; }
};

// The helpers work on machine paths inside the image: logPath(), read(), lines(), fields() and
// cleanUpLockOf() come from the base fixture.
class LogTargetDefaultTest : public LoggingImageTest {
 protected:
  // A target for "<log folder>/<name>", registered under `identifier` at `level`.
  std::unique_ptr<InspectableTarget> registered(const char* name, const char* identifier = "T",
                                                vesk::Log_Level level = vesk::INFO) {
    // A Logger built with the same identifier is routed to this target.
    auto target = std::make_unique<InspectableTarget>(identifier);
    // The name is resolved inside the log folder; a false result here still lets the test go on,
    // and registration below then fails for a file that did not open.
    EXPECT_TRUE(target->setLogFile(name, nullptr));
    target->setLogLevel(level);
    // Runs before registration, so reference counts taken later start from this target's own hold:
    // this target plus one observer gives 2.
    cleanUpLockOf(logPath(name));
    // Registration also makes the first size check, so a log already past its threshold is
    // segmented here. The caller must unregister before reusing the file name.
    EXPECT_TRUE(LoggingCore::getInstance()->registerTarget(target.get()));
    return target;
  }

  // Grows (or shrinks) a file to `size` bytes without writing them.
  void resize(const std::string& machinePath, long long size) {
    // O_CREAT lets this make a missing log; ftruncate then grows it with zero bytes, so a
    // threshold is reached without writing kSegmentSize bytes of text.
    const int fd = machine::open(machinePath, O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }

  long long sizeOf(const std::string& machinePath) {
    struct stat info;
    // lstat reports a link's own size rather than its destination's; -1 means the entry is
    // missing.
    return machine::lstat(machinePath, &info) == 0 ? info.st_size : -1;
  }

  bool exists(const std::string& machinePath) { return image_.exists(machinePath); }
};

TEST_F(LogTargetDefaultTest, RecordLayout) {
  auto target = registered("x.log");
  // The first argument picks the registered target; the next four become fields 2 to 5.
  vesk::Logger logger("T", "S1", "Dom", "Sub", "Comp");
  // The two strings after the level become fields 6 and 7, and the printf-style format is expanded
  // into field 9.
  logger.log(vesk::ERROR, "Err", "Cat", "value %d of %s", 7, "seven");
  const std::vector<std::string> written = lines(read(logPath("x.log")));
  ASSERT_EQ(written.size(), 1u);
  const std::vector<std::string> parts = fields(written[0]);
  ASSERT_EQ(parts.size(), 10u);
  // With no stamp given, the time field is the fixed clock, to the millisecond.
  EXPECT_EQ(parts[0], "12/14/26 10:00:00:000");
  EXPECT_EQ(parts[1], "[ERROR]");
  EXPECT_EQ(parts[2], "S1");
  EXPECT_EQ(parts[3], "Dom");
  EXPECT_EQ(parts[4], "Sub");
  EXPECT_EQ(parts[5], "Comp");
  EXPECT_EQ(parts[6], "Err");
  EXPECT_EQ(parts[7], "Cat");
  // Field 8 is the kernel id of the thread that logged.
  EXPECT_EQ(parts[8], std::to_string(::gettid()));
  EXPECT_EQ(parts[9], "value 7 of seven");
  EXPECT_EQ(read(logPath("x.log")).back(), '\n');
}

TEST_F(LogTargetDefaultTest, NullFieldsAreEmptyAndNothingIsEscaped) {
  auto target = registered("x.log");
  // Every null string field becomes an empty field. The message is written unescaped, so its " | "
  // and newline reach the file as they are; the whole text is compared for that reason, since
  // splitting it into lines or fields would break it.
  target->writeLog(vesk::INFO, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   "a | b\nc", nullptr, 1700000000123ULL);
  EXPECT_EQ(read(logPath("x.log")),
            "11/14/23 22:13:20:123 | [INFO] |  |  |  |  |  |  | " + std::to_string(::gettid()) +
                " | a | b\nc\n");
  EXPECT_EQ(target->lastRecord(), 1700000000);
}

TEST_F(LogTargetDefaultTest, TimeFieldOfAStampAndOfNow) {
  // The stamp is in milliseconds; 0 stands for the current time, here the fixed clock.
  EXPECT_EQ(LogTargetDefault::getTimeStr(1700000000123ULL), "11/14/23 22:13:20:123");
  EXPECT_EQ(LogTargetDefault::getTimeStr(0), "12/14/26 10:00:00:000");
}

TEST_F(LogTargetDefaultTest, LevelNames) {
  // Only the exact multiples of ten from 10 to 70 have names; every other value, between them or
  // outside them, reads "ALL".
  const std::pair<int, const char*> names[] = {
      {10, "TRACE"}, {20, "DEBUG"}, {30, "INFO"}, {40, "WARN"}, {50, "ERROR"},
      {60, "FATAL"}, {70, "NONE"},  {35, "ALL"},  {0, "ALL"},   {99, "ALL"}};
  for (const auto& [level, name] : names) {
    EXPECT_STREQ(LogTargetDefault::getLogLevelString(static_cast<vesk::Log_Level>(level)), name);
  }
}

TEST_F(LogTargetDefaultTest, LevelOutsideTheTableIsWrittenAsAll) {
  auto target = registered("x.log");
  // The target runs at INFO (30): 35 passes the level filter and is written as [ALL].
  vesk::Logger("T").log(static_cast<vesk::Log_Level>(35), nullptr, nullptr, "m");
  // 25 is below INFO and is dropped, which leaves exactly one line.
  vesk::Logger("T").log(static_cast<vesk::Log_Level>(25), nullptr, nullptr, "below");
  const std::vector<std::string> written = lines(read(logPath("x.log")));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(fields(written[0])[1], "[ALL]");
}

TEST_F(LogTargetDefaultTest, LongMessagesAreCut) {
  auto target = registered("x.log");
  const std::string message(5000, 'm');
  vesk::Logger("T").info("%s", message.c_str());
  const std::vector<std::string> written = lines(read(logPath("x.log")));
  ASSERT_EQ(written.size(), 1u);
  // Of the 5000 characters, exactly 4094 reach the message field.
  EXPECT_EQ(fields(written[0])[9], std::string(4094, 'm'));
}

struct TokenCase {
  const char* message;
  vesk::Log_Level sent;
  // The bracketed level the written record should carry.
  const char* level;    // nullptr: nothing written
  const char* written;
};

TEST_F(LogTargetDefaultTest, TokenGuard) {
  // A word that starts with "eyJ" followed by ".eyJ" makes the record a WARN carrying a fixed
  // text, whatever level it was sent at. "x.eyJabc" and a lone "eyJ" pass unchanged. A DEBUG
  // record never reaches the guard, because the level filter drops it first.
  const TokenCase cases[] = {
      {"a eyJx.eyJy", vesk::INFO, "[WARN]", "Found access/device token. Log skipped."},
      {"bearer eyJhbGciOi.eyJzdWIi.sig", vesk::ERROR, "[WARN]", "Found access/device token. Log skipped."},
      {"x.eyJabc", vesk::INFO, "[INFO]", "x.eyJabc"},
      {"only eyJ here", vesk::INFO, "[INFO]", "only eyJ here"},
      {"a eyJx.eyJy", vesk::DEBUG, nullptr, nullptr},
  };
  for (const TokenCase& test : cases) {
    SCOPED_TRACE(test.message);
    // Each case gets a fresh target, and the file is unlinked at the end, so every case reads only
    // its own line.
    auto target = registered("token.log");
    vesk::Logger("T").log(test.sent, nullptr, nullptr, "%s", test.message);
    const std::vector<std::string> written = lines(read(logPath("token.log")));
    if (test.level == nullptr) {
      EXPECT_TRUE(written.empty());
    } else {
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(fields(written[0])[1], test.level);
      EXPECT_EQ(fields(written[0])[9], test.written);
    }
    EXPECT_TRUE(LoggingCore::getInstance()->unregisterTarget(target.get()));
    ASSERT_EQ(machine::unlink(logPath("token.log")), 0);
  }
}

TEST_F(LogTargetDefaultTest, TwoTargetsUnderOneIdentifierBothWriteTheFormattedText) {
  auto first = registered("first.log", "pair");
  auto second = registered("second.log", "pair");
  // Two targets under one identifier each receive the record. The "|" characters inside the
  // message stay within field 9, because fields are separated by " | ".
  vesk::Logger("pair").info("%s|%d|%s", "alpha", 42, "omega");
  for (const char* name : {"first.log", "second.log"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> written = lines(read(logPath(name)));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(fields(written[0])[9], "alpha|42|omega");
  }
}

TEST_F(LogTargetDefaultTest, ThreadIdColumnIsOffOnOldSystems) {
  // With this system version set, field 8 is left empty instead of holding the thread id.
  image_.setConfig("machine", "os_version", "10.5.8");
  machine::reloadMachineConfig();
  auto target = registered("x.log");
  vesk::Logger("T").info("m");
  const std::vector<std::string> written = lines(read(logPath("x.log")));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(fields(written[0])[8], "");
}

TEST_F(LogTargetDefaultTest, UnregisteredOrDestroyedTargetWritesNothing) {
  auto target = registered("x.log");
  EXPECT_TRUE(LoggingCore::getInstance()->unregisterTarget(target.get()));
  // An unregistered target still reports success from writeLog but writes nothing.
  EXPECT_TRUE(target->writeLog(vesk::ERROR, "", "", "", "", "", "", "dropped", nullptr, 0));
  vesk::Logger("T").error("E", "dropped");
  EXPECT_EQ(read(logPath("x.log")), "");

  EXPECT_TRUE(LoggingCore::getInstance()->registerTarget(target.get()));
  // Destroying a target that is still registered leaves later Logger calls with nothing written.
  target.reset();
  vesk::Logger("T").error("E", "after destruction");
  EXPECT_EQ(read(logPath("x.log")), "");
}

TEST_F(LogTargetDefaultTest, RecordWhoseLockIsHeldElsewhereIsDropped) {
  auto target = registered("x.log");
  vesk::BinaryLock other;
  // Same path and project id give the same lock the target uses; holding it makes the target drop
  // the record instead of writing it.
  ASSERT_TRUE(other.create(logPath("x.log"), LogTargetDefault::kLockProjectId));
  ASSERT_TRUE(other.wait());
  vesk::Logger("T").info("dropped");
  ASSERT_TRUE(other.release());
  vesk::Logger("T").info("written");
  const std::vector<std::string> written = lines(read(logPath("x.log")));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(fields(written[0])[9], "written");
}

TEST_F(LogTargetDefaultTest, TwoProcessesShareOneLockAndNeverInterleaveRecords) {
  constexpr int kRecords = 500;
  const std::string payload(3000, 'p');
  // registeredPipe lets the child report that it has registered. goPipe releases the child:
  // closing the write end makes the child's read return 0.
  int registeredPipe[2];
  int goPipe[2];
  ASSERT_EQ(::pipe(registeredPipe), 0);
  ASSERT_EQ(::pipe(goPipe), 0);
  auto writeRecords = [&](const char* who) {
    for (int record = 0; record < kRecords; ++record) {
      vesk::Logger("T").info("%s %d %s", who, record, payload.c_str());
    }
  };
  // The parent's thread id is known before the fork; the child's records must carry its own.
  const std::string parentThread = LogTargetDefault("unregistered").getCurrentThreadID();
  ASSERT_EQ(parentThread, std::to_string(::gettid()));
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(registeredPipe[0]);
    ::close(goPipe[1]);
    // Status 1 means setup failed, 2 means the ready byte was not sent, 3 means the go pipe
    // delivered data instead of end-of-file.
    int status = 0;
    {
      // The inner scope destroys the target before _exit, which skips atexit handlers and the
      // stdio buffers copied from the parent.
      LogTargetDefault target("T");
      if (!target.setLogFile("shared.log", nullptr) ||
          !LoggingCore::getInstance()->registerTarget(&target)) {
        status = 1;
      }
      char byte = 'r';
      if (::write(registeredPipe[1], &byte, 1) != 1) status = 2;
      if (::read(goPipe[0], &byte, 1) != 0) status = 3;
      if (status == 0) writeRecords("child");
      LoggingCore::getInstance()->unregisterTarget(&target);
    }
    ::_exit(status);
  }
  ::close(registeredPipe[1]);
  ::close(goPipe[0]);
  // The parent registers only after the fork, so each process has its own target on the same file
  // and lock.
  auto target = registered("shared.log");
  char byte;
  // Blocks until the child has registered, so the count below sees both targets.
  ASSERT_EQ(::read(registeredPipe[0], &byte, 1), 1);
  ::close(registeredPipe[0]);
  {
    vesk::BinaryLock observer;
    ASSERT_TRUE(observer.create(logPath("shared.log"), LogTargetDefault::kLockProjectId));
    // 3 holders: the child's target, the parent's target and this observer.
    EXPECT_EQ(observer.getReferenceCount(), 3);
  }
  ::close(goPipe[1]);
  writeRecords("parent");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::vector<std::string> written = lines(read(logPath("shared.log")));
  // 500 records from each process, none of them lost.
  EXPECT_EQ(written.size(), 2u * kRecords);
  int fromChild = 0;
  for (const std::string& line : written) {
    const std::vector<std::string> parts = fields(line);
    ASSERT_EQ(parts.size(), 10u);
    const std::string& message = parts[9];
    ASSERT_TRUE(message.starts_with("child ") || message.starts_with("parent ")) << message.substr(0, 40);
    // Each 3000-character payload must end its own line whole; an interleaved write would cut it
    // or split the fields.
    ASSERT_EQ(message.substr(message.size() - payload.size()), payload);
    const bool ofChild = message.starts_with("child ");
    // A forked process's only thread has a thread id equal to its process id.
    EXPECT_EQ(parts[8], ofChild ? std::to_string(child) : parentThread);
    if (ofChild) ++fromChild;
  }
  EXPECT_EQ(fromChild, kRecords);
}

TEST_F(LogTargetDefaultTest, TwoThreadsThroughOneTargetWriteEveryRecordAndLeaveTheLockFree) {
  constexpr int kRecords = 5000;
  auto target = registered("threads.log");
  const std::string host = image_.host(logPath("threads.log"));
  // Stats the host file directly, apart from the logging path, so a record that did not grow the
  // file counts as dropped.
  auto sizeNow = [&host] {
    struct stat info;
    return ::stat(host.c_str(), &info) == 0 ? info.st_size : -1;
  };
  // A dropped record costs a full wait for the lock; a thread stops at its first one so that
  // a lock left taken fails the test in seconds instead of hours.
  std::atomic<int> dropped{0};
  auto writeRecords = [&](const char* who) {
    vesk::Logger logger("T");
    // Checking dropped in the loop condition stops both threads after the first drop in either
    // one.
    for (int record = 0; record < kRecords && dropped == 0; ++record) {
      const off_t before = sizeNow();
      logger.info("%s %d", who, record);
      if (sizeNow() <= before) ++dropped;
    }
  };
  std::thread first(writeRecords, "first");
  std::thread second(writeRecords, "second");
  first.join();
  second.join();
  EXPECT_EQ(dropped, 0);

  std::map<std::string, int> next{{"first", 0}, {"second", 0}};
  for (const std::string& line : lines(read(logPath("threads.log")))) {
    const std::vector<std::string> parts = fields(line);
    ASSERT_EQ(parts.size(), 10u) << line;
    const std::string& message = parts[9];
    // Each message starts with the writer's name, e.g. "first 17" gives "first".
    const std::string who = message.substr(0, message.find(' '));
    ASSERT_TRUE(next.count(who)) << message;
    // Within one writer the records must appear in order with none missing.
    EXPECT_EQ(message, who + " " + std::to_string(next[who]));
    ++next[who];
  }
  EXPECT_EQ(next["first"], kRecords);
  EXPECT_EQ(next["second"], kRecords);

  vesk::BinaryLock observer;
  ASSERT_TRUE(observer.create(logPath("threads.log"), LogTargetDefault::kLockProjectId));
  // signal succeeds only on a free lock, as the one-holder check further down shows, so success
  // here means neither thread left it taken.
  EXPECT_TRUE(observer.signal());
  EXPECT_TRUE(observer.release());
}

// --- links planted in the user's log folder -----------------------------------------------

TEST_F(LogTargetDefaultTest, LogThatIsALinkIsNotFollowed) {
  image_.folder("/private/var/secret").file("/private/var/secret/passwd", "root:x:0:0\n");
  // The log name is a symbolic link to a file outside the log folder.
  image_.link(logPath("x.log"), "/private/var/secret/passwd");
  LogTargetDefault target("T");
  EXPECT_FALSE(target.setLogFile("x.log", nullptr));
  // Registration refuses a target whose file did not open.
  EXPECT_FALSE(LoggingCore::getInstance()->registerTarget(&target));
  EXPECT_EQ(read("/private/var/secret/passwd"), "root:x:0:0\n");
  struct stat secret;
  ASSERT_EQ(machine::stat("/private/var/secret/passwd", &secret), 0);
  // The destination keeps its content and its mode, so neither a write nor a mode change went
  // through the link.
  EXPECT_EQ(secret.st_mode & 0777, 0644u);
}

TEST_F(LogTargetDefaultTest, DanglingLinkAtTheLogDoesNotCreateItsTarget) {
  image_.folder("/Library/LaunchDaemons");
  // A dangling link: following it would create the file at its destination.
  image_.link(logPath("x.log"), "/Library/LaunchDaemons/evil.plist");
  LogTargetDefault target("T");
  EXPECT_FALSE(target.setLogFile("x.log", nullptr));
  EXPECT_FALSE(exists("/Library/LaunchDaemons/evil.plist"));
}

TEST_F(LogTargetDefaultTest, HardLinkedLogIsRefused) {
  image_.folder("/private/var/secret").file("/private/var/secret/passwd", "root:x:0:0\n");
  // A hard link gives the log a second name for the outside file; setLogFile refuses it, and that
  // file's content stays the same.
  ASSERT_EQ(::link(image_.host("/private/var/secret/passwd").c_str(), image_.host(logPath("x.log")).c_str()), 0);
  LogTargetDefault target("T");
  EXPECT_FALSE(target.setLogFile("x.log", nullptr));
  EXPECT_EQ(read("/private/var/secret/passwd"), "root:x:0:0\n");
}

TEST_F(LogTargetDefaultTest, LinkedLogFolderIsRefused) {
  image_.folder("/private/var/elsewhere");
  ASSERT_TRUE(machine::removeTree(kLogFolder));
  // The log folder itself is replaced by a link to another folder.
  image_.link(kLogFolder, "/private/var/elsewhere");
  LogTargetDefault target("T");
  EXPECT_FALSE(target.setLogFile("x.log", nullptr));
  EXPECT_FALSE(exists("/private/var/elsewhere/x.log"));
}

// The run judges the console user's home once. A home in the Shared folder is an entry its
// user may rename: a link put in its place afterwards leads none of the target's later copies,
// truncations or removals, made as root, elsewhere.
TEST_F(LogTargetDefaultTest, AHomeSwappedForALinkLaterIsNotFollowed) {
  const std::string home = "/Users/Shared/alice";
  const std::string elsewhere = "/private/var/elsewhere/Library/Logs";
  image_.folder(home + "/Library/Logs").owner(home, kAliceUid, kAliceGid);
  image_.setConfig("user alice", "home", home);
  machine::reloadMachineConfig();
  LogTargetDefault target("T");
  // The home is judged here, at setLogFile, while it is still a real folder.
  ASSERT_TRUE(target.setLogFile("x.log", nullptr));
  cleanUpLockOf(home + "/Library/Logs/x.log");
  ASSERT_TRUE(LoggingCore::getInstance()->registerTarget(&target));

  // The user renames the home away and puts a relative link in its place, pointing at a folder
  // holding a log already at the threshold.
  ASSERT_EQ(::rename(image_.host(home).c_str(), image_.host(home + "-moved").c_str()), 0);
  image_.folder(elsewhere).link(home, "../../private/var/elsewhere");
  resize(elsewhere + "/x.log", LogTargetDefault::kSegmentSize);
  // Segmenting fails rather than going through the link: no copy is made there and that log keeps
  // its size.
  EXPECT_FALSE(target.SegmentLogFile(true));
  EXPECT_FALSE(exists(elsewhere + "/x 2026-12-14 10-00-00.log"));
  EXPECT_EQ(sizeOf(elsewhere + "/x.log"), LogTargetDefault::kSegmentSize);
  EXPECT_TRUE(LoggingCore::getInstance()->unregisterTarget(&target));
}

TEST_F(LogTargetDefaultTest, PipesAtTheLogOrTheCopyNameNeitherStallNorAreWritten) {
  // A pipe opened for writing waits for a reader: root would hang in its first log call.
  ASSERT_EQ(::mkfifo(image_.host(logPath("x.log")).c_str(), 0666), 0);
  image_.file(logPath("y.log"), "content");
  // Each call runs in a child under a time limit of 5; a result of 0 means it was refused without
  // blocking on the pipe.
  EXPECT_EQ(inChild(
                [] {
                  LogTargetDefault target("T");
                  return target.setLogFile("x.log", nullptr) ? 1 : 0;
                },
                5),
            0);
  EXPECT_EQ(inChild(
                [this] {
                  // The copy destination is the pipe; copying onto it is refused too.
                  return vesk::copyContentOfFileToFile(logPath("y.log"), logPath("x.log"), machine::noFollow(kHome))
                             ? 1
                             : 0;
                },
                5),
            0);
}

TEST_F(LogTargetDefaultTest, LinkPlantedAtTheCopyNameIsNotWrittenThrough) {
  auto target = registered("x.log");
  image_.folder("/private/var/secret").file("/private/var/secret/passwd", "root:x:0:0\n");
  // A link waits at the exact name the segment copy will get.
  image_.link(logPath("x 2026-12-14 10-00-00.log"), "/private/var/secret/passwd");
  resize(logPath("x.log"), LogTargetDefault::kSegmentSize);
  // Segmenting still reports success, but the copy does not write through the link.
  EXPECT_TRUE(target->SegmentLogFile(true));
  EXPECT_EQ(read("/private/var/secret/passwd"), "root:x:0:0\n");
  // The copy failed, so the log keeps its content.
  EXPECT_EQ(sizeOf(logPath("x.log")), LogTargetDefault::kSegmentSize);
}

TEST_F(LogTargetDefaultTest, MarkerThatIsAPipeNeitherStallsNorKeepsLogs) {
  // Reading a marker that is a pipe must not block.
  ASSERT_EQ(::mkfifo(image_.host(logPath("wek.trace")).c_str(), 0666), 0);
  image_.file(logPath("x 2026-12-14 09-00-00.log"), "1").file(logPath("x 2026-12-14 09-30-00.log"), "2");
  // The pipe is a level marker too: the target runs at TRACE.
  resize(logPath("x.log"), LogTargetDefault::kTraceSegmentSize);
  // Registration sees the marker, runs at TRACE, finds the log at the TRACE threshold and segments
  // it.
  auto target = registered("x.log");
  EXPECT_EQ(target->getLogLevel(), vesk::TRACE);
  EXPECT_TRUE(exists(logPath("x 2026-12-14 10-00-00.log")));
  // The pipe is not read as the keep marker, so pruning runs: the new copy and the 09-30-00 copy
  // are the two newest and survive.
  EXPECT_FALSE(exists(logPath("x 2026-12-14 09-00-00.log")));
  EXPECT_TRUE(exists(logPath("x 2026-12-14 09-30-00.log")));
}

// --- segmenting -------------------------------------------------------------------------

struct ThresholdCase {
  vesk::Log_Level level;
  long long size;
  bool segmented;
};

TEST_F(LogTargetDefaultTest, SegmentingThresholds) {
  const ThresholdCase cases[] = {
      {vesk::INFO, LogTargetDefault::kSegmentSize - 1, false},
      {vesk::INFO, LogTargetDefault::kSegmentSize, true},
      {vesk::WARN, LogTargetDefault::kSegmentSize, true},
      {vesk::DEBUG, LogTargetDefault::kSegmentSize, false},
      {vesk::DEBUG, LogTargetDefault::kDebugSegmentSize - 1, false},
      {vesk::DEBUG, LogTargetDefault::kDebugSegmentSize, true},
      {vesk::TRACE, LogTargetDefault::kDebugSegmentSize, false},
      {vesk::TRACE, LogTargetDefault::kTraceSegmentSize - 1, false},
      {vesk::TRACE, LogTargetDefault::kTraceSegmentSize, true},
  };
  // The copy name is the log's stem followed by the fixed clock's date and time.
  const std::string copy = logPath("x 2026-12-14 10-00-00.log");
  for (const ThresholdCase& test : cases) {
    SCOPED_TRACE(std::to_string(test.level) + " at " + std::to_string(test.size));
    resize(logPath("x.log"), test.size);
    // Registration makes the first size check.
    auto target = registered("x.log", "T", test.level);
    EXPECT_EQ(exists(copy), test.segmented);
    // After segmenting, the log is empty and the copy holds its full old size.
    EXPECT_EQ(sizeOf(logPath("x.log")), test.segmented ? 0 : test.size);
    if (test.segmented) {
      EXPECT_EQ(sizeOf(copy), test.size);
    }
    vesk::Logger("T").log(test.level, nullptr, nullptr, "after the check");
    const std::string log = read(logPath("x.log"));
    // 16 characters: the 15-character message plus its newline, appended after the check.
    EXPECT_EQ(log.substr(log.size() - 16), "after the check\n");
    EXPECT_TRUE(LoggingCore::getInstance()->unregisterTarget(target.get()));
    EXPECT_TRUE(machine::removeTree(copy)) << machine::lastError();
    ASSERT_EQ(machine::unlink(logPath("x.log")), 0);
  }
}

struct IntervalCase {
  std::uint64_t previousRecord;  // seconds after the registration's check
  bool checked;                  // the next record's check segments the log
};

TEST_F(LogTargetDefaultTest, SizeIsCheckedNineHundredSecondsOfRecordTimeAfterTheLastCheck) {
  // The first record's check measures from the registration check to the record before it, which
  // is the registration itself, 0 seconds, so it never segments. The second record's check
  // measures from the registration check to the first record's time: at 899 seconds nothing
  // happens, at 900 the log is segmented and "next" lands alone in the emptied log.
  const IntervalCase cases[] = {{899, false}, {900, true}, {1000, true}};
  const std::string copy = logPath("x 2026-12-14 10-00-00.log");
  for (const IntervalCase& test : cases) {
    SCOPED_TRACE(test.previousRecord);
    auto target = registered("x.log");
    resize(logPath("x.log"), LogTargetDefault::kSegmentSize);
    const std::uint64_t start = kFixedSeconds;
    // The interval runs to the previous record (here the registration), never to the
    // record's own time.
    target->writeLog(vesk::INFO, "", "", "", "", "", "", "previous", nullptr,
                     (start + test.previousRecord) * 1000);
    EXPECT_FALSE(exists(copy));
    target->writeLog(vesk::INFO, "", "", "", "", "", "", "next", nullptr,
                     (start + test.previousRecord + 1) * 1000);
    EXPECT_EQ(exists(copy), test.checked);
    const std::vector<std::string> written = lines(read(logPath("x.log")));
    if (test.checked) {
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(fields(written[0])[9], "next");
    }
    EXPECT_TRUE(LoggingCore::getInstance()->unregisterTarget(target.get()));
    EXPECT_TRUE(machine::removeTree(copy)) << machine::lastError();
    ASSERT_EQ(machine::unlink(logPath("x.log")), 0);
  }
}

TEST_F(LogTargetDefaultTest, FailedCheckIsRepeatedAndTheLogReopened) {
  auto target = registered("x.log");
  resize(logPath("x.log"), LogTargetDefault::kSegmentSize);
  const std::uint64_t start = kFixedSeconds;
  // The previous record is the registration, 0 seconds after the check, so nothing is checked and
  // the last record moves 1000 seconds on.
  target->writeLog(vesk::INFO, "", "", "", "", "", "", "first", nullptr, (start + 1000) * 1000);
  // The log can be neither emptied nor reopened: the check fails and the record is lost.
  machine::failWritesUnder(logPath("x.log"));
  // 1000 seconds have passed by the previous record, so a check runs, fails while writes are
  // faulted, and loses this record.
  target->writeLog(vesk::INFO, "", "", "", "", "", "", "lost", nullptr, (start + 1001) * 1000);
  // The log was not emptied and still holds "first" beyond the threshold.
  EXPECT_GT(sizeOf(logPath("x.log")), LogTargetDefault::kSegmentSize);
  machine::clearFaults();
  // A failed check does not reset the interval, so the check runs again, succeeds, and the log is
  // reopened for "third".
  target->writeLog(vesk::INFO, "", "", "", "", "", "", "third", nullptr, (start + 1002) * 1000);
  const std::vector<std::string> written = lines(read(logPath("x.log")));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(fields(written[0])[9], "third");
  const std::string copy = read(logPath("x 2026-12-14 10-00-00.log"));
  EXPECT_NE(copy.find("first"), std::string::npos);
}

TEST_F(LogTargetDefaultTest, TwoChecksInOneSecondReplaceTheCopy) {
  auto target = registered("x.log");
  vesk::Logger logger("T");
  logger.info("first content");
  // Resizing keeps the written text at the start and pads the rest with zero bytes.
  resize(logPath("x.log"), LogTargetDefault::kSegmentSize);
  ASSERT_TRUE(target->SegmentLogFile(true));
  logger.info("second content");
  resize(logPath("x.log"), LogTargetDefault::kSegmentSize + 1);
  // Both checks fall in the same second and share one copy name; the second copy replaces the
  // first instead of failing.
  ASSERT_TRUE(target->SegmentLogFile(true));
  const std::string copy = read(logPath("x 2026-12-14 10-00-00.log"));
  EXPECT_EQ(copy.size(), static_cast<size_t>(LogTargetDefault::kSegmentSize + 1));
  EXPECT_EQ(copy.find("first content"), std::string::npos);
  EXPECT_NE(copy.find("second content"), std::string::npos);
}

// Segmenting truncates the log rather than replacing it: the inode stays the same, so the target's
// open file keeps writing to the log.
TEST_F(LogTargetDefaultTest, SegmentingReplacesTheLogInPlace) {
  auto target = registered("x.log");
  struct stat before;
  ASSERT_EQ(machine::stat(logPath("x.log"), &before), 0);
  resize(logPath("x.log"), LogTargetDefault::kSegmentSize);
  ASSERT_TRUE(target->SegmentLogFile(true));
  struct stat after;
  ASSERT_EQ(machine::stat(logPath("x.log"), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(after.st_size, 0);
  vesk::Logger("T").info("next");
  EXPECT_EQ(lines(read(logPath("x.log"))).size(), 1u);
}

// --- pruning ----------------------------------------------------------------------------

class PruningTest : public LogTargetDefaultTest {
 protected:
  // The clock moves to 00:30 so that 2026-12-13 counts as yesterday. The entries are: two copies
  // from today, two from yesterday and one older, entries sharing the "x" stem, an unrelated log,
  // a folder, and a link to a folder outside.
  PruningTest() {
    image_.setFixedClock("2026-12-14T00:30:00");
    for (const char* name : {"x 2026-12-14 00-20-00.log", "x 2026-12-13 23-00-00.log",
                             "x 2026-12-13 08-00-00.log", "x 2026-12-12 23-59-59.log",
                             "x.trace", "xX.log", "other.log", "x.log"}) {
      // Each file holds its own name, which lets expectPruned tell the live log apart.
      image_.file(logPath(name), name);
    }
    image_.folder(logPath("x-old")).file(logPath("x-old/inner.txt"), "inner");
    image_.folder("/private/var/outside").file("/private/var/outside/x-secret", "secret");
    image_.link(logPath("x-link"), "/private/var/outside");
  }

  void expectPruned() {
    // Kept: the two newest copies, today's and yesterday's 23-00-00, and other.log, which does not
    // start with the stem.
    for (const char* kept : {"x 2026-12-14 00-20-00.log", "x 2026-12-13 23-00-00.log", "other.log"}) {
      EXPECT_TRUE(exists(logPath(kept))) << kept;
    }
    EXPECT_EQ(read(logPath("x.log")).substr(0, 5), "x.log");
    // Other entries starting with the stem are removed, including a folder's contents. The link is
    // removed as an entry, and its outside destination is left alone, as checked below.
    for (const char* removed : {"x 2026-12-13 08-00-00.log", "x 2026-12-12 23-59-59.log", "x.trace",
                                "xX.log", "x-old/inner.txt", "x-link"}) {
      EXPECT_FALSE(exists(logPath(removed))) << removed;
    }
    EXPECT_EQ(read("/private/var/outside/x-secret"), "secret");
  }
};

TEST_F(PruningTest, KeepsTheLogAndTheNewestCopiesOfTodayAndYesterday) {
  LogTargetDefault target("T");
  ASSERT_TRUE(target.setLogFile("x.log", nullptr));
  target.removeLogFilesExceptLastN(2);
  expectPruned();
}

TEST_F(PruningTest, NothingIsRemovedForNoCopies) {
  LogTargetDefault target("T");
  ASSERT_TRUE(target.setLogFile("x.log", nullptr));
  // A count of 0 for either call removes nothing at all, not every copy.
  target.removeLogFilesExceptLastN(0);
  target.removeLogFilesBeforeNDays(0);
  EXPECT_TRUE(exists(logPath("x 2026-12-12 23-59-59.log")));
  EXPECT_TRUE(exists(logPath("xX.log")));
}

struct KeepMarkerCase {
  const char* marker;
  bool prunes;
};

class KeepMarkerTest : public PruningTest, public ::testing::WithParamInterface<KeepMarkerCase> {};

// Pruning is skipped only for content exactly "keeplogs": a trailing newline, different case or
// extra text all let it run.
TEST_P(KeepMarkerTest, SegmentingPrunesUnlessTheMarkerHoldsExactlyKeeplogs) {
  // "wek.trace" is also a level marker: the target runs at TRACE.
  image_.file(logPath("wek.trace"), GetParam().marker);
  // At the TRACE threshold, so registration segments the log and then prunes it.
  resize(logPath("x.log"), LogTargetDefault::kTraceSegmentSize);
  auto target = registered("x.log");
  EXPECT_TRUE(exists(logPath("x 2026-12-14 00-30-00.log")));
  if (GetParam().prunes) {
    // The new copy is the newest; of the older ones only today's survives.
    EXPECT_TRUE(exists(logPath("x 2026-12-14 00-20-00.log")));
    EXPECT_FALSE(exists(logPath("x 2026-12-13 23-00-00.log")));
    EXPECT_FALSE(exists(logPath("x 2026-12-12 23-59-59.log")));
    EXPECT_FALSE(exists(logPath("x.trace")));
  } else {
    for (const char* kept : {"x 2026-12-13 23-00-00.log", "x 2026-12-13 08-00-00.log",
                             "x 2026-12-12 23-59-59.log", "x.trace", "xX.log", "x-link"}) {
      EXPECT_TRUE(exists(logPath(kept))) << kept;
    }
  }
  EXPECT_TRUE(exists(logPath("x.log")));
  EXPECT_TRUE(exists(logPath("wek.trace")));
}

INSTANTIATE_TEST_SUITE_P(Markers, KeepMarkerTest,
                         ::testing::Values(KeepMarkerCase{"keeplogs", false},
                                           KeepMarkerCase{"keeplogs\n", true},
                                           KeepMarkerCase{"KEEPLOGS", true},
                                           KeepMarkerCase{"keeplogs and more", true}));

TEST_F(PruningTest, BeforeNDaysKeepsTodayAndTheLog) {
  LogTargetDefault target("T");
  ASSERT_TRUE(target.setLogFile("x.log", nullptr));
  target.removeLogFilesBeforeNDays(1);
  EXPECT_TRUE(exists(logPath("x 2026-12-14 00-20-00.log")));
  EXPECT_TRUE(exists(logPath("x.log")));
  EXPECT_TRUE(exists(logPath("other.log")));
  for (const char* removed : {"x 2026-12-13 23-00-00.log", "x 2026-12-12 23-59-59.log", "x.trace",
                              "xX.log", "x-link"}) {
    EXPECT_FALSE(exists(logPath(removed))) << removed;
  }
  EXPECT_EQ(read("/private/var/outside/x-secret"), "secret");
}

TEST_F(PruningTest, ExtensionlessLogIsNeverPruned) {
  // Copies of a log without an extension are matched as "stem date time"; only the newest two
  // stay, and the log itself is kept.
  image_.file(logPath("plain"), "log").file(logPath("plain 2026-12-14 00-01-00"), "1")
      .file(logPath("plain 2026-12-14 00-02-00"), "2").file(logPath("plain 2026-12-14 00-03-00"), "3");
  LogTargetDefault target("T");
  ASSERT_TRUE(target.setLogFile("plain", nullptr));
  target.removeLogFilesExceptLastN(2);
  EXPECT_EQ(read(logPath("plain")), "log");
  EXPECT_FALSE(exists(logPath("plain 2026-12-14 00-01-00")));
  EXPECT_TRUE(exists(logPath("plain 2026-12-14 00-02-00")));
  EXPECT_TRUE(exists(logPath("plain 2026-12-14 00-03-00")));
}

TEST_F(PruningTest, YesterdayIsACalendarDayAcrossADaylightSavingChange) {
  // 2026-03-30 00:30 in Central Europe, the first night after the clocks went forward:
  // 24 hours earlier is still 2026-03-28.
  const testing_support::ScopedTimeZone centralEurope("CET-1CEST,M3.5.0,M10.5.0/3");
  image_.setFixedClock("2026-03-30T00:30:00");
  std::string yesterday;
  // An offset of -1 yields the previous calendar date even though only 23 hours separate the two
  // midnights.
  ASSERT_TRUE(vesk::getOffSetDate(yesterday, -1));
  EXPECT_EQ(yesterday, "2026-03-29");
  std::string today;
  ASSERT_TRUE(vesk::getOffSetDate(today, 0));
  EXPECT_EQ(today, "2026-03-30");
}

// --- renaming and re-pathing -------------------------------------------------------------

TEST_F(LogTargetDefaultTest, RenameLogFile) {
  auto target = registered("x.log");
  // The log moves to a name stamped with the fixed clock's time, and getRenamedFilePath reports
  // that name.
  ASSERT_TRUE(target->renameLogFile());
  EXPECT_EQ(target->getRenamedFilePath(), logPath("x 2026-12-14 10-00-00.log"));
  EXPECT_TRUE(exists(logPath("x 2026-12-14 10-00-00.log")));
  EXPECT_FALSE(exists(logPath("x.log")));
  image_.file(logPath("x.log"), "new");
  // The stamped name is already taken, so renaming fails; unlike segmenting, it does not replace
  // the existing file, and the new log is left untouched.
  EXPECT_FALSE(target->renameLogFile());
  EXPECT_EQ(read(logPath("x.log")), "new");
}

TEST_F(LogTargetDefaultTest, RepathingWhileRegisteredReopensAndRekeysTheLock) {
  auto target = registered("a.log");
  cleanUpLockOf(logPath("b.log"));
  // Re-pathing a registered target reopens it at b.log, so a.log receives nothing more.
  ASSERT_TRUE(target->setLogFile("b.log", nullptr));
  vesk::Logger("T").info("to b");
  EXPECT_EQ(read(logPath("a.log")), "");
  ASSERT_EQ(lines(read(logPath("b.log"))).size(), 1u);

  vesk::BinaryLock onB;
  ASSERT_TRUE(onB.create(logPath("b.log"), LogTargetDefault::kLockProjectId));
  // 2: the target and onB. A count of 1 on a's lock shows the target let go of it.
  EXPECT_EQ(onB.getReferenceCount(), 2);
  vesk::BinaryLock onA;
  ASSERT_TRUE(onA.create(logPath("a.log"), LogTargetDefault::kLockProjectId));
  EXPECT_EQ(onA.getReferenceCount(), 1);
  // The target now waits on b's lock: holding it elsewhere drops its records.
  ASSERT_TRUE(onB.wait());
  vesk::Logger("T").info("dropped");
  ASSERT_TRUE(onB.release());
  EXPECT_EQ(lines(read(logPath("b.log"))).size(), 1u);
}

TEST_F(LogTargetDefaultTest, RepathThatCouldNotOpenRekeysBeforeTheNextRecordTakesTheLock) {
  auto target = registered("a.log");
  cleanUpLockOf(logPath("b.log"));
  // A folder at b.log makes opening fail, but the new path stays pending.
  image_.folder(logPath("b.log"));
  ASSERT_FALSE(target->setLogFile("b.log", nullptr));
  ASSERT_EQ(machine::rmdir(logPath("b.log")), 0);
  // The next record opens b.log and moves to b's lock before it takes any lock.
  vesk::Logger("T").info("to b");
  ASSERT_EQ(lines(read(logPath("b.log"))).size(), 1u);

  // The record was written under b's lock, taken and given back once: b admits one holder,
  // and a's lock is not left taken by a record that ended under another lock.
  vesk::BinaryLock onB;
  vesk::BinaryLock secondOnB;
  ASSERT_TRUE(onB.create(logPath("b.log"), LogTargetDefault::kLockProjectId));
  ASSERT_TRUE(secondOnB.create(logPath("b.log"), LogTargetDefault::kLockProjectId));
  EXPECT_TRUE(onB.signal());
  // The second observer cannot take the lock while onB holds it, which shows b admits one holder
  // and that the record gave it back.
  EXPECT_FALSE(secondOnB.signal());
  EXPECT_TRUE(onB.release());
  vesk::BinaryLock onA;
  ASSERT_TRUE(onA.create(logPath("a.log"), LogTargetDefault::kLockProjectId));
  EXPECT_EQ(onA.getReferenceCount(), 1);
  // a's lock is free as well, so no record left it taken.
  EXPECT_TRUE(onA.signal());
  EXPECT_TRUE(onA.release());
}

TEST_F(LogTargetDefaultTest, ThreadsMeetingAPendingRepathRekeyOnce) {
  constexpr int kThreads = 4;
  constexpr int kRecords = 200;
  // Ten rounds make a race between threads meeting the pending re-path more likely to show.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    auto target = registered("a.log");
    cleanUpLockOf(logPath("b.log"));
    image_.folder(logPath("b.log"));
    ASSERT_FALSE(target->setLogFile("b.log", nullptr));
    ASSERT_EQ(machine::rmdir(logPath("b.log")), 0);
    // Every thread's first record finds the re-path pending; they start together.
    std::latch start(kThreads);
    auto writeRecords = [&](int who) {
      vesk::Logger logger("T");
      // All four threads start together, so their first records meet the pending re-path at the
      // same moment.
      start.arrive_and_wait();
      for (int record = 0; record < kRecords; ++record) logger.info("%d %d", who, record);
    };
    std::vector<std::thread> threads;
    for (int who = 0; who < kThreads; ++who) threads.emplace_back(writeRecords, who);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(lines(read(logPath("b.log"))).size(), static_cast<size_t>(kThreads * kRecords));
    EXPECT_EQ(read(logPath("a.log")), "");
    vesk::BinaryLock onB;
    ASSERT_TRUE(onB.create(logPath("b.log"), LogTargetDefault::kLockProjectId));
    // 2: the target joined b's lock exactly once, however many threads met the re-path.
    EXPECT_EQ(onB.getReferenceCount(), 2);
    EXPECT_TRUE(onB.signal());
    EXPECT_TRUE(onB.release());
    EXPECT_TRUE(onB.finalize());
    EXPECT_TRUE(LoggingCore::getInstance()->unregisterTarget(target.get()));
    target.reset();
    ASSERT_EQ(machine::unlink(logPath("a.log")), 0);
    ASSERT_EQ(machine::unlink(logPath("b.log")), 0);
  }
}

TEST_F(LogTargetDefaultTest, SetStreamPathNeedsTheLogFolder) {
  LogTargetDefault target("T");
  // A bare name is resolved in the log folder; a path with a subfolder is refused.
  EXPECT_TRUE(target.SetStreamPath("y.log"));
  EXPECT_EQ(target.getFullPath(), logPath("y.log"));
  EXPECT_FALSE(target.SetStreamPath("sub/y.log"));
  // With the switch to the user's id made to fail, the call fails and the earlier path is kept.
  macplat::failSeteuidTo(kAliceUid);
  EXPECT_FALSE(target.SetStreamPath("z.log"));
  EXPECT_EQ(target.getFullPath(), logPath("y.log"));
}

TEST_F(LogTargetDefaultTest, CopyingAndEmptying) {
  auto target = registered("x.log");
  vesk::Logger("T").info("content");
  const std::string original = read(logPath("x.log"));
  EXPECT_TRUE(vesk::copyContentOfFileToFile(logPath("x.log"), logPath("copy.log"),
                                            machine::noFollow(kHome)));
  EXPECT_EQ(read(logPath("copy.log")), original);
  // A missing source makes the copy fail without creating the destination.
  EXPECT_FALSE(vesk::copyContentOfFileToFile(logPath("missing.log"), logPath("copy2.log"),
                                             machine::noFollow(kHome)));
  EXPECT_FALSE(exists(logPath("copy2.log")));
  // cleanFile empties the log in place.
  EXPECT_TRUE(target->cleanFile());
  EXPECT_EQ(read(logPath("x.log")), "");
}

}  // namespace
}  // namespace vesk_test
