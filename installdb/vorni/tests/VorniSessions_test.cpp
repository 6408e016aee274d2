/*
 * Exercises the open, close, commit and backup functions of the three session kinds, each test on
 * a fresh machine image, then reads the resulting databases back through the fixture's own
 * non-creating stores. Each test calls the public functions in the order a caller would: open,
 * change rows through the session's store, commit or close, then inspect files and rows. Fixtures
 * built in an inner scope write a database and close it before the code under test opens it.
 * Machine faults and the effective user are reset when each test ends.
 */
#include "installdb/vorni/VorniSession.h"

#include "installdb/vorni/VorniSessionGuard.h"
#include "installdb/vorni/tests/VorniTestImage.h"
#include "platform/image/Faults.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"

using testing_support::kKorvoRoot;
using testing_support::kVornBackup;
using testing_support::kVornDatabase;
using testing_support::kVornFolder;

namespace {

using OpenFunction = int (*)(VorniSession**);

// A non-null pointer that no open returns, so a test can tell that a failing open wrote null into
// its output rather than leaving it untouched.
VorniSession* const kGarbage = reinterpret_cast<VorniSession*>(0x1);

class VorniSessionsTest : public VorniTest {
 protected:
  // Clears the machine layer's fault state after each test, so none carries over into the next
  // one.
  ~VorniSessionsTest() override { machine::clearFaults(); }
};

TEST_F(VorniSessionsTest, EveryOpenFunctionClearsItsOutputAndRefusesNull) {
  // Every open function, with and without create, must refuse a null output pointer.
  for (const OpenFunction open : {vornOpenSession, pdbOpenSession, mdbOpenSession, vornOpenSessionNoCreate,
                                  pdbOpenSessionNoCreate, mdbOpenSessionNoCreate}) {
    EXPECT_EQ(open(nullptr), kVorniBadArgument);
  }
  // Only the NoCreate variants are checked for clearing: on an empty image they fail with not
  // found, and the output must then be null instead of the garbage value.
  for (const OpenFunction open : {vornOpenSessionNoCreate, pdbOpenSessionNoCreate, mdbOpenSessionNoCreate}) {
    VorniSession* session = kGarbage;
    EXPECT_EQ(open(&session), kVorniNotFound);
    EXPECT_EQ(session, nullptr);
  }
  // Checked after all the calls above, so none of the null-argument opens created the root either.
  EXPECT_FALSE(image.exists(kKorvoRoot)) << "a NoCreate open creates nothing";
  // The commit takes a session like the closes do, so it joins them in the null check.
  for (const auto close : {vornCloseSession, pdbCloseSession, mdbCloseSession, pdbSessionCommit}) {
    EXPECT_EQ(close(nullptr), kVorniBadArgument);
  }
}

TEST_F(VorniSessionsTest, OpeningCreatesTheFolderAndTheNewestSchema) {
  VorniSession* session = nullptr;
  ASSERT_EQ(vornOpenSession(&session), kVorniOK);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->dbKind, 0);
  EXPECT_EQ(vornCloseSession(session), kVorniOK);
  ASSERT_EQ(pdbOpenSession(&session), kVorniOK);
  EXPECT_EQ(session->dbKind, 4);
  EXPECT_EQ(pdbCloseSession(session), kVorniOK);
  // Read through a separate store after both closes, so the rows reflect what the sessions left on
  // disk.
  EXPECT_EQ(vornRows("SELECT value FROM pcd_meta WHERE key = 'schema_version'"), std::vector<std::string>{"2"});
  EXPECT_EQ(pdbRows("SELECT count(*) FROM dependency_type"), std::vector<std::string>{"8"});
  EXPECT_TRUE(image.exists(kVornBackup)) << "closing a payload session backs up the collection database";
}

TEST_F(VorniSessionsTest, AMissingMediaDatabaseOpensEmptyAtVersionOne) {
  VorniSession* session = nullptr;
  ASSERT_EQ(mdbOpenSession(&session), kVorniOK);
  EXPECT_EQ(session->dbKind, 4);
  EXPECT_EQ(mdbCloseSession(session), kVorniOK);
  // With no media database on the image, the open and close succeed, and the query afterwards
  // lists no table.
  EXPECT_TRUE(mediaRows("SELECT name FROM sqlite_master").empty());
}

