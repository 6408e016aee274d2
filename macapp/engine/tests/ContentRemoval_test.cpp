// The product removal list's content removal on a machine image: the entry look-up, token
// resolution, the doubled-folder repair, protected paths, links and the fallback after a
// failed removal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/RemovalFunctions.h"
#include "platform/image/Faults.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Folders.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/installdb/SpoiledDatabase.h"
#include "testing/fixtures/macapp/MacappFixtures.h"

namespace {

using testing_support::ListedProduct;

// Each test builds a machine image with one console user. It runs
// KRVTInstaller::removeProductContent through remove(), then checks which paths still exist and
// what the removal wrote to stderr.
class ContentRemovalTest : public ::testing::Test {
 protected:
  // Every test starts from a reset effective user, the same state the destructor restores.
  ContentRemovalTest() {
    image_.addUser("alice", 501, 20).setConsoleUser("alice");
    macplat::resetEffectiveUser();
  }
  // Clears the removal faults set by failRemovalUnder and the folder look-up failures set by
  // failFolderLookup, so no injected failure carries into the next test.
  ~ContentRemovalTest() override {
    machine::clearFaults();
    macplat::clearFolderFailures();
    macplat::resetEffectiveUser();
  }

  // Runs the removal of (name, version) from `products` and returns the log it wrote.
  std::string remove(const std::vector<ListedProduct>& products, const std::string& name, const std::string& version,
                     const std::string& installFolder, bool* found = nullptr) {
    // The products are written out as a removal list and parsed. EXPECT_TRUE fails the test if
    // parsing gives an empty root, because an empty root takes the Incomplete path instead of the
    // one under test.
    const krvt::XmlRootNode list = krvt::XmlRootNode::parse(testing_support::productRemovalListXml(products));
    EXPECT_TRUE(list);
    ::testing::internal::CaptureStderr();
    // Capture starts before the ledger and the call, so every line the removal logs ends up in the
    // returned string.
    krvt::RunLedger ledger;
    const KRVTInstaller::ContentRemoval result =
        KRVTInstaller::removeProductContent(ledger, name, version, installFolder, list);
    // Any result other than NoEntry counts as found, so an Incomplete removal also reports that an
    // entry matched.
    if (found != nullptr) *found = result != KRVTInstaller::ContentRemoval::NoEntry;
    return ::testing::internal::GetCapturedStderr();
  }

  // Streams the offending path, so a failure shows which of several paths was wrong.
  void expectGone(std::initializer_list<std::string_view> paths) const {
    for (std::string_view path : paths) EXPECT_FALSE(image_.exists(path)) << path;
  }
  // The mirror of expectGone: each path must still exist after the removal.
  void expectKept(std::initializer_list<std::string_view> paths) const {
    for (std::string_view path : paths) EXPECT_TRUE(image_.exists(path)) << path;
  }

