/*
 * Checks the vorni file helpers against a test image whose machine paths map to host paths. It
 * covers joining path strings and finding a parent, existence checks that do not follow links,
 * creating folders, setting database access rights, and copying a database to a backup file.
 * VorniFilesTest clears injected write faults when each test ends and can switch the effective
 * user through the image config. VorniCopyTest first builds a collection database holding one
 * payload. The copy tests then check the copy's content and mode, and that nothing is left beside
 * it.
 */
#include "installdb/vorni/VorniFiles.h"

#include <sys/stat.h>

#include <filesystem>

#include "installdb/vorni/tests/VorniTestImage.h"
#include "platform/image/Faults.h"
#include "testing/ChildProcess.h"
#include "testing/DamagedDatabase.h"

using testing_support::kKorvoRoot;
using testing_support::kVornFolder;

namespace {

class VorniFilesTest : public VorniTest {
 protected:
  // Clearing faults here means that a test which stops after failWritesUnder, for example on a
  // failed ASSERT, leaves no failing writes for the next test.
  ~VorniFilesTest() override { machine::clearFaults(); }

  // Uses lstat, so a link is described as itself and not its target; if the call fails, the test
  // records a failure naming the path and the zeroed struct is returned.
  struct stat statOf(const std::string& machinePath) {
    struct stat info {};
    EXPECT_EQ(::lstat(image.host(machinePath).c_str(), &info), 0) << machinePath;
    return info;
  }

  // Sets the euid in the image config, then calls macplat::resetEffectiveUser; after
  // runAsUser(501), the folder test expects kVorniAccessDenied where root succeeded.
  void runAsUser(uid_t uid) {
    image.setConfig("machine", "euid", std::to_string(uid));
    macplat::resetEffectiveUser();
  }
};

// Slashes at the join collapse to one ("a/" + "//b" gives "a/b"), and an empty first part still
// yields a leading slash ("" + "b" gives "/b"). An empty second part adds nothing, and a lone "/"
// as the second part leaves "a/".
TEST(VorniPathTest, AppendPutsExactlyOneSlashBetweenTheParts) {
  const struct {
    const char* first;
    const char* second;
    const char* joined;
  } cases[] = {
      {"a/", "//b", "a/b"}, {"", "b", "/b"}, {"a", "", "a"}, {"a", "b", "a/b"}, {"/x/", "y", "/x/y"}, {"a", "/", "a/"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(vorniPathAppend(c.first, c.second, out));
    EXPECT_EQ(out, c.joined) << c.first << " + " << c.second;
  }
}

// Parts summing to 1000 + 25 = 1025 bytes are refused and leave out as it was; 1000 + 24 = 1024
// bytes are accepted, so the bound lies between those two sums.
TEST(VorniPathTest, AppendRefusesPartsLongerThan1024Bytes) {
  std::string out = "untouched";
  EXPECT_FALSE(vorniPathAppend(std::string(1000, 'a'), std::string(25, 'b'), out));
  EXPECT_EQ(out, "untouched");
  EXPECT_TRUE(vorniPathAppend(std::string(1000, 'a'), std::string(24, 'b'), out));
}

// Trailing slashes are dropped before the last part is taken off ("/a/b/" gives "/a"). The root is
// its own parent, and a bare name or an empty path gives ".".
TEST(VorniPathTest, ParentIsWhatDirnameGives) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"}, {"name", "."}, {"", "."},
  };
  for (const auto& [path, parent] : cases) {
    std::string out;
    EXPECT_TRUE(vorniPathParent(path, out));
    EXPECT_EQ(out, parent) << path;
  }
}

// The link points at a regular file, yet vorniFileExists returns false for it: only
// vorniPathExists counts a link.
TEST_F(VorniFilesTest, ExistenceTestsDoNotFollowALink) {
  image.file("/Library/Application Support/file", "x");
  image.link("/Library/Application Support/link", "/Library/Application Support/file");
  EXPECT_TRUE(vorniFileExists("/Library/Application Support/file"));
  EXPECT_FALSE(vorniFileExists("/Library/Application Support/link"));
  EXPECT_TRUE(vorniPathExists("/Library/Application Support/link"));
  EXPECT_FALSE(vorniDirectoryExists("/Library/Application Support/file"));
  EXPECT_TRUE(vorniDirectoryExists("/Library/Application Support"));
  EXPECT_FALSE(vorniPathExists("/Library/Application Support/missing"));
}