TEST_F(VorniSessionsTest, AMediaDatabaseOfAnOlderVersionIsBroughtToVersionThree) {
  // Each version is built from scratch: the media database is removed, rebuilt at that version by
  // a fixture that closes it at once, then opened without create and closed, which must leave
  // schema version 3 and the ctd_eula_version table.
  for (const int version : {1, 2}) {
    ASSERT_TRUE(machine::removeTree(testing_support::kMediaDatabase)) << machine::lastError();
    { testing_support::MediaFixture media(version); }
    VorniSession* session = nullptr;
    ASSERT_EQ(mdbOpenSessionNoCreate(&session), kVorniOK) << version;
    EXPECT_EQ(mdbCloseSession(session), kVorniOK);
    EXPECT_EQ(mediaRows("SELECT value FROM pcd_meta WHERE key = 'schema_version'"), std::vector<std::string>{"3"})
        << version;
    EXPECT_EQ(mediaRows("SELECT name FROM sqlite_master WHERE name = 'ctd_eula_version'"),
              std::vector<std::string>{"ctd_eula_version"})
        << version;
  }
}

TEST_F(VorniSessionsTest, ALinkAtTheDatabasePathIsNoDatabase) {
  { testing_support::VornFixture vorn; }
  // Creates the destination under /private before the host rename moves the real database onto it.
  image.file("/private/real.db", "");
  ASSERT_EQ(::rename(image.host(kVornDatabase).c_str(), image.host("/private/real.db").c_str()), 0);
  // With a link at the database path, the creating open fails with not open and the other with not
  // found, and each clears its output.
  image.link(kVornDatabase, "/private/real.db");
  VorniSession* session = kGarbage;
  EXPECT_EQ(vornOpenSession(&session), kVorniNotOpen);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(vornOpenSessionNoCreate(&session), kVorniNotFound);
  EXPECT_EQ(session, nullptr);
}

TEST_F(VorniSessionsTest, CreatingTheFolderNeedsRoot) {
  // Gives the image a non-root effective user and makes the platform read it again, so creating
  // the folder is refused and nothing is created.
  image.setConfig("machine", "euid", "501");
  macplat::resetEffectiveUser();
  VorniSession* session = kGarbage;
  EXPECT_EQ(vornOpenSession(&session), kVorniAccessDenied);
  EXPECT_EQ(session, nullptr);
  EXPECT_FALSE(image.exists(kKorvoRoot));
}

TEST_F(VorniSessionsTest, ACloseWhoseCommitFailsReportsItAndFreesTheSession) {
  { testing_support::VornFixture vorn; }
  VorniSession* session = nullptr;
  ASSERT_EQ(vornOpenSession(&session), kVorniOK);
  // The row exists only in the session's uncommitted work until the close commits it.
  ASSERT_EQ(session->store->queryNR("INSERT INTO zelp_payload VALUES ('%q', 'f', 'n', 'v', 's')", "P"), kVorniOK);
  {
    // A shared lock held by another reader makes the close's commit fail busy; the close still
    // frees the session, and the row is gone.
    testing_support::DatabaseLock reader(kVornDatabase, testing_support::DatabaseLock::Kind::Shared);
    EXPECT_EQ(vornCloseSession(session), kVorniBusy);
  }
  EXPECT_TRUE(vornRows("SELECT payloadID FROM zelp_payload").empty()) << "the session's changes are lost";
}

TEST_F(VorniSessionsTest, PayloadSessionCommitsBackUpTheCollectionDatabase) {
  {
    testing_support::VornFixture vorn;
    vorn.payload("V");
  }
  VorniSession* session = nullptr;
  ASSERT_EQ(pdbOpenSession(&session), kVorniOK);
  ASSERT_EQ(session->store->queryNR("INSERT INTO payloads (PayloadID) VALUES ('%q')", "first"), kVorniOK);
  EXPECT_EQ(pdbSessionCommit(session), kVorniOK);
  // The backup holds payload V written by the fixture; the session stays open after the commit, so
  // the close commits the second insert.
  EXPECT_EQ(rows(std::string(kKorvoRoot) + "/backup", "vorn.db", "SELECT payloadID FROM zelp_payload"),
            std::vector<std::string>{"V"});
  ASSERT_EQ(session->store->queryNR("INSERT INTO payloads (PayloadID) VALUES ('%q')", "second"), kVorniOK);
  EXPECT_EQ(pdbCloseSession(session), kVorniOK);
  EXPECT_EQ(pdbRows("SELECT PayloadID FROM payloads ORDER BY 1"), (std::vector<std::string>{"first", "second"}));
}

