/*
 * Checks the Windows default log target inside a built Windows image: where its UTF-16 log goes,
 * when an existing log is moved aside, how records are cut and marked, how markers raise the
 * level, and that links, other writers and a held mutex never misdirect or tear a record. Each
 * test registers a target, logs through a Logger of the same identifier, then drops the target so
 * the log can be read back.
 */
#include "logging/win/LogTargetDefault.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "logging/win/BinaryLock.h"
#include "logging/win/Logger.h"
#include "logging/win/LoggingCore.h"
#include "logging/win/tests/WinLogImage.h"

namespace vesk::testing {
namespace {

// The name a moved-aside log takes: the base name followed by the image clock's time stamp, in the
// temporary folder.
constexpr char kCopy[] = "C:\\Users\\alice\\AppData\\Local\\Temp\\hostFileClean 12-13-2026 16-49-45.log";

class WinLogTargetTest : public WinLogImage {
 protected:
  // A target for hostFileClean.log in the temporary folder, registered under "Test".
  std::unique_ptr<LogTargetDefault> registered() {
    // Level TRACE, so every level of record the tests send is written.
    auto target = std::make_unique<LogTargetDefault>(L"Test");
    target->setLogLevel(TRACE);
    EXPECT_TRUE(target->setLogFile(L"hostFileClean.log", nullptr));
    // The caller owns the target; resetting or dropping it takes it off the core's lists before
    // the log is read.
    EXPECT_TRUE(LoggingCore::getInstance()->registerTarget(target.get()));
    return target;
  }
};

TEST_F(WinLogTargetTest, ForeignLogIsMovedAsideWithACounterAndANewMarkedFileStarts) {
  // A log without the UTF-16 mark counts as another program's and is moved aside; the time-stamped
  // name is already taken, so the counter picks the next free one, (2).
  image_.file(kLog, "a log of another program\n");
  image_.file(kCopy, "an earlier copy of the same second");
  {
    auto target = registered();
    Logger logger(L"Test");
    logger.info("first");
    EXPECT_EQ(target->getRenamedFilePath(),
              L"C:\\Users\\alice\\AppData\\Local\\Temp\\hostFileClean 12-13-2026 16-49-45 (2).log");
  }
  EXPECT_EQ(read("C:\\Users\\alice\\AppData\\Local\\Temp\\hostFileClean 12-13-2026 16-49-45 (2).log"),
            "a log of another program\n");
  EXPECT_EQ(read(kCopy), "an earlier copy of the same second");
  const auto lines = records(kLog);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(message(lines[0]), L"first");
}

TEST_F(WinLogTargetTest, OnlyALogOfTenMebibytesIsSegmentedAndTheCopyKeepsItsBytes) {
  // 10485760 is 10 × 1024 × 1024 bytes, 10 MiB; a log one byte smaller is appended to in place.
  for (const uint64_t size : {uint64_t{10485759}, uint64_t{10485760}}) {
    SCOPED_TRACE(size);
    // Only the mark, then extended with zero bytes to the size, so the file reads as the target's
    // own log.
    image_.file(kLog, std::string("\xFF\xFE", 2));
    ASSERT_EQ(::truncate(image_.host(kLog).c_str(), static_cast<off_t>(size)), 0);
    {
      auto target = registered();
      Logger logger(L"Test");
      logger.info("next");
    }
    const bool segmented = size == 10485760;
    EXPECT_EQ(image_.exists(kCopy), segmented);
    if (segmented) {
      // The copy keeps exactly its earlier size, so no record went into it.
      EXPECT_EQ(std::filesystem::file_size(image_.host(kCopy)), size);
      const auto lines = records(kLog);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(message(lines[0]), L"next");
      std::filesystem::remove(image_.host(kCopy));
    } else {
      EXPECT_GT(std::filesystem::file_size(image_.host(kLog)), size);
    }
    std::filesystem::remove(image_.host(kLog));
  }
}

TEST_F(WinLogTargetTest, SizeIsCheckedAnHourOfRecordTimeAfterTheLastCheck) {
  const auto copies = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(image_.host(kTemp))) {
      count += entry.path().filename().string().starts_with("hostFileClean ") ? 1 : 0;
    }
    return count;
  };
  // The registration's check is at 16:49:45; the interval is an hour.
  const struct Case {
    const char* previousRecord;
    const char* nextRecord;
    bool checked;
  } cases[] = {
      {"2026-12-13T17:49:44", "2026-12-13T17:49:45", false},
      {"2026-12-13T17:49:45", "2026-12-13T17:49:46", true},
  };
  // In the first case the previous record is one second short of an hour after registration, so
  // the next record, though an hour after, starts no check; in the second the previous record is
  // exactly an hour after, so the next one moves the log aside.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.previousRecord);
    image_.setFixedClock("2026-12-13T16:49:45");
    {
      auto target = registered();
      Logger logger(L"Test");
      // Growing the log after registration makes it big enough to segment, but only a size check
      // the interval allows will notice.
      ASSERT_EQ(::truncate(image_.host(kLog).c_str(), 10485760), 0);
      // The interval runs to the previous record (here the registration), never to the
      // record's own time.
      image_.setFixedClock(c.previousRecord);
      logger.info("previous");
      EXPECT_EQ(copies(), 0);
      image_.setFixedClock(c.nextRecord);
      logger.info("next");
      EXPECT_EQ(copies(), c.checked ? 1 : 0);
    }
    for (const auto& entry : std::filesystem::directory_iterator(image_.host(kTemp))) {
      std::filesystem::remove(entry.path());
    }
  }
}