// Creating kVornFolder also makes the missing kKorvoRoot above it, both with mode 0775. An
// existing folder counts as success. A regular file in the way gives kVorniIOError whether it is
// the target or an ancestor. As uid 501 the call is refused and leaves no folder.
TEST_F(VorniFilesTest, CreatesFoldersWithTheMakersModeAsRootOnly) {
  ASSERT_EQ(vorniCreatePath(kVornFolder), kVorniOK);
  EXPECT_EQ(statOf(kKorvoRoot).st_mode & 07777, 0775u);
  EXPECT_EQ(statOf(kVornFolder).st_mode & 07777, 0775u);
  EXPECT_EQ(vorniCreateDirectory(kVornFolder), kVorniOK) << "an existing folder counts as made";
  image.file(std::string(kKorvoRoot) + "/file", "x");
  EXPECT_EQ(vorniCreateDirectory(std::string(kKorvoRoot) + "/file"), kVorniIOError);
  EXPECT_EQ(vorniCreatePath(std::string(kKorvoRoot) + "/file"), kVorniIOError);
  EXPECT_EQ(vorniCreatePath(std::string(kKorvoRoot) + "/file/below"), kVorniIOError);
  runAsUser(501);
  EXPECT_EQ(vorniCreateDirectory(std::string(kKorvoRoot) + "/backup"), kVorniAccessDenied);
  EXPECT_FALSE(image.exists(std::string(kKorvoRoot) + "/backup"));
}

// Before the calls the folder is 0777 and owned by 501:20; afterwards it is root-owned, group 80,
// mode 0755, and vorn.db is 0644 with group 80. The link pdb.db is refused and its target keeps
// 0600. Passing true widens the folder to 01777 and the file to 0666.
TEST_F(VorniFilesTest, AccessRightsGoToRootAndAdminWithoutFollowingLinks) {
  image.folder(kVornFolder, 0777);
  image.file(std::string(kVornFolder) + "/vorn.db", "db", 0666);
  image.owner(kVornFolder, 501, 20);
  image.file("/private/target", "t", 0600);
  image.link(std::string(kVornFolder) + "/pdb.db", "/private/target");
  EXPECT_EQ(vorniSetDbAccess(kVornFolder, "vorn.db", false), kVorniOK);
  EXPECT_EQ(vorniSetDbAccess(kVornFolder, "pdb.db", false), kVorniAccessDenied) << "a refused link is reported";
  EXPECT_EQ(vorniSetDbAccess(kVornFolder, "missing.db", false), kVorniOK) << "nothing there, nothing to set";
  const struct stat folder = statOf(kVornFolder);
  EXPECT_EQ(folder.st_mode & 07777, 0755u);
  EXPECT_EQ(folder.st_uid, 0u);
  EXPECT_EQ(folder.st_gid, 80u);
  const struct stat file = statOf(std::string(kVornFolder) + "/vorn.db");
  EXPECT_EQ(file.st_mode & 07777, 0644u);
  EXPECT_EQ(file.st_gid, 80u);
  EXPECT_EQ(statOf("/private/target").st_mode & 07777, 0600u) << "the link's target is left alone";
  EXPECT_EQ(vorniSetDbAccess(kVornFolder, "vorn.db", true), kVorniOK);
  EXPECT_EQ(statOf(kVornFolder).st_mode & 07777, 01777u);
  EXPECT_EQ(statOf(std::string(kVornFolder) + "/vorn.db").st_mode & 07777, 0666u);
}

// Media_db.db here is a FIFO, which an open can block on, so the call runs through inChild in
// another process. The pipe keeps its mode and owner, while the folder is already 0755, so the
// folder is handled before the file.
TEST_F(VorniFilesTest, AccessRightsLeaveWhatIsNoRegularFileAlone) {
  image.folder(kVornFolder);
  const std::string pipe = std::string(kVornFolder) + "/Media_db.db";
  ASSERT_EQ(::mkfifo(image.host(pipe).c_str(), 0600), 0);
  image.owner(pipe, 501, 20);
  EXPECT_EQ(inChild([] { return vorniSetDbAccess(kVornFolder, "Media_db.db", false); }, 5), kVorniIOError);
  EXPECT_EQ(statOf(pipe).st_mode & 07777, 0600u);
  EXPECT_EQ(statOf(pipe).st_uid, 501u);
  EXPECT_EQ(statOf(kVornFolder).st_mode & 07777, 0755u) << "the folder is still set";
  image.file(std::string(kKorvoRoot) + "/file", "x");
  EXPECT_EQ(vorniSetDbAccess(std::string(kKorvoRoot) + "/file", "vorn.db", false), kVorniIOError)
      << "a file where the folder should be";
}

// vorn.db is a hard link to a file outside the folder; the call is refused and the shared file
// keeps mode 0600 and owner 501.
TEST_F(VorniFilesTest, AccessRightsLeaveAFileWithAnotherNameAlone) {
  image.folder(kVornFolder);
  image.file("/private/var/outside.db", "outside", 0600);
  image.owner("/private/var/outside.db", 501, 20);
  ASSERT_EQ(::link(image.host("/private/var/outside.db").c_str(), image.host(std::string(kVornFolder) + "/vorn.db").c_str()),
            0);
  EXPECT_EQ(vorniSetDbAccess(kVornFolder, "vorn.db", false), kVorniAccessDenied);
  EXPECT_EQ(statOf("/private/var/outside.db").st_mode & 07777, 0600u);
  EXPECT_EQ(statOf("/private/var/outside.db").st_uid, 501u);
}

