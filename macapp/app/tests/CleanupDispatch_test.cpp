// Which clean-ups each entry and each group gets, in order, through a recording engine.
#include "macapp/app/KRVTInstallersController.h"

#include <gtest/gtest.h>

#include "macapp/app/tests/RecordingEngine.h"
#include "testing/ImageBuilder.h"
#include "testing/QuietStandardError.h"

namespace {

using Kind = KRVTInstaller::Kind;
using macapp_test::entry;
using macapp_test::RecordingEngine;

using Calls = std::vector<std::string>;

// Each case passes one entry and a group prefix to cleanSelectedEntry and compares the engine's
// recorded calls, in order. Entries made without a kind are routed by name, and the lowercase
// desktop name still reaches KVQ. A product under Uninstall gets "backup" before "pdb" and "zt"
// under 1., 8., 9. and 11. A collection under Installers always gets "vorn" first, but the
// database steps follow only under 3. Under 8., 10. and 12. it gets "vorn" alone.
TEST(CleanupDispatch, SelectedEntryByKindGroupAndFolder) {
  const auto product = entry("/Library/Application Support/Korvo/Uninstall/P1.db", "P");
  const auto collection = entry("/Library/Application Support/Korvo/Installers/c1/Setup.app", "C");
  struct Case {
    std::shared_ptr<KRVTInstaller> entry;
    const char* prefix;
    Calls expected;
  };
  const std::vector<Case> cases = {
      {entry("/a", "Korvo Application Manager for Mac OSX 10.6"), "1.", {"SVM Korvo Application Manager for Mac OSX 10.6"}},
      {entry("/a", "korvo skyvault desktop"), "1.", {"KVQ korvo skyvault desktop"}},
      {entry("/a", "Korvo Id Credentials"), "11.", {"RUZ Korvo Id Credentials"}},
      {entry("/a", "Fix Host File"), "12.", {"hosts Fix Host File"}},
      // Discovery's kind decides over a name a file gave, and sends a product to the engine of
      // the database that lists it alone.
      {entry("/Library/Application Support/Korvo/Uninstall/X.db", "Fix Host File", Kind::MiddleGenerationProduct),
       "6.", {"backup", "pdb Fix Host File"}},
      {entry("/Library/Application Support/Korvo/Uninstall/X_1_0.app", "N", Kind::NewestGenerationProduct), "1.",
       {"backup", "zt N"}},
      {product, "1.", {"backup", "pdb P", "zt P"}},
      {product, "8.", {"backup", "pdb P", "zt P"}},
      {collection, "3.", {"vorn C", "backup", "pdb C", "zt C"}},
      {collection, "8.", {"vorn C"}},
      {product, "9.", {"vorn P", "backup", "pdb P", "zt P"}},
      {collection, "10.", {"vorn C"}},
      {product, "11.", {"backup", "pdb P", "zt P"}},
      {collection, "12.", {"vorn C"}},
  };
  testing_support::QuietStandardError quiet;
  for (const Case& c : cases) {
    // A new engine and controller per case start the recorded calls empty.
    RecordingEngine engine;
    KRVTInstallersController controller(&engine);
    controller.cleanSelectedEntry(c.entry, c.prefix);
    EXPECT_EQ(engine.calls, c.expected) << c.entry->name() << " " << c.prefix;
  }
}

// engine.lists gives the entries the engine returns for a "list" of each prefix. The controller
// maps the title to a prefix, lists it, dispatches each entry by kind in list order and then runs
// the group-wide steps. Under "All", "backup" comes before the list, the host-file entry produces
// no call, and the file sweeps, "pdb-based" and "inventories" follow the entries. "LS6 Only"
// differs from "LS6" by leaving out both "backup" and "pdb-based". The long Skyvault title lists
// "2." with no backup at all.
TEST(CleanupDispatch, CleanAllByTitle) {
  const auto newest = entry("/Library/Application Support/Korvo/Uninstall/X_1_0.app", "N", Kind::NewestGenerationProduct);
  const auto desktop = entry("/Applications/Utilities/Korvo Skyvault/KVQ", "Korvo Skyvault Desktop", Kind::DesktopApplication);
  const auto hosts = entry("/Users/alice/Library/Application Support/Korvo/VESK", "Fix Host File", Kind::HostFileFix);
  const auto credentials = entry("/Users/alice/Library/Application Support/Korvo/VESK/ruz.db", "Korvo Id Credentials",
                                 Kind::CredentialStore);
  const auto collection = entry("/Library/Application Support/Korvo/Installers/c1/Setup.app", "C", Kind::Collection);
  const auto product = entry("/Library/Application Support/Korvo/Uninstall/P1.db", "P", Kind::MiddleGenerationProduct);
  struct Case {
    std::string title;
    Calls expected;
  };
  const std::vector<Case> cases = {
      {"All",
       {"backup", "list 1.", "KVQ Korvo Skyvault Desktop", "RUZ Korvo Id Credentials", "vorn C", "pdb P", "zt N",
        "files LSInstaller LS3_LS4", "pdb-based", "files LSInstaller LS5_LS6_EXCLUDING_YAV", "inventories"}},
      {"LS3", {"list 10.", "vorn C", "files LSInstaller LS3_LS4"}},
      {"LS6", {"backup", "list 6.", "pdb P", "pdb-based"}},
      {"LS6 Only", {"list 6.", "pdb P"}},
      {"LS5-LS5.5", {"backup", "list 8.", "pdb P", "pdb-based"}},
      {"Korvo Id Credentials", {"backup", "list 11.", "RUZ Korvo Id Credentials"}},
      {"Skyvault 2017, 2015, 2014, Skyvault & LS6 Products",
       {"list 2.", "KVQ Korvo Skyvault Desktop", "pdb P", "zt N"}},
  };
  testing_support::QuietStandardError quiet;
  for (const Case& c : cases) {
    RecordingEngine engine;
    engine.lists["1."] = {desktop, hosts, credentials, collection, product, newest};
    engine.lists["10."] = {collection};
    engine.lists["6."] = {product};
    engine.lists["8."] = {product};
    engine.lists["11."] = {credentials};
    engine.lists["2."] = {desktop, product, newest};
    KRVTInstallersController controller(&engine);
    // The ledger is only passed through here, and nothing in it is checked.
    krvt::RunLedger ledger;
    EXPECT_TRUE(controller.initializeListAndPerformCleanup(c.title, ledger));
    EXPECT_EQ(engine.calls, c.expected) << c.title;
  }
}

// Without a usable removal list, or without the backup of the databases, a clean-up would
// delete what it cannot restore or take records and leave the files: it removes nothing.
TEST(CleanupDispatch, NoUsableListOrNoBackupRemovesNothing) {
  const auto desktop = entry("/Applications/Utilities/Korvo Skyvault/KVQ", "Korvo Skyvault Desktop", Kind::DesktopApplication);
  const auto credentials = entry("/Users/alice/Library/Application Support/Korvo/VESK/ruz.db", "Korvo Id Credentials",
                                 Kind::CredentialStore);
  const auto collection = entry("/Library/Application Support/Korvo/Installers/c1/Setup.app", "C", Kind::Collection);
  const auto product = entry("/Library/Application Support/Korvo/Uninstall/P1.db", "P", Kind::MiddleGenerationProduct);
  struct Case {
    std::string title;
    bool listUsable;
    bool backupSucceeds;
    bool underWay;
    Calls expected;
  };
  // With an unusable list nothing runs, not even the backup, and the call returns false. With a
  // failing backup, "backup" is the only call, it comes before any "list", and the call returns
  // false. "LS3" never asks for a backup, so it runs in full and reports the clean-up as under
  // way.
  const std::vector<Case> cases = {
      {"All", false, true, false, {}},
      {"LS3", false, true, false, {}},
      {"Korvo Id Credentials", false, true, false, {}},
      {"All", true, false, false, {"backup"}},
      {"LS5-LS5.5", true, false, false, {"backup"}},
      {"Korvo Id Credentials", true, false, false, {"backup"}},
      // Groups that make no backup are not held up by one.
      {"LS3", true, false, true, {"list 10.", "vorn C", "files LSInstaller LS3_LS4"}},
  };
  testing_support::QuietStandardError quiet;
  for (const Case& c : cases) {
    RecordingEngine engine;
    engine.listUsable = c.listUsable;
    engine.backupSucceeds = c.backupSucceeds;
    engine.lists["1."] = {desktop, credentials, collection, product};
    engine.lists["8."] = {product};
    engine.lists["10."] = {collection};
    engine.lists["11."] = {credentials};
    KRVTInstallersController controller(&engine);
    krvt::RunLedger ledger;
    EXPECT_EQ(controller.initializeListAndPerformCleanup(c.title, ledger), c.underWay) << c.title;
    EXPECT_EQ(engine.calls, c.expected) << c.title;
  }
}

// Every case here fails the backup; listUsable varies. With an unusable list only the host-file
// fix still runs. With a usable list, a product stops after the failed "backup". A collection
// under 3. gets its "vorn" removal first, then the attempt, and nothing after it.
TEST(CleanupDispatch, SelectedEntryWithoutUsableListOrBackup) {
  const auto product = entry("/Library/Application Support/Korvo/Uninstall/P1.db", "P");
  const auto collection = entry("/Library/Application Support/Korvo/Installers/c1/Setup.app", "C");
  struct Case {
    std::shared_ptr<KRVTInstaller> entry;
    const char* prefix;
    bool listUsable;
    Calls expected;
  };
  const std::vector<Case> cases = {
      {product, "1.", false, {}},
      {collection, "10.", false, {}},
      {entry("/a", "Korvo Id Credentials"), "11.", false, {}},
      {entry("/a", "korvo skyvault desktop"), "1.", false, {}},
      // The host-file fix reads no removal list.
      {entry("/a", "Fix Host File"), "12.", false, {"hosts Fix Host File"}},
      // A failed backup keeps the products in the databases it was to save; the collection
      // of vorn.db, which has its own standing backup, still goes.
      {product, "1.", true, {"backup"}},
      {collection, "3.", true, {"vorn C", "backup"}},
  };
  testing_support::QuietStandardError quiet;
  for (const Case& c : cases) {
    RecordingEngine engine;
    engine.listUsable = c.listUsable;
    engine.backupSucceeds = false;
    KRVTInstallersController controller(&engine);
    controller.cleanSelectedEntry(c.entry, c.prefix);
    EXPECT_EQ(engine.calls, c.expected) << c.entry->name() << " " << c.prefix;
  }
}

// prefixForTitle matches titles exactly and with case, so "ls6" has no prefix. An empty prefix
// falls back to the All group.
TEST(CleanupDispatch, GroupsAndPrefixes) {
  const std::vector<EditionGroup>& groups = editionGroups();
  ASSERT_EQ(groups.size(), 12u);
  EXPECT_STREQ(groups.front().title, "All");
  EXPECT_STREQ(groups.back().title, "Fix Host File");
  EXPECT_EQ(KRVTInstallersController::prefixForTitle("LS6"), "6.");
  EXPECT_EQ(KRVTInstallersController::prefixForTitle("Skyvault 2017, 2015, 2014, Skyvault & LS6 Products"), "2.");
  EXPECT_EQ(KRVTInstallersController::prefixForTitle("ls6"), std::nullopt);
  EXPECT_EQ(editionGroupWithPrefix("10.").id, EditionGroupId::LS3);
  EXPECT_EQ(editionGroupWithPrefix("").id, EditionGroupId::All);
}

// cleanAllEnabled answers for each prefix from which files exist in the image. With none present,
// every prefix checked is off. The backup vorn.db turns on 7. and 10. but not 1. or 12. The
// preserved pdb turns on 1. and 6. but not 9. The credential database in the console user's
// Library turns on 11. alone.
TEST(CleanupDispatch, CleanAllEnabledByProbePaths) {
  struct Case {
    std::vector<std::string> present;
    std::vector<std::pair<const char*, bool>> expected;
  };
  const std::string common = "/Library/Application Support/Korvo";
  const std::vector<Case> cases = {
      {{}, {{"1.", false}, {"8.", false}, {"11.", false}, {"12.", false}}},
      {{common + "/backup/vorn.db"}, {{"7.", true}, {"10.", true}, {"1.", false}, {"12.", false}}},
      {{common + "/vorn/pdb.db_preserved"}, {{"1.", true}, {"6.", true}, {"9.", false}}},
      {{"/Users/alice/Library/Application Support/Korvo/VESK/ruz.db"}, {{"11.", true}, {"1.", false}}},
  };
  for (const Case& c : cases) {
    testing_support::ImageBuilder image;
    // A console user with a home Library owned by uid 501 and gid 20 gives the per-user probe path
    // a place to resolve.
    image.addUser("alice", 501, 20).setConsoleUser("alice");
    image.folder("/Users/alice/Library").owner("/Users/alice/Library", 501, 20);
    image.folder(common);
    for (const std::string& path : c.present) image.file(path, "x");
    for (const auto& [prefix, enabled] : c.expected) {
      EXPECT_EQ(KRVTInstallersController::cleanAllEnabled(prefix), enabled) << prefix;
    }
  }
}

// _compareVersionString returns -1, 0 or 1 and compares dot-separated parts as numbers: "10.0" is
// above "9.9", and missing parts count as zero, so "9.0" equals "9". A letter or empty part also
// counts as 0, so "1.a" equals "1.0" and "1..2" equals "1.0.2". In "2.b.3" against "2.0.4", the b
// reads as 0 and then 3 < 4 gives -1.
TEST(CleanupDispatch, CompareVersionStrings) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {{"9.0", "9.0.1", -1}, {"10.0", "9.9", 1}, {"9.0", "9", 0},   {"1.a", "1.0", 0},
                        {"", "1", -1},        {"1..2", "1.0.2", 0}, {"2.b.3", "2.0.4", -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(KRVTInstallersController::_compareVersionString(c.a, c.b), c.expected) << c.a << " " << c.b;
  }
}

}  // namespace