  testing_support::ImageBuilder image_;
};

// Two entries share name and version, and only the first is used: the plist listed by the second
// entry stays. bin/tool is listed by neither entry and stays too.
TEST_F(ContentRemovalTest, RemovesListedFilesThenFoldersOfTheFirstMatchingEntry) {
  image_.file("/Applications/Foo/bin/tool", "x")
      .file("/Applications/Foo/share/data", "x")
      .file("/Library/Application Support/Korvo/Foo/1.0/cache", "x")
      .file("/Users/alice/Library/Preferences/com.korvo.foo.plist", "x")
      .file("/Users/alice/Library/Preferences/com.korvo.second.plist", "x");
  // In each ListedProduct the third field lists folder leaves and the fourth file leaves, the
  // field that product.files fills further down. Here share/data is listed as a file inside the
  // listed folder share.
  const std::vector<ListedProduct> products{
      {"Foo", "1.0", {"[INSTALLDIR]/share", "[KorvoCommon]/Foo/1.0"},
       {"[UserPreferences]/com.korvo.foo.plist", "[INSTALLDIR]/share/data"}},
      {"Foo", "1.0", {}, {"[UserPreferences]/com.korvo.second.plist"}},
  };
  bool found = false;
  // The install folder replaces [INSTALLDIR]; [KorvoCommon] and [UserPreferences] resolve to the
  // shared support folder and the console user's preferences, as the expected paths show.
  const std::string log = remove(products, "Foo", "1.0", "/Applications/Foo", &found);
  EXPECT_TRUE(found);
  // The opening line repeats name, version and install folder exactly as they were passed.
  EXPECT_NE(log.find("Removing product content of : Foo (1.0) installed at /Applications/Foo ..."), std::string::npos);
  const std::size_t file = log.find("Successfully removed : /Applications/Foo/share/data ");
  const std::size_t folder = log.find("Successfully removed : /Applications/Foo/share ");
  EXPECT_NE(file, std::string::npos);
  EXPECT_NE(folder, std::string::npos);
  // Files are removed before folders, so the line for share/data comes before the line for share,
  // which contains it. The trailing space in both searches keeps /share from matching /share/data.
  EXPECT_LT(file, folder);
  expectGone({"/Applications/Foo/share", "/Library/Application Support/Korvo/Foo/1.0",
              "/Users/alice/Library/Preferences/com.korvo.foo.plist"});
  expectKept({"/Applications/Foo/bin/tool", "/Users/alice/Library/Preferences/com.korvo.second.plist"});
}

// A name or version matches only as the whole, exact text. A prefix, a cut-off quote, a shorter
// version, another letter case or a string with quotes and a condition appended all miss, and a
// miss logs nothing at all.
TEST_F(ContentRemovalTest, NamesAndVersionsMatchOnlyAsExactTexts) {
  image_.file("/Library/Application Support/Korvo/quoted", "x");
  const std::vector<ListedProduct> products{
      {"Foo \"Pro\"", "1.0", {}, {"[KorvoCommon]/quoted"}},
      {"foo", "1.0", {}, {"[KorvoCommon]/quoted"}},
  };
  // found starts true, so each miss must actively set it to false.
  bool found = true;
  for (const auto& [name, version] : std::vector<std::pair<std::string, std::string>>{
           {"Foo", "1.0"}, {"Foo \"Pro", "1.0"}, {"Foo \"Pro\"", "1"}, {"FOO", "1.0"}, {"Foo \"Pro\"' or '1'='1", "1.0"}}) {
    const std::string log = remove(products, name, version, "/Applications/Foo", &found);
    EXPECT_FALSE(found) << name;
    EXPECT_EQ(log, "") << name;
  }
  // The file survives all five misses. Only the exact name, embedded quotes included, then removes
  // it.
  EXPECT_TRUE(image_.exists("/Library/Application Support/Korvo/quoted"));
  remove(products, "Foo \"Pro\"", "1.0", "/Applications/Foo", &found);
  EXPECT_TRUE(found);
  EXPECT_FALSE(image_.exists("/Library/Application Support/Korvo/quoted"));
}

// An entry inside an XML comment is not seen. The look-up for Foo finds only Bar and returns
// NoEntry, so nothing is logged or removed.
TEST_F(ContentRemovalTest, CommentedOutEntriesAreNotSeen) {
  image_.file("/Library/Application Support/Korvo/x", "x");
  const krvt::XmlRootNode list = krvt::XmlRootNode::parse(
      "<Products><!-- <Product productName=\"Foo\" version=\"1\"><Files><file>[KorvoCommon]/x</file></Files>"
      "</Product> --><Product productName=\"Bar\" version=\"1\"/></Products>");
  ::testing::internal::CaptureStderr();
  krvt::RunLedger ledger;
  EXPECT_EQ(KRVTInstaller::removeProductContent(ledger, "Foo", "1", "/Applications/Foo", list),
            KRVTInstaller::ContentRemoval::NoEntry);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(image_.exists("/Library/Application Support/Korvo/x"));
}

// Without a list nothing listed is removed: that is a failure, and no missing entry (the newest
// generation's engine then does not look the base version up).
TEST_F(ContentRemovalTest, MissingOrEmptyListIsAFailureNotAMissingEntry) {
  // Both a default-constructed root and a list without any Product give Incomplete with "Error in
  // Product XML". Neither is reported as NoEntry.
  for (const krvt::XmlRootNode& list : {krvt::XmlRootNode(), krvt::XmlRootNode::parse("<Products/>")}) {
    ::testing::internal::CaptureStderr();
    krvt::RunLedger ledger;
    EXPECT_EQ(KRVTInstaller::removeProductContent(ledger, "Foo", "1.0", "/Applications/Foo", list),
              KRVTInstaller::ContentRemoval::Incomplete);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error in Product XML"), std::string::npos);
  }
}

// With install folder /Applications/Foo, the leaf [INSTALLDIR]/Foo/bin/x first resolves to
// /Applications/Foo/Foo/bin/x. Because that path repeats the install folder's last component, the
// repaired /Applications/Foo/bin/x is logged as a fixed path. The folder leaf logs both its
// unfixed and its fixed form.
TEST_F(ContentRemovalTest, DoubledInstallFolderIsRepairedOnWholeComponentsOnly) {
  image_.file("/Applications/Foo/bin/x", "x")
      .file("/Users/alice/DATA/A/x", "x")
      .file("/Users/alice/DATA/x", "x")
      .file("/Applications/Korvo/keep", "x");
  bool found = false;
  std::string log = remove({{"Foo", "1", {"[INSTALLDIR]/Foo/bin"}, {"[INSTALLDIR]/Foo/bin/x"}}}, "Foo", "1",
                           "/Applications/Foo", &found);
  EXPECT_NE(log.find("Fixed path '/Applications/Foo/bin/x'"), std::string::npos);
  EXPECT_NE(log.find("Unfixed path '/Applications/Foo/Foo/bin'"), std::string::npos);
  EXPECT_NE(log.find("Fixed path '/Applications/Foo/bin'"), std::string::npos);
  // The repaired folder itself goes, not just the file inside it.
  EXPECT_FALSE(image_.exists("/Applications/Foo/bin"));

  // "DATA/A" holds the text "A/A" but no doubled install folder.
  log = remove({{"Bar", "1", {}, {"/Users/alice/DATA/A/x"}}}, "Bar", "1", "/Applications/A");
  EXPECT_EQ(log.find("Fixed path"), std::string::npos);
  EXPECT_FALSE(image_.exists("/Users/alice/DATA/A/x"));
  EXPECT_TRUE(image_.exists("/Users/alice/DATA/x"));

  // Here the doubled path /Applications/Korvo/Korvo/keep is not repaired. It is reported as
  // missing, and the real file one level up stays.
  log = remove({{"Baz", "1", {}, {"[INSTALLDIR]/Korvo/keep"}}}, "Baz", "1", "/Applications/Korvo");
  EXPECT_EQ(log.find("Fixed path"), std::string::npos);
  EXPECT_NE(log.find("/Applications/Korvo/Korvo/keep, no such file or directory."), std::string::npos);
  EXPECT_TRUE(image_.exists("/Applications/Korvo/keep"));
}

// This case covers an unknown token, a token whose folder look-up fails, a leaf under [INSTALLDIR]
// and a plain token leaf, all in one entry.
TEST_F(ContentRemovalTest, UnknownAndUnresolvedTokensAndMissingInstallFoldersRemoveNothing) {
  image_.file("/Caches/X", "x").file("/Library/Application Support/Korvo/x", "x").file("/NULL/x", "x");
  // One folder look-up in the user domain is made to fail with kFnfErr. The leaf that depends on
  // it is skipped instead of resolved against a missing folder.
  macplat::failFolderLookup(macplat::kUserDomain, macplat::fourCharCode("dlib"), macplat::kFnfErr);
  const std::vector<ListedProduct> products{
      {"Foo", "1", {}, {"[KorvoCommon_x64]/x", "[UserLibrary]/../../Caches/X", "[INSTALLDIR]/x", "[KorvoCommon]/x"}}};
  // Passing "NULL" as the install folder makes this a pseudo product. Its leaves are expected to
  // behave as the comments below describe.
  std::string log = remove(products, "Foo", "1", "NULL");
  // An unknown token stays literal text, so the leaf is reported as a missing file and nothing
  // under it is looked for.
  EXPECT_NE(log.find("[KorvoCommon_x64]/x, no such file or directory."), std::string::npos);
  EXPECT_NE(log.find("Skipped '[UserLibrary]/../../Caches/X'"), std::string::npos);
  // A pseudo product's leaves under "[INSTALLDIR]" name the relative "NULL/...", which is
  // reported missing and never looked for.
  EXPECT_NE(log.find("NULL/x, no such file or directory."), std::string::npos) << log;
  EXPECT_EQ(log.find("Skipped '[INSTALLDIR]/x'"), std::string::npos);
  // The "../../Caches/X" leaf was skipped, so /Caches/X is never reached.
  expectKept({"/Caches/X", "/NULL/x"});
  // The pseudo product's other leaves are still removed.
  expectGone({"/Library/Application Support/Korvo/x"});
  // An empty install folder, or a relative one other than "NULL", gets an explicit skip line for
  // its [INSTALLDIR] leaf. The shared file is recreated each round because the previous removal
  // took it.
  for (const char* installFolder : {"", "Applications/Foo"}) {
    image_.file("/Library/Application Support/Korvo/x", "x");
    log = remove(products, "Foo", "1", installFolder);
    EXPECT_NE(log.find("Skipped '[INSTALLDIR]/x'"), std::string::npos) << installFolder;
  }
}

// Each case lists one folder leaf. Its survivor must still exist, no "Successfully removed" line
// may appear, and logged says whether the "Skipped protected folder" line is written. Spellings
// with other case, doubled or trailing slashes, "." and ".." are judged by the folder they reach,
// e.g. "/Users/../Volumes" reaches /Volumes, so /Volumes/Data stays.
TEST_F(ContentRemovalTest, ProtectedAndHostilePathsStay) {
  image_.folder("/Applications/Foo")
      .folder("/Developer")
      .folder("/System")
      .folder("/Volumes/Data")
      .folder("/Library/ColorSync/Profiles")
      .folder("/Users/alice/Library/Internet Plug-Ins")
      .file("/Users/alice/Library/Preferences/com.other.plist", "keep")
      .link("/Users/alice/Library/Korvo/up", "..")
      .file("/Library/Application Support/Korvo/vorn/pdb.db", "keep")
      .link("/Library/Application Support/here", ".");
  // survivor is a path that would be gone if the leaf had been removed, e.g. a child of the
  // protected folder when the leaf is "/".
  struct Case {
    const char* leaf;
    const char* survivor;
    bool logged;  // a "Skipped protected folder" line; system folders are skipped silently
  };
  // For example, "[KorvoCommon]/.." reaches the shared Application Support folder and is logged as
  // skipped. "/Applications/Utilities/.." reaches /Applications, a system folder, and is skipped
  // silently.
  const Case cases[] = {
      {"/Library", "/Library", false},
      {"/library", "/Library", false},
      {"/", "/Applications", false},
      {"/Library/", "/Library", false},
      {"//Library", "/Library", false},
      {"/Library/.", "/Library", false},
      {"/Applications/Utilities/..", "/Applications", false},
      {"/Users/../Volumes", "/Volumes/Data", false},
      {"[Library]", "/Library", false},
      {"[INSTALLDIR]/..", "/Applications", false},
      {"[UserLibrary]", "/Users/alice/Library", true},
      {"[UserLibrary]/", "/Users/alice/Library", true},
      {"[UserCommon]", "/Users/alice/Library/Application Support", true},
      {"/Users/alice", "/Users/alice", true},
      {"/users/ALICE/", "/Users/alice", true},
      {"/Users/Shared", "/Users/Shared", true},
      {"/var/root", "/var/root", true},
      {"[Common]", "/Library/Application Support", true},
      {"[KorvoCommon]/..", "/Library/Application Support", true},
      {"[FontsFolder]", "/Library/Fonts", true},
      {"/Library/Fonts/", "/Library/Fonts", true},
      {"/Library/ColorSync", "/Library/ColorSync/Profiles", true},
      {"/Users/alice/Library/Internet Plug-Ins", "/Users/alice/Library/Internet Plug-Ins", true},
      // A link inside a token's folder that stays inside it is followed, and where it leads
      // is judged again.
      {"[UserLibrary]/Korvo/up/Preferences", "/Users/alice/Library/Preferences/com.other.plist", true},
      {"[Common]/here/Korvo", "/Library/Application Support/Korvo/vorn/pdb.db", true},
  };
  for (const Case& c : cases) {
    // A fresh one-entry list per case; there is no file leaf, so only the folder leaf is judged.
    const std::string log = remove({{"Foo", "1", {c.leaf}, {}}}, "Foo", "1", "/Applications/Foo");
    EXPECT_TRUE(image_.exists(c.survivor)) << c.leaf;
    EXPECT_EQ(log.find("Successfully removed"), std::string::npos) << c.leaf;
    EXPECT_EQ(log.find("Skipped protected folder") != std::string::npos, c.logged) << c.leaf << "\n" << log;
  }
}

// The maker's folder holds the installer databases and the run's backups: no leaf takes it
// whole, however it is spelt, while a product's install folder and the sub-folders of the
// maker's folder go.
TEST_F(ContentRemovalTest, MakersFolderStaysWhileItsSubFoldersGo) {
  // The image holds the product's folder, the product's sub-folder of the maker's folder, an
  // installer database, a backup database, and a sibling vendor folder that must stay.
  image_.file("/Applications/Foo/x", "x")
      .file("/Library/Application Support/Korvo/Foo/y", "x")
      .file("/Library/Application Support/Korvo/vorn/pdb.db", "keep")
      .file("/Library/Application Support/Korvo/backup20261214T101500/pdb.db", "keep")
      .file("/Library/Application Support/Other/z", "keep");
  // Five of these spellings reach the maker's folder itself and one reaches its parent. The
  // install folder is given with a trailing slash and still resolves to /Applications/Foo.
  const std::string log = remove({{"Foo",
                                   "1",
                                   {"[INSTALLDIR]", "[KorvoCommon]/Foo", "[KorvoCommon]", "[KorvoCommon]/",
                                    "[KorvoCommon]/Foo/..", "[Common]/Korvo", "/Library/Application Support/korvo",
                                    "[KorvoCommon]/.."},
                                   {}}},
                                 "Foo", "1", "/Applications/Foo/");
  expectGone({"/Applications/Foo", "/Library/Application Support/Korvo/Foo"});
  expectKept({"/Library/Application Support/Korvo/vorn/pdb.db",
              "/Library/Application Support/Korvo/backup20261214T101500/pdb.db",
              "/Library/Application Support/Other/z"});
  EXPECT_EQ(log.find("Successfully removed : /Library/Application Support/Korvo "), std::string::npos) << log;
  // The newline right after the folder name ties the skip line to the folder exactly, not to one
  // of its sub-folders.
  EXPECT_NE(log.find("Skipped protected folder : /Library/Application Support/Korvo\n"), std::string::npos);
  // The parent folder reached through "[KorvoCommon]/.." gets its own skip line.
  EXPECT_NE(log.find("Skipped protected folder : /Library/Application Support\n"), std::string::npos);
}

// A database that another process has open stays with every leaf of the entry, whichever way a
// leaf reaches it: the database a removal holds is the one at the path it then removes, also
// after the repair of a doubled install folder.
TEST_F(ContentRemovalTest, ADatabaseALeafReachesStaysWhileAnotherProcessHasItOpen) {
  // The second case reaches the database only after the repair: install folder .../vorn plus
  // [INSTALLDIR]/vorn/pdb.db first doubles vorn.
  const struct {
    const char* how;
    const char* installFolder;
    const char* leaf;
  } cases[] = {
      {"named by its token", "/Applications/Foo", "[KorvoCommon]/vorn/pdb.db"},
      {"behind a doubled install folder", "/Library/Application Support/Korvo/vorn", "[INSTALLDIR]/vorn/pdb.db"},
  };
  // The fixture is scoped so that it is destroyed before the database bytes are read and the hold
  // is taken.
  testing_support::addApplicationSupport(image_);
  { testing_support::PdbFixture pdb; }
  const std::string host = image_.host(testing_support::kPdbDatabase);
  const std::string before = testing_support::hostFileBytes(host);
  // The shared hold lasts as long as reader lives, which covers both cases.
  const std::shared_ptr<void> reader =
      testing_support::heldByAnotherProcess(testing_support::kPdbDatabase, testing_support::DatabaseLock::Kind::Shared);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    image_.file("/Applications/Foo/x", "x");
    // Each entry lists the database plus an unrelated file. The unrelated file must also stay, so
    // a held database blocks the whole entry, not just its own leaf.
    const std::string log = remove({{"Foo", "1", {}, {c.leaf, "/Applications/Foo/x"}}}, "Foo", "1", c.installFolder);
    EXPECT_NE(log.find("ERROR: Nothing of Foo (1) is removed: a database it lists cannot be read or held"),
              std::string::npos)
        << log;
    // The database is compared byte for byte, so even a change that leaves the rows intact would
    // fail here.
    EXPECT_EQ(testing_support::hostFileBytes(host), before);
    expectKept({"/Applications/Foo/x"});
  }
}

