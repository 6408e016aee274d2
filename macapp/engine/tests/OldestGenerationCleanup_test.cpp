// The oldest generation's engine on a machine image: sessions of vorn.db with shared and
// released payloads, their content, folders and uninstall files, the rotation of the standing
// vorn.db backup, and the backup of the other databases.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "macapp/engine/KRVTInstaller.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Folders.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/macapp/MacappFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

using testing_support::ListedProduct;
using testing_support::queryNuvDatabase;

// The Korvo folder on the image; every other path used by the tests lies below it.
const std::string kKorvo = "/Library/Application Support/Korvo";
const std::string kVornDb = kKorvo + "/vorn/vorn.db";
const std::string kStanding = kKorvo + "/backup/vorn.db";
// This is the run's backup folder, named after the fixed clock set in the constructor. A second
// backup within the same second goes to this name plus "-1".
const std::string kRunBackup = kKorvo + "/backup20240131T154500";
const std::string kUninstall = kKorvo + "/Uninstall";

// Sorted so that comparisons with expected vectors don't depend on the order of insertion.
std::vector<std::string> collections() {
  return queryNuvDatabase(kVornDb, "SELECT collectionID FROM zelp_collection ORDER BY 1");
}
std::vector<std::string> payloadRows() {
  return queryNuvDatabase(kVornDb, "SELECT payloadID FROM zelp_payload ORDER BY 1");
}

