// What is at the last component of a path when the layer opens, copies or changes it: a link
// swapped in, a pipe, a file with other names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/image/tests/HostSentinel.h"
#include "testing/ChildProcess.h"
#include "testing/ImageBuilder.h"

namespace {

using testing_support::ImageBuilder;

class Leaves : public ::testing::Test {
 protected:
  ImageBuilder image;
};

// Opens the machine path's database as the programs do, through the host path of its checked
// folder, and runs `sql`. The SQLite result of the open, else of the statements.
int runSql(const std::string& machinePath, int flags, const char* sql) {
  const std::optional<machine::ResolvedPath> resolved = machine::resolve(machinePath, machine::noFollow(), false);
  if (!resolved) return SQLITE_INTERNAL;
  sqlite3* db = nullptr;
  int result = sqlite3_open_v2(resolved->hostPath().c_str(), &db, flags, nullptr);
  if (result == SQLITE_OK) result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return result;
}

// A thread swaps the leaf between a file of the image and a link to a file on the host while
// the main thread opens it through the layer and hands the path to stdio: the host file must
// never be reached.
TEST_F(Leaves, ALinkSwappedInAtTheLeafNeverRedirectsStdio) {
  HostSentinel sentinel;
  image.file("/Users/Shared/notes.txt", "notes");
  const std::string leaf = image.host("/Users/Shared/notes.txt");
  const std::string file = image.host("/Users/Shared/file.tmp");
  const std::string link = image.host("/Users/Shared/link.tmp");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      std::FILE* made = std::fopen(file.c_str(), "w");
      if (made != nullptr) std::fclose(made);
      ::rename(file.c_str(), leaf.c_str());
      ::symlink(sentinel.file().c_str(), link.c_str());
      ::rename(link.c_str(), leaf.c_str());
    }
  });
  int written = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::optional<machine::HostFile> opened = machine::openForHost("/Users/Shared/notes.txt", O_WRONLY);
    if (!opened) continue;
    std::FILE* stream = std::fopen(opened->hostPath().c_str(), "w");
    if (stream == nullptr) continue;
    written += std::fputs("overwritten\n", stream) >= 0;
    std::fclose(stream);
  }
  stop = true;
  swapper.join();
  EXPECT_GT(written, 0);
  EXPECT_TRUE(sentinel.intact());
}

TEST_F(Leaves, OpenForHostHandsOutOnlyRegularFiles) {
  HostSentinel sentinel;
  image.folder("/Users/Shared/folder");
  image.link("/Users/Shared/out", sentinel.file());
  image.link("/Users/Shared/in", "/Users/Shared/folder/inside.txt");
  image.file("/Users/Shared/folder/inside.txt", "inside");
  ASSERT_EQ(::mkfifo(image.host("/Users/Shared/pipe").c_str(), 0666), 0);
  struct Case {
    const char* path;
    int flags;
    int error;
  };
  for (const Case& c : {Case{"/Users/Shared/folder", O_PATH, EISDIR},
                        Case{"/Users/Shared/pipe", O_WRONLY, EINVAL},
                        Case{"/Users/Shared/pipe", O_PATH, EINVAL},
                        Case{"/Users/Shared/in", O_PATH | O_NOFOLLOW, ELOOP},
                        Case{"/Users/Shared/out", O_RDONLY, ENOENT}}) {
    SCOPED_TRACE(c.path);
    const int status = inChild([&] { return machine::openForHost(c.path, c.flags) ? 0 : errno; }, 5);
    EXPECT_EQ(status, c.error);
  }
  const std::optional<machine::HostFile> inside = machine::openForHost("/Users/Shared/in", O_RDONLY);
  ASSERT_TRUE(inside) << machine::lastError();
  EXPECT_TRUE(sentinel.intact());
}