TEST_F(WinLogTargetTest, ALogAnotherProcessMovedAsideIsNotWrittenTo) {
  auto target = registered();
  Logger logger(L"Test");
  logger.info("before");
  // Renamed behind the open target, as a second process segmenting the log would do.
  std::filesystem::rename(image_.host(kLog), image_.host(kCopy));  // another writer segmented
  logger.info("after");
  target.reset();
  const auto copied = records(kCopy);
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(message(copied[0]), L"before");
  // The target writes to a new file under the plain name, not into the copy it had open.
  const auto lines = records(kLog);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(message(lines[0]), L"after");
}

TEST_F(WinLogTargetTest, ALinkPlantedAtTheNameOfTheOpenLogIsNeitherFollowedNorWrittenThrough) {
  constexpr char kPrecious[] = "C:\\Windows\\System32\\precious.txt";
  image_.file(kPrecious, "keep");
  // The link leads elsewhere, or (by a name relative to its folder) to the log that was moved
  // aside.
  for (const bool toTheLog : {false, true}) {
    SCOPED_TRACE(toTheLog);
    auto target = registered();
    Logger logger(L"Test");
    logger.info("before");
    std::filesystem::rename(image_.host(kLog), image_.host(kCopy));
    // With a link in the log's place, the next record must go neither through the link nor into
    // the copy it may reach.
    if (toTheLog) {
      std::filesystem::create_symlink(std::filesystem::path(image_.host(kCopy)).filename(), image_.host(kLog));
    } else {
      image_.link(kLog, kPrecious);
    }
    logger.info("after");
    target.reset();
    EXPECT_EQ(read(kPrecious), "keep");
    const auto copied = records(kCopy);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(message(copied[0]), L"before");
    std::filesystem::remove(image_.host(kLog));
    std::filesystem::remove(image_.host(kCopy));
  }
}