// The fixture's scope ends inside the constructor, so the database holding payload "P" is complete
// before any test body copies it.
class VorniCopyTest : public VorniFilesTest {
 protected:
  VorniCopyTest() {
    testing_support::VornFixture vorn;
    vorn.payload("P");
  }
  const std::string target = std::string(kKorvoRoot) + "/backup/vorn.db";
};

// Reading payload "P" back shows that the copy opens as a working database.
TEST_F(VorniCopyTest, CopiesTheDatabaseAsAConsistentSnapshot) {
  image.folder(std::string(kKorvoRoot) + "/backup");
  ASSERT_TRUE(vorniCopyDatabaseFile(testing_support::kVornDatabase, target));
  EXPECT_EQ(rows(std::string(kKorvoRoot) + "/backup", "vorn.db", "SELECT payloadID FROM zelp_payload"),
            std::vector<std::string>{"P"});
  EXPECT_EQ(statOf(target).st_mode & 07777, 0644u);
  EXPECT_EQ(*machine::list(std::string(kKorvoRoot) + "/backup"), std::vector<std::string>{"vorn.db"});
}

// With writes under backup failing, the old file's bytes and the folder listing stay as they were,
// so a failed copy leaves neither a changed target nor a leftover file.
TEST_F(VorniCopyTest, AFailedCopyKeepsThePreviousCopy) {
  image.file(target, "previous backup");
  machine::failWritesUnder(std::string(kKorvoRoot) + "/backup");
  EXPECT_FALSE(vorniCopyDatabaseFile(testing_support::kVornDatabase, target));
  machine::clearFaults();
  EXPECT_EQ(image.read(target), "previous backup");
  EXPECT_EQ(*machine::list(std::string(kKorvoRoot) + "/backup"), std::vector<std::string>{"vorn.db"});
}

// After the copy, the victim still reads "precious" and target is a regular file, so the link
// itself was replaced.
TEST_F(VorniCopyTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  image.file("/private/victim", "precious");
  image.link(target, "/private/victim");
  ASSERT_TRUE(vorniCopyDatabaseFile(testing_support::kVornDatabase, target));
  EXPECT_EQ(image.read("/private/victim"), "precious");
  EXPECT_TRUE(S_ISREG(statOf(target).st_mode));
}

TEST_F(VorniCopyTest, ATargetThatIsAFolderOrASourceThatIsMissingFails) {
  image.folder(target);
  EXPECT_FALSE(vorniCopyDatabaseFile(testing_support::kVornDatabase, target));
  EXPECT_FALSE(vorniCopyDatabaseFile(std::string(kVornFolder) + "/missing.db", std::string(kKorvoRoot) + "/other.db"));
  EXPECT_EQ(*machine::list(std::string(kKorvoRoot) + "/backup"), std::vector<std::string>{"vorn.db"});
}

// A file that SQLite cannot read as a database is kept in the backup byte for byte; a sound
// database that another process holds locked is not copied in pieces.
TEST_F(VorniCopyTest, AnUnreadableDatabaseIsCopiedAsItIsALockedOneNot) {
  image.folder(std::string(kKorvoRoot) + "/backup");
  // Each damage kind starts from a freshly built database, so one round's damage cannot carry into
  // the next.
  for (const testing_support::Damage damage : testing_support::kEveryDamage) {
    SCOPED_TRACE(testing_support::nameOf(damage));
    std::filesystem::remove(image.host(testing_support::kVornDatabase));
    { testing_support::VornFixture vorn; }
    const std::string damaged = testing_support::damageDatabase(image, testing_support::kVornDatabase, damage);
    ASSERT_TRUE(vorniCopyDatabaseFile(testing_support::kVornDatabase, target));
    EXPECT_TRUE(image.read(target) == damaged) << "the copy differs";
    EXPECT_TRUE(image.read(testing_support::kVornDatabase) == damaged) << "the source changed";
    EXPECT_EQ(statOf(target).st_mode & 07777, 0644u);
  }
  std::filesystem::remove(image.host(testing_support::kVornDatabase));
  { testing_support::VornFixture vorn; }
  image.file(target, "previous backup");
  // The exclusive lock is held until the test ends; the copy returns false and the previous backup
  // is kept.
  testing_support::DatabaseLock writer(testing_support::kVornDatabase, testing_support::DatabaseLock::Kind::Exclusive);
  EXPECT_FALSE(vorniCopyDatabaseFile(testing_support::kVornDatabase, target));
  EXPECT_EQ(image.read(target), "previous backup");
}

}  // namespace
