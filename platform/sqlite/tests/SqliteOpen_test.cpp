/*
 * Tests the SQLite open helpers on an image built for each test: cases lay out a database,
 * nothing, a link, a pipe or a second name at one machine path, then check the result, whether the
 * handle is filled, the error text, that SQLite's counted memory comes back to where it was, and
 * what is left on disk. Other tests cover a folder link on the way, a link at a host path, close()
 * with a statement still open, and the busy time-out and threading mode an open sets. SetUp opens
 * one database first so that later memory comparisons start from a settled baseline.
 */
#include "platform/sqlite/SqliteOpen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/ImageBuilder.h"

namespace {

using machine::SqliteAccess;
using machine::SqliteDatabase;
using machine::SqliteOpenOptions;
using testing_support::ImageBuilder;

// The machine path every case lays out; each loop pass unlinks it first, so cases do not see each
// other's files.
constexpr const char* kDatabase = "/Users/Shared/data.db";

// SQLite counts the memory its connections hold only when asked before it starts; a
// connection left open after its handle is gone shows as memory still in use.
const bool kMemoryCounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 1) == SQLITE_OK;

// A database file with one table, made at a host path.
void makeDatabase(const std::string& hostPath) {
  sqlite3* made = nullptr;
  ASSERT_EQ(sqlite3_open(hostPath.c_str(), &made), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(made, "CREATE TABLE t ( x )", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(made);
}

int busyTimeoutOf(sqlite3* connection) {
  sqlite3_stmt* statement = nullptr;
  int timeout = -1;
  if (sqlite3_prepare_v2(connection, "PRAGMA busy_timeout", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    timeout = sqlite3_column_int(statement, 0);
  }
  sqlite3_finalize(statement);
  return timeout;
}

struct OpenCase {
  const char* name;
  // Lays out what is at kDatabase (or on the way to it).
  std::function<void(ImageBuilder&)> layOut;
  SqliteAccess access;
  // Expected result of openSqliteDatabase; the error text is expected to be empty exactly when
  // this is SQLITE_OK.
  int result;
  // A regular file is at kDatabase afterwards.
  bool fileAfterwards;
};

class SqliteOpenTest : public ::testing::Test {
 protected:
  // The empty decoy file under "elsewhere" is what the links point to; each case checks it still
  // reads as empty, so an open that went through a link and wrote to it or removed it would show.
  void SetUp() override {
    image_.folder("/Users/Shared");
    image_.file("/Users/Shared/elsewhere/other.db", "");
    // SQLite's own start-up and the image's file system take memory once; every open after
    // that gives back all it took when its connection closes.
    SqliteDatabase warmUp;
    EXPECT_EQ(machine::openSqliteDatabase("/Users/Shared/warm.db", machine::noFollow(), {SqliteAccess::ReadWriteCreate},
                                          &warmUp),
              SQLITE_OK);
  }

  // lstat, so a link at the path counts as no regular file, and the link cases expect false.
  bool regularFileAt(const char* machinePath) const {
    struct stat entry {};
    return ::lstat(image_.host(machinePath).c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
  }

  ImageBuilder image_;
};

TEST_F(SqliteOpenTest, OpensOnlyWhatTheAccessAllowsAndClosesOnEveryPath) {
  const auto nothing = [](ImageBuilder&) {};
  const auto database = [](ImageBuilder& image) { makeDatabase(image.host(kDatabase)); };
  const auto link = [](ImageBuilder& image) { image.link(kDatabase, "/Users/Shared/elsewhere/other.db"); };
  const auto pipe = [](ImageBuilder& image) { ASSERT_EQ(::mkfifo(image.host(kDatabase).c_str(), 0666), 0); };
  const auto secondName = [](ImageBuilder& image) {
    makeDatabase(image.host(kDatabase));
    ASSERT_EQ(::link(image.host(kDatabase).c_str(), image.host("/Users/Shared/elsewhere/second.db").c_str()), 0);
  };
  const OpenCase cases[] = {
      {"missing, read-only", nothing, SqliteAccess::ReadOnly, SQLITE_CANTOPEN, false},
      {"missing, read-write", nothing, SqliteAccess::ReadWrite, SQLITE_CANTOPEN, false},
      {"missing, created", nothing, SqliteAccess::ReadWriteCreate, SQLITE_OK, true},
      {"existing, read-only", database, SqliteAccess::ReadOnly, SQLITE_OK, true},
      {"existing, read-write", database, SqliteAccess::ReadWrite, SQLITE_OK, true},
      {"link, read-only", link, SqliteAccess::ReadOnly, SQLITE_CANTOPEN, false},
      {"link, created", link, SqliteAccess::ReadWriteCreate, SQLITE_CANTOPEN, false},
      {"pipe, read-only", pipe, SqliteAccess::ReadOnly, SQLITE_CANTOPEN, false},
      {"pipe, read-write", pipe, SqliteAccess::ReadWrite, SQLITE_CANTOPEN, false},
      {"second name, read-only", secondName, SqliteAccess::ReadOnly, SQLITE_OK, true},
      {"second name, read-write", secondName, SqliteAccess::ReadWrite, SQLITE_CANTOPEN, true},
  };
  // The memory comparisons below only mean something if counting was switched on before SQLite
  // started.
  ASSERT_TRUE(kMemoryCounted);
  for (const OpenCase& test : cases) {
    SCOPED_TRACE(test.name);
    ::unlink(image_.host(kDatabase).c_str());
    ::unlink(image_.host("/Users/Shared/elsewhere/second.db").c_str());
    test.layOut(image_);
    // Taken after the layout, so only memory the open itself takes is compared.
    const sqlite3_int64 memoryBefore = sqlite3_memory_used();
    {
      SqliteDatabase database;
      std::string error;
      EXPECT_EQ(machine::openSqliteDatabase(kDatabase, machine::noFollow(), {test.access}, &database, &error),
                test.result);
      EXPECT_EQ(static_cast<bool>(database), test.result == SQLITE_OK);
      EXPECT_EQ(error.empty(), test.result == SQLITE_OK) << error;
      if (database) {
        // A held connection raises the count, which shows that the measure sees connections at
        // all.
        EXPECT_GT(sqlite3_memory_used(), memoryBefore);
      }
    }
    // Back to the same count once the handle is gone: a failed open closed whatever SQLite handed
    // back, and a successful one was closed on destruction.
    EXPECT_EQ(sqlite3_memory_used(), memoryBefore);
    EXPECT_EQ(regularFileAt(kDatabase), test.fileAfterwards);
    EXPECT_EQ(image_.read("/Users/Shared/elsewhere/other.db").value_or("gone"), "");
  }
}

// The link is in a folder on the way, not at the file; the refusal comes from resolving the path,
// and its text names the machine path.
TEST_F(SqliteOpenTest, AFolderLinkOnTheWayIsRefusedWithTheImageLayersText) {
  image_.link("/Users/Shared/linked", "/Users/Shared/elsewhere");
  SqliteDatabase database;
  std::string error;
  EXPECT_EQ(machine::openSqliteDatabase("/Users/Shared/linked/other.db", machine::noFollow(),
                                        {SqliteAccess::ReadWrite}, &database, &error),
            SQLITE_CANTOPEN);
  EXPECT_FALSE(database);
  EXPECT_NE(error.find("/Users/Shared/linked/other.db"), std::string::npos) << error;
}

// Calls openSqliteFile directly with a host path that is a symbolic link; each access, including
// create, gets SQLITE_CANTOPEN, and the target stays empty.
TEST_F(SqliteOpenTest, ALinkAtAHostPathIsRefused) {
  const std::string target = image_.host("/Users/Shared/elsewhere/other.db");
  const std::string link = image_.host("/Users/Shared/host-link.db");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  for (SqliteAccess access : {SqliteAccess::ReadOnly, SqliteAccess::ReadWrite, SqliteAccess::ReadWriteCreate}) {
    machine::SqliteHandle connection;
    EXPECT_EQ(machine::openSqliteFile(link, {access}, &connection), SQLITE_CANTOPEN);
    EXPECT_FALSE(connection);
  }
  EXPECT_EQ(image_.read("/Users/Shared/elsewhere/other.db").value_or("gone"), "");
}

TEST_F(SqliteOpenTest, CloseKeepsAConnectionWithAStatementOpenAndEmptiesAClosedOne) {
  SqliteDatabase database;
  ASSERT_EQ(machine::openSqliteDatabase(kDatabase, machine::noFollow(), {SqliteAccess::ReadWriteCreate}, &database),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(database.get(), "SELECT 1", -1, &statement, nullptr), SQLITE_OK);
  // sqlite3_close refuses while the prepared statement is open; the object keeps the connection,
  // so a later close can still succeed.
  EXPECT_EQ(database.close(), SQLITE_BUSY);
  EXPECT_TRUE(database);
  sqlite3_finalize(statement);
  EXPECT_EQ(database.close(), SQLITE_OK);
  EXPECT_FALSE(database);
  // A close on an empty object is SQLITE_OK and does nothing.
  EXPECT_EQ(database.close(), SQLITE_OK);
}

TEST_F(SqliteOpenTest, TheBusyTimeoutAndTheThreadingModeAreThoseAskedFor) {
  struct TimeoutCase {
    SqliteOpenOptions options;
    int timeout;
  };
  // Brace initialisation leaves the fields not named at their defaults, so the first case gets
  // kSqliteBusyTimeoutMilliseconds.
  const TimeoutCase cases[] = {
      {{SqliteAccess::ReadWriteCreate}, machine::kSqliteBusyTimeoutMilliseconds},
      {{SqliteAccess::ReadWriteCreate, 1000}, 1000},
      {{SqliteAccess::ReadWriteCreate, 10000, true}, 10000},
  };
  for (const TimeoutCase& test : cases) {
    SCOPED_TRACE(test.timeout);
    SqliteDatabase database;
    ASSERT_EQ(machine::openSqliteDatabase(kDatabase, machine::noFollow(), test.options, &database), SQLITE_OK);
    EXPECT_EQ(busyTimeoutOf(database.get()), test.timeout);
    if (test.options.sharedBetweenThreads) {
      // sqlite3_db_mutex is null unless the connection runs in serialized mode, which
      // SQLITE_OPEN_FULLMUTEX asks for.
      EXPECT_NE(sqlite3_db_mutex(database.get()), nullptr);
    }
  }
}

}  // namespace