// A pipe at either end of a copy, also one swapped in after the caller looked: the copy fails
// at once instead of waiting for a peer.
TEST_F(Leaves, CopyingFromOrOntoAPipeFailsAtOnce) {
  image.file("/Users/Shared/source.txt", "source");
  ASSERT_EQ(::mkfifo(image.host("/Users/Shared/pipe").c_str(), 0666), 0);
  struct Case {
    const char* from;
    const char* to;
    bool overwrite;
  };
  for (const Case& c : {Case{"/Users/Shared/pipe", "/Users/Shared/copy.txt", false},
                        Case{"/Users/Shared/source.txt", "/Users/Shared/pipe", true},
                        Case{"/Users/Shared/source.txt", "/Users/Shared/pipe", false}}) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const int status = inChild([&] { return machine::copyFile(c.from, c.to, c.overwrite) ? 0 : errno; }, 5);
    EXPECT_EQ(status, c.overwrite || std::string(c.to) != "/Users/Shared/pipe" ? EINVAL : EEXIST);
  }
  EXPECT_FALSE(image.exists("/Users/Shared/copy.txt"));

  // With a reader waiting on the pipe the open succeeds; the copy must still refuse it.
  const int reader = ::open(image.host("/Users/Shared/pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int status =
      inChild([] { return machine::copyFile("/Users/Shared/source.txt", "/Users/Shared/pipe", true) ? 0 : errno; }, 5);
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
  EXPECT_EQ(status, EINVAL);
}

// A pipe planted where a file is opened for reading or writing is refused at once, whatever
// the access, also when a peer holds its other end (the kernel then lets the open through).
TEST_F(Leaves, OpeningAPipeFailsAtOnceWhateverTheAccess) {
  const std::string pipe = "/Users/Shared/pipe";
  ASSERT_EQ(::mkfifo(image.host(pipe).c_str(), 0666), 0);
  for (const bool peer : {false, true}) {
    const int reader = peer ? ::open(image.host(pipe).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    ASSERT_EQ(reader >= 0, peer);
    for (const int flags : {O_RDONLY, O_RDONLY | O_NOFOLLOW, O_WRONLY, O_RDWR, O_WRONLY | O_APPEND | O_CREAT,
                            O_WRONLY | O_CREAT | O_TRUNC}) {
      SCOPED_TRACE(std::to_string(flags) + (peer ? " with a peer" : ""));
      EXPECT_EQ(inChild([&] { return machine::open(pipe, flags | O_CLOEXEC, 0644) < 0 ? errno : 0; }, 5), EINVAL);
    }
    for (const char* mode : {"r", "r+", "w", "a"}) {
      SCOPED_TRACE(std::string(mode) + (peer ? " with a peer" : ""));
      EXPECT_EQ(inChild([&] { return machine::fopen(pipe, mode) == nullptr ? errno : 0; }, 5), EINVAL);
    }
    if (peer) ::close(reader);
  }
  EXPECT_EQ(machine::open(pipe, O_RDONLY | O_NONBLOCK), -1);
  EXPECT_NE(machine::lastError().find(pipe + ": not a regular file"), std::string::npos) << machine::lastError();
}

// The open does not wait, and the descriptor it hands out waits again as a file's does,
// unless the caller asked otherwise.
TEST_F(Leaves, AnOpenedFileWaitsAgainUnlessTheCallerAskedOtherwise) {
  image.file("/Users/Shared/notes.txt", "notes");
  struct Case {
    int flags;
    bool nonBlocking;
  };
  for (const Case& c : {Case{O_RDONLY, false}, Case{O_WRONLY | O_APPEND, false}, Case{O_WRONLY | O_CREAT | O_TRUNC, false},
                        Case{O_RDONLY | O_NONBLOCK, true}}) {
    SCOPED_TRACE(c.flags);
    const int fd = machine::open("/Users/Shared/notes.txt", c.flags | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << machine::lastError();
    EXPECT_EQ((::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0, c.nonBlocking);
    ::close(fd);
  }
}

// A file with a second name outside the folder the cleaner works in is changed by none of the
// calls that would change it in place.
TEST_F(Leaves, AFileWithOtherNamesIsNeverChangedInPlace) {
  image.file("/Library/Preferences/outside.plist", "outside", 0640);
  image.file("/Users/Shared/source.txt", "source");
  const std::string shared = "/Users/Shared/shared.plist";
  ASSERT_EQ(::link(image.host("/Library/Preferences/outside.plist").c_str(), image.host(shared).c_str()), 0);
  struct stat before;
  ASSERT_EQ(::stat(image.host(shared).c_str(), &before), 0);

  for (int flags : {O_WRONLY, O_WRONLY | O_TRUNC, O_RDWR, O_WRONLY | O_APPEND | O_CREAT}) {
    SCOPED_TRACE(flags);
    EXPECT_EQ(machine::open(shared, flags | O_CLOEXEC, 0644), -1);
    EXPECT_EQ(errno, EMLINK);
  }
  EXPECT_EQ(machine::fopen(shared, "w"), nullptr);
  EXPECT_EQ(errno, EMLINK);
  EXPECT_FALSE(machine::openForHost(shared, O_WRONLY));
  EXPECT_FALSE(machine::copyFile("/Users/Shared/source.txt", shared, true));
  EXPECT_EQ(errno, EMLINK);
  EXPECT_EQ(machine::chmod(shared, 0666), -1);
  EXPECT_EQ(errno, EMLINK);
  EXPECT_EQ(machine::lchown(shared, 501, 20), -1);
  EXPECT_EQ(errno, EMLINK);
  EXPECT_NE(machine::lastError().find(shared), std::string::npos) << machine::lastError();

  struct stat after;
  ASSERT_EQ(::stat(image.host(shared).c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(image.read("/Library/Preferences/outside.plist").value_or(""), "outside");

  // Reading it, and replacing the name (not the file) remain possible.
  EXPECT_EQ(machine::readFile(shared).value_or(""), "outside");
  EXPECT_TRUE(machine::writeFileAtomic(shared, "replaced")) << machine::lastError();
  EXPECT_EQ(image.read("/Library/Preferences/outside.plist").value_or(""), "outside");
}

// A database, or its journal, with a second name outside the image: SQLite, opening it by the
// name in the image, must not change the outside file.
TEST_F(Leaves, SqliteChangesNoDatabaseFileWithOtherNames) {
  const std::string vorn = "/Library/Application Support/Korvo/vorn";
  image.folder(vorn);
  const std::string outside = image.root() + "-outside.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(outside.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE payload(id TEXT); INSERT INTO payload VALUES('kept');", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const std::string before = testing_support::hostFileBytes(outside);
  ASSERT_EQ(::link(outside.c_str(), image.host(vorn + "/pdb.db").c_str()), 0);
  for (const int flags : {SQLITE_OPEN_READWRITE, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE}) {
    EXPECT_EQ(runSql(vorn + "/pdb.db", flags, "DELETE FROM payload"), SQLITE_CANTOPEN) << flags;
  }
  // Reading it changes nothing and stays possible.
  EXPECT_EQ(runSql(vorn + "/pdb.db", SQLITE_OPEN_READONLY, "SELECT id FROM payload"), SQLITE_OK);

  EXPECT_EQ(testing_support::hostFileBytes(outside), before);
  ::unlink(outside.c_str());

  // An empty journal is no hot journal: SQLite would write its next transaction into it.
  ASSERT_EQ(runSql(vorn + "/Media_db.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "CREATE TABLE media(id TEXT)"),
            SQLITE_OK);
  const std::string outsideJournal = image.root() + "-outside.journal";
  std::ofstream(outsideJournal).close();
  ASSERT_EQ(::link(outsideJournal.c_str(), image.host(vorn + "/Media_db.db-journal").c_str()), 0);
  EXPECT_NE(runSql(vorn + "/Media_db.db", SQLITE_OPEN_READWRITE, "INSERT INTO media VALUES('x')"), SQLITE_OK);
  EXPECT_EQ(testing_support::hostFileBytes(outsideJournal), "");
  ::unlink(outsideJournal.c_str());
}

// A pipe at a database's name is refused at once, whatever the open asks for, instead of
// holding the open or the first read until a peer comes.
TEST_F(Leaves, SqliteRefusesAPipeWithoutWaiting) {
  const std::string pipe = "/Library/Application Support/Korvo/vorn/ztnuv.db";
  image.folder("/Library/Application Support/Korvo/vorn");
  ASSERT_EQ(::mkfifo(image.host(pipe).c_str(), 0666), 0);
  for (const int flags : {SQLITE_OPEN_READONLY, SQLITE_OPEN_READWRITE, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE}) {
    SCOPED_TRACE(flags);
    EXPECT_EQ(inChild([&] { return runSql(pipe, flags, "SELECT count(*) FROM sqlite_master"); }, 5), SQLITE_CANTOPEN);
  }
}

}  // namespace