TEST_F(WinLogTargetTest, TextReachesTheFileAsUtf16WithoutBrokenCharacters) {
  auto target = registered();
  // Session, domain, subdomain and component; the last two empty, which show as nothing between
  // separators.
  Logger logger(L"Test", L"12345", L"HostFileCleanUp", L"", L"");
  logger.log(INFO, "err", "cat", "%s", "ホスト");
  logger.log(INFO, L"", L"", L"%ls", L"\U0001F600 wide");
  // 5,000 bytes are cut to 4,094 characters: 3,000 x and 1,094 y.
  logger.info("%s", std::string(3000, 'x').append(2000, 'y').c_str());
  std::string accented;
  for (int i = 0; i < 2500; ++i) accented += "é";  // 5,000 bytes, a cut at 4,094 is inside none
  logger.info("%s%s", "x", accented.c_str());
  logger.info(L"%ls", std::wstring(5000, L'w').c_str());
  target.reset();

  const std::string bytes = read(kLog);
  // The non-BMP character is one surrogate pair in the file.
  EXPECT_NE(bytes.find(std::string("\x3D\xD8\x00\xDE", 4)), std::string::npos);
  const auto lines = records(kLog);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find(L" | 12345 | HostFileCleanUp |  |  | err | cat | "), std::wstring::npos);
  EXPECT_EQ(message(lines[0]), L"ホスト");
  EXPECT_EQ(message(lines[1]), L"\U0001F600 wide");
  EXPECT_EQ(message(lines[2]), std::wstring(3000, L'x') + std::wstring(1094, L'y'));
  // 1 + 2 * 2046 = 4,093 bytes: the next "é" would split at 4,094.
  EXPECT_EQ(message(lines[3]), L"x" + std::wstring(2046, L'é'));
  EXPECT_EQ(message(lines[4]), std::wstring(4094, L'w'));
}

TEST_F(WinLogTargetTest, TheTimeStampIsTheImageClockAsLocalDateAndTime) {
  EXPECT_EQ(LogTargetDefault::getTimeStr(), L"12/13/26 16:49:45:000");
}

TEST_F(WinLogTargetTest, SignedTokensAreNeverWritten) {
  auto target = registered();
  Logger logger(L"Test");
  // A three-part dotted token in a message makes the target write a warning in place of the
  // record.
  logger.info(L"token %ls", L"eyJhbGciOi.eyJzdWIi.sig");
  target.reset();
  const auto lines = records(kLog);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(L"[WARN]"), std::wstring::npos);
  EXPECT_EQ(message(lines[0]), L"Found access/device token. Log skipped.");
}

TEST_F(WinLogTargetTest, MarkersInTheTemporaryFolderFileOrFolder) {
  struct Case {
    const char* marker;
    bool folder;
    const char* content;
    Log_Level requested, expected;
  };
  // A marker named for the tool or the log's base name, as a folder or as a file even with
  // content, raises the level; a marker never lowers a level that is already more verbose.
  const Case cases[] = {
      {"wek.trace", true, "", INFO, TRACE},
      {"wek.trace", false, "keeplogs", ERROR, TRACE},
      {"hostFileClean.debug", false, "", INFO, DEBUG},
      {"wek.debug", true, "", TRACE, TRACE},  // a marker never makes a target write less
      {nullptr, false, "", WARN, WARN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker != nullptr ? c.marker : "none");
    std::string path;
    if (c.marker != nullptr) {
      path = std::string(kTemp) + "\\" + c.marker;
      if (c.folder) image_.folder(path); else image_.file(path, c.content);
    }
    LogTargetDefault target(L"Markers");
    ASSERT_TRUE(target.setLogFile(L"hostFileClean.log", nullptr));
    target.setLogLevel(c.requested);
    EXPECT_EQ(target.getLogLevel(), c.expected);
    if (!path.empty()) std::filesystem::remove(image_.host(path));
  }
}

TEST_F(WinLogTargetTest, AnEmptyLogGetsOneMarkAndLinksAreRefused) {
  image_.file(kLog, "");
  {
    auto target = registered();
    Logger logger(L"Test");
    logger.info("one");
  }
  EXPECT_EQ(records(kLog).size(), 1u);
  // Searching past the first two bytes finds no second mark: an empty file gets the mark once.
  EXPECT_EQ(read(kLog).find(std::string("\xFF\xFE", 2), 2), std::string::npos);

  // A link or a second name planted where the log goes makes registration fail, and what it
  // leads to is left alone.
  image_.file("C:\\Windows\\System32\\precious.txt", "keep");
  for (const bool hardLink : {false, true}) {
    std::filesystem::remove(image_.host(kLog));
    if (hardLink) {
      // A hard link is a second name for the same file, so writing the log would change the other
      // one.
      std::filesystem::create_hard_link(image_.host("C:\\Windows\\System32\\precious.txt"),
                                        image_.host(kLog));
    } else {
      image_.link(kLog, "C:\\Windows\\System32\\precious.txt");
    }
    LogTargetDefault target(L"Linked");
    EXPECT_FALSE(target.setLogFile(L"hostFileClean.log", nullptr)) << hardLink;
    EXPECT_FALSE(LoggingCore::getInstance()->registerTarget(&target));
    EXPECT_EQ(read("C:\\Windows\\System32\\precious.txt"), "keep");
  }
}