// "[INSTALLDIR]" stands for a product's own folder only. A damaged database that records "/"
// would otherwise turn "[INSTALLDIR]/Library/Preferences" into the machine's preferences.
TEST_F(ContentRemovalTest, InstallFolderThatIsNotAProductsOwnRemovesNothingBelowIt) {
  // The image holds preferences under the root folder, in the console user's home, inside a
  // product folder, behind a link to "/", in root's home and in a second user's home.
  image_.file("/Library/Preferences/com.other.plist", "keep")
      .file("/Users/alice/Library/Preferences/com.other.plist", "keep")
      .file("/Applications/Foo/Library/Preferences/x", "keep")
      .link("/Applications/Root", "/")
      .file("/var/root/Library/Preferences/com.other.plist", "keep")
      .file("/Users/bob/Library/Preferences/com.other.plist", "keep")
      .file("/Library/Application Support/Korvo/Foo/y", "x");
  // Each install folder is either "/" spelled another way, a link to it, a user's home (root's
  // reached through /private), or a relative path. None of these is a product's own folder.
  const struct {
    const char* installFolder;
    const char* survivor;
  } cases[] = {
      {"/", "/Library/Preferences/com.other.plist"},
      {"//", "/Library/Preferences/com.other.plist"},
      {"/./", "/Library/Preferences/com.other.plist"},
      {"/Applications/..", "/Library/Preferences/com.other.plist"},
      {"/Applications/Root", "/Library/Preferences/com.other.plist"},
      {"/Users/alice", "/Users/alice/Library/Preferences/com.other.plist"},
      {"/var/root", "/var/root/Library/Preferences/com.other.plist"},
      {"/private/var/root/", "/var/root/Library/Preferences/com.other.plist"},
      {"/Users/bob", "/Users/bob/Library/Preferences/com.other.plist"},
      {"Applications/Foo", "/Applications/Foo/Library/Preferences/x"},
  };
  for (const auto& c : cases) {
    // Recreated each round because the [KorvoCommon] leaf removes it every time.
    image_.file("/Library/Application Support/Korvo/Foo/y", "x");
    const std::string log = remove({{"Foo", "1", {"[INSTALLDIR]/Library/Preferences", "[KorvoCommon]/Foo"}, {}}}, "Foo",
                                   "1", c.installFolder);
    EXPECT_TRUE(image_.exists(c.survivor)) << c.installFolder;
    // The skip line quotes the install folder exactly as given, e.g. "/Applications/.." verbatim,
    // not the folder it reaches.
    const std::string skipped = std::string("Skipped '[INSTALLDIR]/Library/Preferences': the install folder '") +
                                c.installFolder + "'";
    EXPECT_NE(log.find(skipped), std::string::npos) << c.installFolder << "\n" << log;
    // Leaves of the other tokens still go.
    EXPECT_FALSE(image_.exists("/Library/Application Support/Korvo/Foo")) << c.installFolder;
  }
}