TEST_F(VorniSessionsTest, APayloadCommitThatFailsMakesNoBackup) {
  { testing_support::VornFixture vorn; }
  { testing_support::PdbFixture pdb; }
  VorniSession* session = nullptr;
  ASSERT_EQ(pdbOpenSession(&session), kVorniOK);
  ASSERT_EQ(session->store->queryNR("INSERT INTO payloads (PayloadID) VALUES ('%q')", "P"), kVorniOK);
  {
    // While the shared lock is held the commit fails busy and makes no backup; once the scope
    // releases the lock, the close commits again and only then writes the backup.
    testing_support::DatabaseLock reader(testing_support::kPdbDatabase, testing_support::DatabaseLock::Kind::Shared);
    EXPECT_EQ(pdbSessionCommit(session), kVorniBusy);
  }
  EXPECT_FALSE(image.exists(kVornBackup));
  EXPECT_EQ(pdbCloseSession(session), kVorniOK) << "the retried commit succeeds";
  EXPECT_TRUE(image.exists(kVornBackup));
}

TEST_F(VorniSessionsTest, BackupReportsWhatItCouldNotDo) {
  // Each step sets up one failure: no database gives not found, a folder in place of the backup
  // file gives an I/O error, and a backup folder that is a link gives an I/O error with nothing
  // written at the link's target.
  EXPECT_EQ(vornBackup(), kVorniNotFound) << "no collection database";
  { testing_support::VornFixture vorn; }
  EXPECT_EQ(vornBackup(), kVorniOK);
  EXPECT_TRUE(image.exists(kVornBackup));
  ASSERT_TRUE(machine::removeTree(kVornBackup));
  image.folder(kVornBackup);
  EXPECT_EQ(vornBackup(), kVorniIOError);
  ASSERT_TRUE(machine::removeTree(std::string(kKorvoRoot) + "/backup"));
  image.folder("/private/elsewhere");
  image.link(std::string(kKorvoRoot) + "/backup", "/private/elsewhere");
  EXPECT_EQ(vornBackup(), kVorniIOError) << "a linked backup folder is not followed";
  EXPECT_EQ(*machine::list("/private/elsewhere"), std::vector<std::string>{});
}

TEST_F(VorniSessionsTest, AGuardClosesItsSessionOnEveryPath) {
  {
    // This guard opens by itself and is closed only by leaving scope, so row P shows that its
    // destructor closes and commits.
    VorniSessionGuard guard(vornCloseSession);
    ASSERT_EQ(guard.open(vornOpenSession), kVorniOK);
    ASSERT_TRUE(guard.isOpen);
    ASSERT_EQ(guard.session->store->queryNR("INSERT INTO zelp_payload VALUES ('%q', 'f', 'n', 'v', 's')", "P"), kVorniOK);
  }
  EXPECT_EQ(vornRows("SELECT payloadID FROM zelp_payload"), std::vector<std::string>{"P"});
  {
    VorniSession* opened = nullptr;
    ASSERT_EQ(vornOpenSession(&opened), kVorniOK);
    int reports = 0;
    // This guard adopts a session already opened and counts the reports of its close result; a
    // successful explicit close leaves the count at 0.
    VorniSessionGuard adopting(opened, vornCloseSession, [&reports](int) { ++reports; });
    ASSERT_TRUE(adopting.isOpen);
    ASSERT_EQ(adopting.session->store->queryNR("INSERT INTO zelp_payload VALUES ('%q', 'f', 'n', 'v', 's')", "Q"),
              kVorniOK);
    EXPECT_EQ(adopting.close(), kVorniOK);
    EXPECT_EQ(reports, 0) << "only a failed close is reported";
  }
  EXPECT_EQ(vornRows("SELECT payloadID FROM zelp_payload ORDER BY payloadID"), (std::vector<std::string>{"P", "Q"}));
  PdbSessionGuard guard;
  // A payload guard whose NoCreate open fails stays closed with a null session, and closing it
  // still succeeds; after a creating open, close returns it to that same state.
  EXPECT_EQ(guard.open(pdbOpenSessionNoCreate), kVorniNotFound);
  EXPECT_FALSE(guard.isOpen);
  EXPECT_EQ(guard.session, nullptr);
  EXPECT_EQ(guard.close(), kVorniOK);
  ASSERT_EQ(guard.open(pdbOpenSession), kVorniOK);
  EXPECT_EQ(guard.close(), kVorniOK);
  EXPECT_FALSE(guard.isOpen);
  EXPECT_EQ(guard.session, nullptr);
}

TEST(VorniSessionsWithoutRootTest, AMissingRootFolderOpensNothing) {
  // Built without the fixture class, so the Application Support folder can be removed; with no
  // root folder the creating open fails with not open, the NoCreate open with not found, and the
  // backup finds nothing.
  testing_support::ImageBuilder image;
  ASSERT_TRUE(machine::removeTree(testing_support::kApplicationSupport));
  VorniSession* session = kGarbage;
  EXPECT_EQ(vornOpenSession(&session), kVorniNotOpen);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(pdbOpenSessionNoCreate(&session), kVorniNotFound);
  EXPECT_EQ(vornBackup(), kVorniNotFound);
}

}  // namespace