TEST_F(WinLogTargetTest, AMissingTemporaryFolderIsCreatedALinkedOneRefused) {
  std::filesystem::remove_all(image_.host(kTemp));
  {
    auto target = registered();
    Logger(L"Test").info("made");
  }
  EXPECT_EQ(records(kLog).size(), 1u);

  std::filesystem::remove_all(image_.host(kTemp));
  image_.folder("C:\\Windows\\System32\\config");
  // The temporary folder itself is a link; setLogFile refuses it and creates no log where it
  // leads.
  image_.link(kTemp, "C:\\Windows\\System32\\config");
  LogTargetDefault target(L"Linked");
  EXPECT_FALSE(target.setLogFile(L"hostFileClean.log", nullptr));
  EXPECT_FALSE(image_.exists("C:\\Windows\\System32\\config\\hostFileClean.log"));
}

TEST_F(WinLogTargetTest, ProcessesWritingOneLogNeverTearARecord) {
  constexpr int kRecords = 10000;
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      LogTargetDefault target(L"Writers");
      if (!target.setLogFile(L"hostFileClean.log", nullptr) ||
          !LoggingCore::getInstance()->registerTarget(&target)) {
        ::_exit(1);
      }
      Logger logger(L"Writers");
      const std::string filler(150, static_cast<char>('a' + child));
      // Each record carries its child, its index and 150 filler characters, enough to show a
      // record split by the other writer.
      for (int i = 0; i < kRecords; ++i) logger.info("%d %d %s", child, i, filler.c_str());
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto lines = records(kLog);
  ASSERT_EQ(lines.size(), 2u * kRecords);
  // The index each child's next record must have: lines may interleave between children but keep
  // each child's order and never break inside one.
  int next[2] = {0, 0};
  for (const std::wstring& line : lines) {
    const std::wstring text = message(line);
    const int child = text[0] - L'0';
    ASSERT_TRUE(child == 0 || child == 1) << text.substr(0, 20);
    EXPECT_EQ(text, std::to_wstring(child) + L" " + std::to_wstring(next[child]) + L" " +
                        std::wstring(150, static_cast<wchar_t>(L'a' + child)));
    ++next[child];
  }
}

TEST_F(WinLogTargetTest, TargetsOfOneFileNameInTwoFoldersExcludeEachOther) {
  // The mutex is named by the file name alone: a holder of it for a log in another folder
  // keeps this target from writing until the bounded wait gives up and drops the record.
  BinaryLock holder;
  ASSERT_TRUE(holder.create(L"hostFileClean.log"));
  ASSERT_TRUE(holder.wait());
  EXPECT_TRUE(holder.wait());  // the owning thread passes again
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child sets up a log of the same name in another folder; setLogFile returns false because
  // its test open waits on the held mutex and gives up.
  if (pid == 0) {
    LogTargetDefault target(L"Other");
    image_.folder("C:\\Other");
    const bool registered = target.setLogFile(L"hostFileClean.log", L"C:\\Other");
    Logger(L"Other").info("dropped");
    ::_exit(registered ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the test open could not take the mutex
  // The lock counts its waits: two releases undo the two waits and a third finds nothing held.
  EXPECT_TRUE(holder.release());
  EXPECT_TRUE(holder.release());
  EXPECT_FALSE(holder.release());
  EXPECT_FALSE(image_.exists("C:\\Other\\hostFileClean.log"));
}

}  // namespace
}  // namespace vesk::testing
