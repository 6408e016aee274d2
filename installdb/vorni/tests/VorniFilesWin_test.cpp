/*
 * Windows tests for the vorni path helpers, the lookup of the root folder, the access list placed
 * on the database folder and file, and read-only sessions. Each test builds a Windows machine
 * image with ImageBuilder and sets the shell_folders entries that the root lookup reads. It then
 * checks files, links and security descriptors in that image after the call.
 */
#include <gtest/gtest.h>

#include <string>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/VorniDataStore.h"
#include "installdb/vorni/VorniFiles.h"
#include "installdb/vorni/VorniSession.h"
#include "platform/win/Security.h"
#include "platform/win/Text.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"

namespace {

using testing_support::ImageBuilder;

// Paths inside the image, all under the common files folder that the root lookup resolves to.
const char kCommonFiles[] = "C:\\Program Files (x86)\\Common Files";
const char kVornFolder[] = "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn";
const char kPdb[] = "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn\\pdb.db";
const char kMedia[] = "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn\\Media_db.db";

// Extra separators are trimmed so one backslash joins the parts, an empty second part leaves the
// first unchanged, and forward slashes are kept. 250 + 1 + 11 = 262 units fail and leave out
// untouched. Ten é, which are 20 bytes but 10 units, give 261 units and pass.
TEST(VorniWindowsPathTest, AppendJoinsWithOneBackslashWithinTheLimit) {
  const struct {
    const char* first;
    const char* second;
    const char* joined;
  } cases[] = {
      {"C:\\a\\", "\\\\b", "C:\\a\\b"}, {"C:\\a", "", "C:\\a"}, {"C:\\a", "b\\", "C:\\a\\b"},
      {"C:\\", "b", "C:\\b"},          {"C:", "\\", "C:\\"},   {"C:\\a", "b/c", "C:\\a\\b/c"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(vorniPathAppend(c.first, c.second, out));
    EXPECT_EQ(out, c.joined) << c.first << " + " << c.second;
  }
  // The limit counts UTF-16 units: "é" is two bytes but one unit.
  std::string out = "untouched";
  EXPECT_FALSE(vorniPathAppend(std::string(250, 'a'), std::string(11, 'b'), out));
  EXPECT_EQ(out, "untouched");
  std::string accented;
  for (int i = 0; i < 10; ++i) accented += "\xc3\xa9";
  EXPECT_TRUE(vorniPathAppend(std::string(250, 'a'), accented, out));
}

// Both slash kinds split components. A bare name gives ".", and a drive root or a plain root keeps
// its backslash.
TEST(VorniWindowsPathTest, ParentDropsTheLastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\a\\b", "C:\\a"}, {"C:\\a", "C:\\"}, {"name", "."}, {"C:\\a/b", "C:\\a"}, {"\\a", "\\"},
  };
  for (const auto& [path, parent] : cases) {
    std::string out;
    EXPECT_TRUE(vorniPathParent(path, out));
    EXPECT_EQ(out, parent) << path;
  }
}

// With no entries set, the 32-bit default folder is used, and with both entries empty the lookup
// fails. The default entry is used next, with its trailing backslash dropped, and csidl_43 takes
// precedence over it once it is set.
TEST(VorniWindowsRootTest, TheRootIsTheCommonProgramFilesFolderWithKorvo) {
  ImageBuilder image{ImageBuilder::Os::Windows};
  std::string root;
  // Not named by the image: the standard folder of a 32-bit program.
  ASSERT_TRUE(vorniDbPath(root));
  EXPECT_EQ(root, "C:\\Program Files (x86)\\Common Files\\Korvo");
  image.setConfig("shell_folders", "csidl_43", "").setConfig("shell_folders", "csidl_43_default", "");
  EXPECT_FALSE(vorniDbPath(root));
  image.setConfig("shell_folders", "csidl_43_default", "C:\\Common\\");
  ASSERT_TRUE(vorniDbPath(root));
  EXPECT_EQ(root, "C:\\Common\\Korvo");
  image.setConfig("shell_folders", "csidl_43", kCommonFiles);
  ASSERT_TRUE(vorniDbPath(root));
  EXPECT_EQ(root, "C:\\Program Files (x86)\\Common Files\\Korvo");
  EXPECT_EQ(vorniStoreFlavour(), VorniFlavour::Windows);
}

// Opening a pdb session creates the vorn folder and pdb.db. Both get a protected list granting
// administrators full access and everyone read access, inheritable by children. vorniSetDbAccess
// on a link reports access denied and leaves the target's list unprotected.
TEST(VorniWindowsAccessTest, OpeningSetsTheProtectedListOnTheFolderAndTheFile) {
  ImageBuilder image{ImageBuilder::Os::Windows};
  image.setConfig("shell_folders", "csidl_43", kCommonFiles);
  image.folder(kCommonFiles);
  VorniSession* session = nullptr;
  ASSERT_EQ(pdbOpenSession(&session), kVorniOK);
  EXPECT_EQ(session->store->accessStatus(), kVorniOK);
  EXPECT_EQ(pdbCloseSession(session), kVorniOK);
  const auto listOf = [](const char* path) {
    winplat::SecurityDescriptor descriptor;
    EXPECT_EQ(winplat::getNamedSecurity(winplat::utf8ToWide(path), winplat::DACL_SECURITY_INFORMATION, &descriptor), 0);
    return descriptor;
  };
  const winplat::Acl expected = {
      {winplat::AceType::Allow, winplat::kSidAdministrators, winplat::GENERIC_ALL, winplat::SUB_CONTAINERS_AND_OBJECTS_INHERIT},
      {winplat::AceType::Allow, winplat::kSidEveryone, winplat::GENERIC_READ, winplat::SUB_CONTAINERS_AND_OBJECTS_INHERIT},
  };
  for (const char* path : {kVornFolder, kPdb}) {
    const winplat::SecurityDescriptor descriptor = listOf(path);
    EXPECT_TRUE(descriptor.daclProtected) << path;
    EXPECT_EQ(descriptor.dacl, std::optional<winplat::Acl>(expected)) << path;
  }
  // A link where the file should be is no database file: refused, and nothing passes to its target.
  image.file("C:\\target.db", "");
  image.link("C:\\Program Files (x86)\\Common Files\\Korvo\\vorn\\linked.db", "C:\\target.db");
  EXPECT_EQ(vorniSetDbAccess(kVornFolder, "linked.db", true), kVorniAccessDenied);
  EXPECT_FALSE(listOf("C:\\target.db").daclProtected);
}

// Only the common files folder exists, with no vorn folder, so each test decides which databases
// are present.
class VorniReadOnlySessionTest : public ::testing::Test {
 protected:
  ImageBuilder image{ImageBuilder::Os::Windows};
  void SetUp() override {
    image.setConfig("shell_folders", "csidl_43", kCommonFiles);
    image.folder(kCommonFiles);
  }
};

// Both read-only opens report not found, set the session to null even when it started non-null,
// reject a null out pointer, and create no folder.
TEST_F(VorniReadOnlySessionTest, AMissingDatabaseIsNotFoundAndNothingIsCreated) {
  for (auto open : {pdbOpenSessionReadOnly, mdbOpenSessionReadOnly}) {
    VorniSession* session = reinterpret_cast<VorniSession*>(1);
    EXPECT_EQ(open(&session), kVorniNotFound);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(open(nullptr), kVorniBadArgument);
  }
  EXPECT_FALSE(image.exists(kVornFolder));
  EXPECT_EQ(vorniCloseReadOnlySession(nullptr), kVorniBadArgument);
}

// pdb.db is a version-1 file and the media file is empty. Unchanged pdb bytes, a still-empty media
// file and no backup folder show that neither read-only session wrote anything.
TEST_F(VorniReadOnlySessionTest, OpensTheFileAsItStandsAndCloseWritesNothing) {
  image.folder(kVornFolder);
  { testing_support::PdbFixture pdb(1, kVornFolder); pdb.payload("{P}"); }
  // A media file without its schema: a writing open would bring it to version 1.
  image.file(kMedia, "");
  image.link("C:\\Program Files (x86)\\Common Files\\Korvo\\vorn\\vorn.db", "C:\\elsewhere.db");
  const std::string pdbBefore = image.read(kPdb).value();

  VorniSession* payloads = nullptr;
  ASSERT_EQ(pdbOpenSessionReadOnly(&payloads), kVorniOK);
  PdbPayloadInfo info;
  EXPECT_EQ(pdbGetPayload(payloads, "{P}", &info), kVorniOK);
  // A change is refused by the connection, not written.
  EXPECT_NE(payloads->store->queryNR("DELETE FROM payloads"), kVorniOK);
  EXPECT_EQ(vorniCloseReadOnlySession(payloads), kVorniOK);

  VorniSession* media = nullptr;
  ASSERT_EQ(mdbOpenSessionReadOnly(&media), kVorniOK);
  EXPECT_EQ(vorniCloseReadOnlySession(media), kVorniOK);

  EXPECT_EQ(image.read(kPdb).value(), pdbBefore);
  EXPECT_EQ(image.read(kMedia).value(), "");
  EXPECT_FALSE(image.exists("C:\\Program Files (x86)\\Common Files\\Korvo\\backup"));
}

}  // namespace
