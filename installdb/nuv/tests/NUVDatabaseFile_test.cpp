/*
 * Checks that the location returned by locateNUVDatabaseFile stays bound to the folder that was
 * checked at lookup time, not to the path text. A link placed at the file path after the lookup
 * makes the open fail. If the folder is replaced by a link, writes still reach the moved folder,
 * and so does the journal. SetUp creates the database folder and a file under the journal's name
 * in another folder. Each test then checks that this file still reads "victim" and that no
 * database appeared beside it.
 */
#include "installdb/nuv/NUVDatabaseFile.h"

#include <gtest/gtest.h>

#include <optional>

#include "installdb/nuv/nuvDb.h"
#include "installdb/nuv/tests/NuvScenario.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/sqlite/SqliteOpen.h"
#include "testing/ImageBuilder.h"

namespace {

using testing_support::kNuvDatabaseFolder;
using testing_support::kNuvDatabasePath;
using testing_support::queryNuvDatabase;

// A user who can write the folder above "vorn" moves it away and leaves a link to a folder of
// their choice in its place; the journal-named file there is what a redirected write hits.
constexpr const char* kMovedFolder = "/Library/Application Support/Korvo/vorn-moved";
// Where the database really lives after swapFolderForALink renames its folder.
constexpr const char* kMovedDatabase = "/Library/Application Support/Korvo/vorn-moved/ztnuv.db";
constexpr const char* kElsewhere = "/Users/Shared/elsewhere";
constexpr const char* kPlantedJournal = "/Users/Shared/elsewhere/ztnuv.db-journal";

class NUVDatabaseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_.folder(kNuvDatabaseFolder);
    image_.file(kPlantedJournal, "victim");
  }

  // Renames the real folder away and puts a link to kElsewhere at its old path, so any open that
  // goes by path text would land in kElsewhere.
  void swapFolderForALink() {
    ASSERT_EQ(machine::rename(kNuvDatabaseFolder, kMovedFolder), 0) << machine::lastError();
    image_.link(kNuvDatabaseFolder, kElsewhere);
  }

  testing_support::ImageBuilder image_;
};

TEST_F(NUVDatabaseFileTest, ALinkPlantedAtThePathAfterTheCheckIsNotFollowed) {
  for (machine::SqliteAccess access : {machine::SqliteAccess::ReadWriteCreate, machine::SqliteAccess::ReadOnly}) {
    SCOPED_TRACE(static_cast<int>(access));
    ASSERT_TRUE(machine::removeTree(kNuvDatabasePath)) << machine::lastError();
    // The file was just removed, so the lookup reports that it did not exist.
    std::optional<NUVDatabaseFile> file = locateNUVDatabaseFile(kNuvDatabasePath);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->existed);
    image_.link(kNuvDatabasePath, "/Users/Shared/elsewhere/planted.db");
    machine::SqliteDatabase connection;
    // Both access modes refuse the link with CANTOPEN, and the link's target is never created.
    EXPECT_EQ(machine::openSqliteDatabase(std::move(file->location), {access}, &connection), SQLITE_CANTOPEN);
    EXPECT_FALSE(image_.exists("/Users/Shared/elsewhere/planted.db"));
  }
}

TEST_F(NUVDatabaseFileTest, AFolderSwappedForALinkAfterTheCheckDoesNotRedirectTheFileOrItsJournal) {
  std::optional<NUVDatabaseFile> file = locateNUVDatabaseFile(kNuvDatabasePath);
  ASSERT_TRUE(file);
  swapFolderForALink();
  machine::SqliteDatabase connection;
  ASSERT_EQ(machine::openSqliteDatabase(std::move(file->location), {machine::SqliteAccess::ReadWriteCreate},
                                        &connection),
            SQLITE_OK);
  // A write forces a journal to be created next to the database, which shows where that journal
  // goes.
  ASSERT_EQ(sqlite3_exec(connection.get(), "CREATE TABLE t ( x ); INSERT INTO t VALUES ( 1 );", nullptr,
                         nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(connection.get());
  connection.reset();

  // The row landed in the moved folder, and the file planted at the journal name is unchanged.
  EXPECT_EQ(queryNuvDatabase(kMovedDatabase, "SELECT x FROM t"), std::vector<std::string>{"1"});
  EXPECT_FALSE(image_.exists("/Users/Shared/elsewhere/ztnuv.db"));
  EXPECT_EQ(image_.read(kPlantedJournal).value_or("gone"), "victim");
}

TEST_F(NUVDatabaseFileTest, ASessionKeepsToTheCheckedFolderWhenItIsSwappedForALink) {
  nuv_scenario::mainScenario().write();
  const char* handle = nullptr;
  // The same swap through the public session API: the session opens first, and the delete and
  // close come after the swap.
  ASSERT_EQ(nuvDbCreateSession(&handle, DBOpenMode_ReadWriteCreate), AshcombeStatus_Success);
  swapFolderForALink();

  EXPECT_EQ(nuvDbDeleteTopLevelProduct(handle, "PRODC", "2.0", ZTProcessorFamily_64Bit),
            AshcombeStatus_Success);
  EXPECT_EQ(nuvDbCloseSession(handle), AshcombeStatus_Success);

  EXPECT_EQ(queryNuvDatabase(kMovedDatabase, "SELECT count(*) FROM product_installation_info "
                                             "WHERE QUVCode = 'PRODC'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(image_.read(kPlantedJournal).value_or("gone"), "victim");
  EXPECT_FALSE(image_.exists("/Users/Shared/elsewhere/ztnuv.db"));
}

}  // namespace