// Products are installed into shared folders as well: what is listed below such an install
// folder goes, while the folder itself, as the path of a leaf, stays.
TEST_F(ContentRemovalTest, SharedInstallFolderLosesTheListedContentBelowIt) {
  // Each install folder here is shared with other content, and each case lists one sub-folder
  // below it.
  image_.file("/Applications/Inkwell.app/Contents/x", "x")
      .file("/Applications/Utilities/Korvo Skyvault File Sync/x", "x")
      .file("/Library/Application Support/Korvo/Quillmark Support/5.0/x", "x")
      .file("/Library/Application Support/Korvo/vorn/pdb.db", "keep");
  const struct {
    const char* installFolder;
    const char* listed;
    const char* gone;
    const char* kept;
  } cases[] = {
      {"/Applications", "[INSTALLDIR]/Inkwell.app", "/Applications/Inkwell.app", "/Applications"},
      {"/Applications/Utilities", "[INSTALLDIR]/Korvo Skyvault File Sync",
       "/Applications/Utilities/Korvo Skyvault File Sync", "/Applications/Utilities"},
      {"/Library/Application Support/Korvo", "[INSTALLDIR]/Quillmark Support/5.0",
       "/Library/Application Support/Korvo/Quillmark Support/5.0", "/Library/Application Support/Korvo/vorn/pdb.db"},
  };
  for (const auto& c : cases) {
    // The install folder is also listed twice, as "[INSTALLDIR]" and "[INSTALLDIR]/". Both stay
    // without any "Skipped '" line, while the listed sub-folder goes.
    const std::string log = remove({{"Foo", "1", {c.listed, "[INSTALLDIR]", "[INSTALLDIR]/"}, {}}}, "Foo", "1",
                                   c.installFolder);
    EXPECT_FALSE(image_.exists(c.gone)) << c.installFolder << "\n" << log;
    // For the maker's folder case the kept path is a database inside it, so the check also shows
    // that removing one sub-folder left the sibling alone.
    EXPECT_TRUE(image_.exists(c.kept)) << c.installFolder;
    EXPECT_TRUE(image_.exists(c.installFolder)) << c.installFolder;
    EXPECT_EQ(log.find("Skipped '"), std::string::npos) << c.installFolder << "\n" << log;
  }
}