// Substring match, so an expected message is found wherever it appears in the captured log.
bool contains(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

class OldestGenerationCleanupTest : public ::testing::Test {
 protected:
  // The fixed clock keeps backup folder names predictable. The effective user is reset here and
  // again in the destructor so that it never carries over from one test to the next.
  OldestGenerationCleanupTest() {
    image_.addUser("alice", 501, 20).setConsoleUser("alice").setFixedClock("2024-01-31T15:45:00");
    testing_support::addApplicationSupport(image_);
    macplat::resetEffectiveUser();
  }
  ~OldestGenerationCleanupTest() override { macplat::resetEffectiveUser(); }

  // S1 holds A, B and C installed, B also installed in S2; S3 holds C released (state 0).
  // A's install folder is in domain 0, C's in domain 5; B has none.
  void writeSessions(const std::vector<std::string>& extraStatements = {}) {
    {
      // The extra statements run only after this block has ended and the fixture is gone.
      testing_support::VornFixture vorn;
      for (const char* id : {"A", "B", "C"}) vorn.payload(id, std::string("Prod ") + id, "1.0");
      vorn.collection("S1", "A", 100);
      vorn.collection("S2", "B", 200);
      vorn.collection("S3", "C", 300);
      vorn.membership("S1", "A", 2);
      vorn.membership("S1", "B", 2);
      vorn.membership("S1", "C", 2);
      vorn.membership("S2", "B", 2);
      vorn.membership("S3", "C", 0);
      vorn.payloadData("A", 0, "INSTALLDIR", "/Applications/Prod A");
      vorn.payloadData("C", 5, "INSTALLDIR", "/Applications/Prod C");
    }
    if (!extraStatements.empty()) testing_support::executeOnNuvDatabase(kVornDb, extraStatements);
    // B gets content and an uninstall file too, even without an install folder row; list_ names
    // its path absolutely.
    for (const char* id : {"A", "B", "C"}) {
      image_.file("/Applications/Prod " + std::string(id) + "/" + id + ".app/x", "x");
      image_.file(kUninstall + "/" + id + ".js", "js");
    }
    image_.file(kUninstall + "/S1.js", "js").file(kUninstall + "/S1.db", "db");
    image_.file(kKorvo + "/Installers/S1/Setup.app/x", "x");
    // This text is not a database, so the tests can tell the old standing backup apart from a
    // fresh copy of vorn.db.
    image_.file(kStanding, "older standing backup");
  }

  // Parses list_ before capturing standard error, which is the engine's log channel. It runs the
  // cleanup with a fresh ledger, checks the return value and returns the captured log.
  std::string cleanup(const std::string& sessionID, bool expected) {
    const krvt::XmlRootNode list = krvt::XmlRootNode::parse(testing_support::productRemovalListXml(list_));
    ::testing::internal::CaptureStderr();
    krvt::RunLedger ledger;
    EXPECT_EQ(KRVTInstaller::cleanupLS3_LS4(ledger, sessionID, list), expected) << sessionID;
    return ::testing::internal::GetCapturedStderr();
  }

  // A and C use [INSTALLDIR], which resolves from each payload's install folder row. B has no such
  // row, so its path is given absolutely.
  const std::vector<ListedProduct> list_{{"Prod A", "1.0", {"[INSTALLDIR]/A.app"}, {}},
                                         {"Prod B", "1.0", {"/Applications/Prod B/B.app"}, {}},
                                         {"Prod C", "1.0", {"[INSTALLDIR]/C.app"}, {}}};
  testing_support::ImageBuilder image_;
};

TEST_F(OldestGenerationCleanupTest, SessionWithASharedPayloadIsRemovedAndTheSharedOneKept) {
  writeSessions();
  const std::string log = cleanup("S1", true);

  EXPECT_EQ(collections(), (std::vector<std::string>{"S2", "S3"}));
  // A and C lose their rows. B stays because S2 still installs it, and the constraint error logged
  // for it does not make the call fail.
  EXPECT_EQ(payloadRows(), std::vector<std::string>{"B"});
  EXPECT_TRUE(contains(log, "ERROR: Cannot delete the payload due to constraint: B"));
  EXPECT_TRUE(contains(log, "The following session will be removed: S1"));
  EXPECT_TRUE(contains(log, "======== Session S1 has been successfully removed ======"));
  EXPECT_FALSE(image_.exists("/Applications/Prod A/A.app"));
  EXPECT_FALSE(image_.exists("/Applications/Prod C/C.app"));  // install folder of domain 5
  EXPECT_TRUE(image_.exists("/Applications/Prod B/B.app"));
  EXPECT_FALSE(image_.exists(kUninstall + "/A.js"));
  EXPECT_TRUE(image_.exists(kUninstall + "/B.js"));
  EXPECT_FALSE(image_.exists(kUninstall + "/S1.js"));
  EXPECT_FALSE(image_.exists(kUninstall + "/S1.db"));
  EXPECT_FALSE(image_.exists(kKorvo + "/Installers/S1"));
  // Only the session's own installer folder goes; the Installers folder above it stays.
  EXPECT_TRUE(image_.exists(kKorvo + "/Installers"));
  // The previous standing backup is kept under the run's time stamp, and the new one is the
  // database as it is now.
  EXPECT_EQ(image_.read(kRunBackup + "/vorn.db"), "older standing backup");
  // The new standing backup already reflects the removal: it holds S2 and S3.
  EXPECT_EQ(queryNuvDatabase(kStanding, "SELECT collectionID FROM zelp_collection ORDER BY 1"), collections());

  // The same session again (listed twice): nothing is left to remove and nothing is reported.
  EXPECT_FALSE(contains(cleanup("S1", false), "successfully removed"));
  // A call that removes nothing makes no backup, so no "-1" folder appears.
  EXPECT_FALSE(image_.exists(kRunBackup + "-1"));
  EXPECT_EQ(collections(), (std::vector<std::string>{"S2", "S3"}));
}

TEST_F(OldestGenerationCleanupTest, SessionOfOnlySharedOrReleasedPayloadsIsRemovedAtOnce) {
  writeSessions();
  // S2's only payload is installed in S1 too; S3 has no installed payload left.
  std::string log = cleanup("S2", true);
  EXPECT_TRUE(contains(log, "ERROR: Cannot delete the payload due to constraint: B"));
  log = cleanup("S3", true);
  // A missing session folder is logged but does not make the call fail.
  EXPECT_TRUE(contains(log, "Session folder does not exist."));
  EXPECT_EQ(collections(), std::vector<std::string>{"S1"});
  // All three payload rows remain, since S1 still holds each of them.
  EXPECT_EQ(payloadRows(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(image_.exists("/Applications/Prod B/B.app"));
  EXPECT_TRUE(image_.exists("/Applications/Prod C/C.app"));
  // Two sessions in the same second: two run backups, none overwritten.
  EXPECT_EQ(image_.read(kRunBackup + "/vorn.db"), "older standing backup");
  // The standing backup written after S2's removal (S1 and S3) was moved aside by S3's run into
  // the "-1" folder.
  EXPECT_EQ(queryNuvDatabase(kRunBackup + "-1/vorn.db", "SELECT collectionID FROM zelp_collection ORDER BY 1"),
            (std::vector<std::string>{"S1", "S3"}));
  EXPECT_EQ(queryNuvDatabase(kStanding, "SELECT collectionID FROM zelp_collection ORDER BY 1"), collections());
}

TEST_F(OldestGenerationCleanupTest, EarlierPayloadFailureKeepsTheSessionAndItsFolder) {
  // The database refuses to release A from S1.
  writeSessions(
      {"CREATE TRIGGER hold_a BEFORE UPDATE ON zelp_collection_payload WHEN OLD.payloadID = 'A' "
       "BEGIN SELECT RAISE(ABORT, 'held'); END",
       "CREATE TRIGGER hold_a_insert BEFORE INSERT ON zelp_collection_payload WHEN NEW.payloadID = 'A' "
       "BEGIN SELECT RAISE(ABORT, 'held'); END"});
  const std::string log = cleanup("S1", false);
  EXPECT_TRUE(contains(log, "ERROR: Failed to remove the payload A from the session S1"));
  EXPECT_TRUE(contains(log, "ERROR: Failed to delete the session: S1"));
  EXPECT_FALSE(contains(log, "successfully removed"));
  EXPECT_EQ(collections(), (std::vector<std::string>{"S1", "S2", "S3"}));
  EXPECT_TRUE(image_.exists(kKorvo + "/Installers/S1/Setup.app/x"));
  EXPECT_TRUE(image_.exists("/Applications/Prod A/A.app"));
  EXPECT_TRUE(image_.exists(kUninstall + "/S1.js"));
  EXPECT_EQ(image_.read(kStanding), "older standing backup");
  // A failed session rotates nothing: the standing backup is unchanged and no run backup folder
  // exists.
  EXPECT_FALSE(image_.exists(kRunBackup));
}

// A session goes from vorn.db as a whole or not at all: when the database refuses the
// deletion of the collection (a trigger that aborts, fails or silently ignores it), the
// payloads removed before are back, vorn.db is as it was, and their content, uninstall files
// and the session's folder stay.
TEST_F(OldestGenerationCleanupTest, ARefusedSessionRemovalKeepsTheWholeSession) {
  // ABORT and FAIL raise errors, while IGNORE skips the delete without any error. The test expects
  // the same failure and the same untouched state in all three cases.
  for (const char* action : {"ABORT, 'kept'", "FAIL, 'kept'", "IGNORE"}) {
    SCOPED_TRACE(action);
    // vorn.db is removed so that writeSessions builds it anew with only this round's trigger.
    std::filesystem::remove(image_.host(kVornDb));
    writeSessions({std::string("CREATE TRIGGER kept BEFORE DELETE ON zelp_collection BEGIN SELECT RAISE(") + action +
                   "); END"});
    // A byte snapshot, so that the later comparison proves vorn.db is exactly as it was before the
    // call.
    const std::string before = testing_support::hostFileBytes(image_.host(kVornDb));
    // A local ledger is used instead of cleanup() so that its state can be checked afterwards.
    krvt::RunLedger ledger;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(KRVTInstaller::cleanupLS3_LS4(
        ledger, "S1", krvt::XmlRootNode::parse(testing_support::productRemovalListXml(list_))));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(log, "ERROR: Failed to delete the session: S1")) << log;
    EXPECT_FALSE(contains(log, "successfully removed")) << log;
    EXPECT_EQ(testing_support::hostFileBytes(image_.host(kVornDb)), before);
    EXPECT_TRUE(image_.exists("/Applications/Prod A/A.app"));
    EXPECT_TRUE(image_.exists(kUninstall + "/A.js"));
    EXPECT_TRUE(image_.exists(kKorvo + "/Installers/S1/Setup.app/x"));
    EXPECT_EQ(image_.read(kStanding), "older standing backup");
    EXPECT_FALSE(ledger.settled(krvt::FactSource::CollectionDatabase));
  }
}

TEST_F(OldestGenerationCleanupTest, PayloadWithoutNameLosesRowsButNoContent) {
  // With A's product name blank, A's content stays and an error is logged. Its uninstall file and
  // rows still go, and the call still succeeds.
  writeSessions({"UPDATE zelp_payload SET productName = '' WHERE payloadID = 'A'"});
  const std::string log = cleanup("S1", true);
  EXPECT_TRUE(contains(log, "ERROR: Failed to remove product content for : A"));
  EXPECT_TRUE(image_.exists("/Applications/Prod A/A.app"));
  EXPECT_FALSE(image_.exists(kUninstall + "/A.js"));
  EXPECT_EQ(payloadRows(), std::vector<std::string>{"B"});
}

TEST_F(OldestGenerationCleanupTest, SessionIdsThatAreNoFolderNameRemoveNothing) {
  writeSessions();
  // These IDs exist as real rows, so their refusal must come from the check on the ID itself, not
  // from a failed lookup.
  testing_support::executeOnNuvDatabase(
      kVornDb, {"INSERT INTO zelp_collection (collectionID, collectionPayloadID, tsInstalled, tsModified) "
                "VALUES ('..', 'A', 400, 400), ('Installers/S1', 'A', 500, 500)"});
  // The cases include an empty ID and "S1" followed by a NUL and "x", a four-character string that
  // is not a single component.
  for (const std::string& id : std::vector<std::string>{"..", "Installers/S1", "", std::string("S1\0x", 4)}) {
    const std::string log = cleanup(id, false);
    EXPECT_TRUE(contains(log, "it is not a single path component")) << id;
  }
  // Five rows: the three from writeSessions plus the two inserted here.
  EXPECT_EQ(collections().size(), 5u);
  EXPECT_TRUE(image_.exists(kKorvo + "/Installers/S1/Setup.app/x"));
  EXPECT_TRUE(image_.exists(kKorvo + "/vorn/vorn.db"));
}

TEST_F(OldestGenerationCleanupTest, MissingDatabaseOrSessionGivesFalse) {
  // Without a vorn.db the call fails and does not create one.
  cleanup("S1", false);
  EXPECT_FALSE(image_.exists(kVornDb));
  writeSessions();
  const std::string log = cleanup("S9", false);
  EXPECT_TRUE(contains(log, "ERROR: The session S9 cannot be read from vorn.db (status 8)"));
  EXPECT_EQ(collections(), (std::vector<std::string>{"S1", "S2", "S3"}));
  // A failed lookup of the session leaves the standing backup untouched.
  EXPECT_EQ(image_.read(kStanding), "older standing backup");
}

TEST_F(OldestGenerationCleanupTest, DatabaseBackupsNeverCollide) {
  {
    testing_support::PdbFixture pdb;
    pdb.payload("P1");
  }
  {
    testing_support::MediaFixture media;
    media.suite("P1");
  }
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(KRVTInstaller::createBackupOfZTDBPDBandMediaDB());
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(contains(log, "Backup PDB created at " + kRunBackup + "/pdb.db"));
  EXPECT_TRUE(contains(log, "Backup Media DB created at " + kRunBackup + "/Media_db.db"));
  // No ztnuv database exists yet, so none is backed up and none is logged.
  EXPECT_FALSE(contains(log, "Backup ZT DB"));
  EXPECT_FALSE(image_.exists(kRunBackup + "/ztnuv.db"));
  EXPECT_EQ(queryNuvDatabase(kRunBackup + "/pdb.db", "SELECT PayloadID FROM payloads"), std::vector<std::string>{"P1"});

  testing_support::executeOnNuvDatabase(testing_support::kPdbDatabase,
                                        {"INSERT INTO payloads (PayloadID, installState) VALUES ('P2', 2)"});
  // This writes the ztnuv database, so the second backup includes it.
  testing_support::NuvDatabaseContent().product({"X", "1.0"}).write();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(KRVTInstaller::createBackupOfZTDBPDBandMediaDB());
  log = ::testing::internal::GetCapturedStderr();
  // The second backup in the same second lands in "-1", and the first backup's pdb.db keeps only
  // P1.
  EXPECT_TRUE(contains(log, "Backup ZT DB created at " + kRunBackup + "-1/ztnuv.db"));
  EXPECT_EQ(queryNuvDatabase(kRunBackup + "/pdb.db", "SELECT PayloadID FROM payloads"), std::vector<std::string>{"P1"});
  EXPECT_EQ(queryNuvDatabase(kRunBackup + "-1/pdb.db", "SELECT PayloadID FROM payloads ORDER BY 1"),
            (std::vector<std::string>{"P1", "P2"}));
}

TEST_F(OldestGenerationCleanupTest, UnresolvedCommonFolderMakesNoBackup) {
  {
    testing_support::PdbFixture pdb;
    pdb.payload("P1");
  }
  // Makes the lookup of the common folder fail for the local domain.
  macplat::failFolderLookup(macplat::kLocalDomain, macplat::fourCharCode("asup"), macplat::kFnfErr);
  ::testing::internal::CaptureStderr();
  // The call still returns true even though no backup is made.
  EXPECT_TRUE(KRVTInstaller::createBackupOfZTDBPDBandMediaDB());
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The failure is cleared right after the call so that it cannot affect the later lookups or
  // other tests.
  macplat::clearFolderFailures();
  EXPECT_TRUE(contains(log, "ERROR: No backup made: the folder of [KorvoCommon] is not known"));
  // With the folder unknown, no backup folder is made anywhere, neither at the image root nor
  // under Korvo.
  EXPECT_FALSE(image_.exists("/backup20240131T154500"));
  EXPECT_FALSE(image_.exists(kRunBackup));
}

}  // namespace