// The set of folders a removal keeps is looked up, not made: a removal leaves no new
// well-known folder behind that none of its leaves named.
TEST_F(ContentRemovalTest, ProtectedFoldersAreLookedUpWithoutMakingThem) {
  // None of these well-known folders exists in the image beforehand. They must still be missing
  // after a removal that only looked them up to protect them.
  image_.file("/Applications/Foo/x", "x");
  remove({{"Foo", "1", {"[INSTALLDIR]/x"}, {}}}, "Foo", "1", "/Applications/Foo");
  EXPECT_FALSE(image_.exists("/Applications/Foo/x"));
  for (const char* folder :
       {"/Library/ScriptingAdditions", "/Library/ColorSync", "/Users/alice/Library/Internet Plug-Ins"}) {
    EXPECT_FALSE(image_.exists(folder)) << folder;
  }
}

// Links appear as an intermediate component, inside the product's folder, as the leaf itself, as a
// relative escape, and as a token's own folder.
TEST_F(ContentRemovalTest, LinksNeverLeadTheRemovalOutOfTheLeafsFolder) {
  image_.file("/Library/Application Support/Other/VESK/settings", "keep")
      .link("/Users/alice/Library/Application Support/Korvo", "/Library/Application Support/Other")
      .file("/Applications/Foo/Foo.app/Contents/Frameworks/A/lib.dylib", "x")
      .link("/Applications/Foo/Foo.app/Contents/Frameworks/Current", "A")
      .file("/Library/Keep/target", "keep")
      .link("/Applications/Foo/leaf", "/Library/Keep")
      .link("/Applications/Foo/escape", "../../Library/Keep")
      .file("/Applications/Tool.app/x", "keep")
      .link("/Users/alice/Applications", "/Applications");
  // There are four folder leaves and one file leaf; the file is reached through the Current link
  // inside the product's own folder.
  const std::string log = remove(
      {{"Foo", "1",
        {"[UserCommon]/Korvo/VESK", "[INSTALLDIR]/leaf", "[INSTALLDIR]/escape/target", "[UserAppFolder]/Tool.app"},
        {"[INSTALLDIR]/Foo.app/Contents/Frameworks/Current/lib.dylib"}}},
      "Foo", "1", "/Applications/Foo");
  // [UserCommon]/Korvo is a link into another folder, so the VESK leaf is refused. The error names
  // the path as listed, before following the link.
  EXPECT_NE(log.find("ERROR: Not removing /Users/alice/Library/Application Support/Korvo/VESK"), std::string::npos)
      << log;
  expectKept({
      // A link planted in an intermediate component: its target stays.
      "/Library/Application Support/Other/VESK/settings",
      // A link inside the product's own folder is followed; the link itself stays.
      "/Applications/Foo/Foo.app/Contents/Frameworks/Current",
      // A link as the leaf goes itself; its target stays, as does a link leading out.
      "/Library/Keep/target",
      "/Applications/Foo/escape",
      // A token folder that is itself a link is not followed.
      "/Applications/Tool.app/x",
  });
  expectGone({"/Applications/Foo/Foo.app/Contents/Frameworks/A/lib.dylib", "/Applications/Foo/leaf"});
}

// The whole install folder is listed, but one file under it cannot be removed.
TEST_F(ContentRemovalTest, FolderThatCannotGoWholeIsEmptiedAsFarAsPossible) {
  image_.file("/Applications/Foo/a/b/locked", "x")
      .file("/Applications/Foo/a/b/other", "x")
      .file("/Applications/Foo/a/c/d", "x")
      .file("/Applications/Foo/e", "x");
  // Removal of this one path is made to fail. Everything around it is still removed, and a single
  // error is reported for the top folder.
  machine::failRemovalUnder("/Applications/Foo/a/b/locked");
  const std::string log = remove({{"Foo", "1", {"[INSTALLDIR]"}, {}}}, "Foo", "1", "/Applications/Foo");
  EXPECT_NE(log.find("ERROR: Failed to remove : /Applications/Foo (Some of the files/folders could not be deleted. "
                     "Ensure that files are not locked and then manually remove the same.)"),
            std::string::npos);
  // Only the locked file is checked to remain; its folders a and b must remain as well for it to
  // exist.
  expectKept({"/Applications/Foo/a/b/locked"});
  expectGone({"/Applications/Foo/a/b/other", "/Applications/Foo/a/c", "/Applications/Foo/e"});
}

// Each leaf gets its own line, and a leaf that cannot go never stops the others.
TEST_F(ContentRemovalTest, EveryLeafIsLoggedAndTheRestGoesOn) {
  // The image holds a removable file, a locked file, a folder whose removal fails, and a file in
  // another product's folder.
  image_.file("/Applications/Foo/present", "x")
      .file("/Applications/Foo/locked", "x")
      .file("/Applications/Foo/held/inside", "x")
      .file("/Applications/Bar/x", "keep");
  machine::failRemovalUnder("/Applications/Foo/locked");
  machine::failRemovalUnder("/Applications/Foo/held");
  // Each leaf is paired with the line it must produce. "present/below" is missing because present
  // is a file. A leaf under a failing folder is still reported plainly missing.
  const std::pair<const char*, const char*> cases[] = {
      {"[INSTALLDIR]/absent", "/Applications/Foo/absent, no such file or directory."},
      {"[INSTALLDIR]/present/below", "/Applications/Foo/present/below, no such file or directory."},
      {"[INSTALLDIR]/held/absent", "/Applications/Foo/held/absent, no such file or directory."},
      {"[INSTALLDIR]/locked", "ERROR: Failed to remove : /Applications/Foo/locked (Some of the files"},
      {"[INSTALLDIR]/../Bar/x", "ERROR: Not removing /Applications/Foo/../Bar/x: it lies outside /Applications/Foo"},
      {"[INSTALLDIR]/present", "Successfully removed : /Applications/Foo/present "},
  };
  ListedProduct product{"Foo", "1", {}, {}};
  // All six leaves become file leaves of one entry, in this order. The one removable leaf comes
  // last, so it goes only if none of the earlier failures stopped the run.
  for (const auto& [leaf, line] : cases) product.files.push_back(leaf);
  const std::string log = remove({product}, "Foo", "1", "/Applications/Foo");
  for (const auto& [leaf, line] : cases) EXPECT_NE(log.find(line), std::string::npos) << leaf << "\n" << log;
  expectGone({"/Applications/Foo/present"});
  // The locked file, the failing folder's content and the other product's file all stay.
  expectKept({"/Applications/Foo/locked", "/Applications/Foo/held/inside", "/Applications/Bar/x"});
}

}  // namespace
