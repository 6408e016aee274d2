// The newest generation's engine on a machine image: which product a match name removes, the
// processes stopped first, the base-version fallback of the removal list, the uninstall
// entries, and the version look-up of the file-synchronisation product.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/ProductMatch.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Processes.h"
#include "testing/ImageBuilder.h"
#include "testing/JournalEntries.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/macapp/MacappFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

using testing_support::ListedProduct;
using testing_support::NuvProduct;

// Each product's uninstall entries live here as "<code>_<underscored version>.app" and ".db".
// Removing one product must take only its own entries from this folder.
const std::string kUninstall = "/Library/Application Support/Korvo/Uninstall";

// Gives the installed products of ztnuv.db as "code version" strings, for example "X 11.0".
// Returning a set makes comparisons ignore row order.
std::set<std::string> products() {
  const std::vector<std::string> rows = testing_support::queryNuvDatabase(
      testing_support::kNuvDatabasePath, "SELECT QUVCode || ' ' || ProductVersion FROM product_installation_info");
  return {rows.begin(), rows.end()};
}

// This is a plain substring search, so the expected text may sit anywhere in the log, including
// inside a longer line.
bool contains(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

// One image per case: the products listed in `kProducts`, each installed in
// "/Applications/<code> <version>" with a listed "<code>.app" there.
class NewestGenerationImage {
 public:
  // Each case builds a fresh image with alice as console user. The effective user and the process
  // scripts are reset, so no state carries over from an earlier case.
  NewestGenerationImage() {
    image_.addUser("alice", 501, 20).setConsoleUser("alice");
    testing_support::addApplicationSupport(image_);
    macplat::resetEffectiveUser();
    macplat::clearProcessScripts();
    testing_support::NuvDatabaseContent content;
    for (const NuvProduct& product : kProducts) {
      const std::string folder = "/Applications/" + product.code + " " + product.version;
      image_.file(folder + "/" + product.code + ".app/x", "x");
      content.product(product).meta(product, "Name", "Name " + product.code).meta(product, "InstallDir", folder);
      // The entry name joins the code and the version with its dots turned into underscores. For
      // example, X 11.0 gives "X_11_0" and TOLP 2.3.4 gives "TOLP_2_3_4".
      const std::string entry = product.code + "_" + krvt::underscoredVersion(product.version);
      image_.file(kUninstall + "/" + entry + ".app/x", "x").file(kUninstall + "/" + entry + ".db", "db");
    }
    // B 3.1 gets base version 3.0, which is the only B version the removal list names. E 2.0 gets
    // base 1.0 while its own version is also listed. This lets the base-version fallback be seen
    // both taken and skipped.
    content.meta(kBased, "BaseVersion", "3.0").meta(kListedTwice, "BaseVersion", "1.0");
    // DEP 1.0 has no folder or uninstall entry, only a reference to X 11.0. Removing X 11.0 is
    // expected to take DEP's record with it.
    content.product(kDependent).reference(kDependent, {"X", "11.0"});
    content.write();
    // This uninstall database is named by the code alone. It goes with X 11.0 but must stay while
    // X 11.0's record stays.
    image_.file(kUninstall + "/X.db", "db");
  }
  ~NewestGenerationImage() { macplat::resetEffectiveUser(); }

  // Runs the engine with the list of every product's own version (the based and the listed
  // twice products as described below); returns the log.
  std::string cleanup(const std::string& matchName, bool withList = true) {
    // The list follows kProducts order but leaves out B and F. B is then listed only at its base
    // version, and F not at all.
    std::vector<ListedProduct> list;
    for (const NuvProduct& product : kProducts) {
      if (product.code == "B" || product.code == "F") continue;
      list.push_back({"Name " + product.code, product.version, {"[INSTALLDIR]/" + product.code + ".app"}, {}});
    }
    list.push_back({"Name B", "3.0", {"[INSTALLDIR]/B.app"}, {}});
    list.push_back({"Name E", "1.0", {"[INSTALLDIR]/E.app"}, {}});
    // With B and F left out, index 4 is E 2.0 (after MERVX, MERV, X 1.0 and X 11.0). Its entry is
    // pointed at a folder that does not exist.
    list[4].folders = {"[INSTALLDIR]/Nothing.app"};  // E 2.0's own entry removes nothing
    // Without a list, the engine gets an empty root. It reports that as "Error in Product XML".
    const krvt::XmlRootNode root =
        withList ? krvt::XmlRootNode::parse(testing_support::productRemovalListXml(list)) : krvt::XmlRootNode();
    ::testing::internal::CaptureStderr();
    krvt::RunLedger ledger;
    EXPECT_TRUE(KRVTInstaller::cleanupZT(ledger, matchName, root));
    return ::testing::internal::GetCapturedStderr();
  }

  // A product counts as installed while the ".app" folder its list entry names is still there.
  bool installed(const NuvProduct& product) const {
    return image_.exists("/Applications/" + product.code + " " + product.version + "/" + product.code + ".app");
  }

  // In database order: a code that begins another code, two versions where one ends the other.
  static inline const std::vector<NuvProduct> kProducts = {{"MERVX", "1.0"}, {"MERV", "1.0"}, {"X", "1.0"},
                                                           {"X", "11.0"},    {"E", "2.0"},    {"TOLP", "2.3.4"},
                                                           {"SVXP", "1.0"},  {"B", "3.1"},    {"F", "1.0"}};
  // These three name the special products of the image. kDependent is not in kProducts, so it gets
  // no folder, no entry and no list line.
  static inline const NuvProduct kBased{"B", "3.1"};
  static inline const NuvProduct kListedTwice{"E", "2.0"};
  static inline const NuvProduct kDependent{"DEP", "1.0"};

  testing_support::ImageBuilder image_;
};

// A match needs the exact code, then '_' or '-', then the whole version with underscores for dots.
// So a prefix of the code ("MERV" against "MERVX" and the reverse), a partial version ("X_1"), a
// dot separator, dots in the version and an empty code all fail.
TEST(NewestGenerationCleanupTest, MatchIsExactCodeSeparatorAndVersion) {
  const struct {
    const char* name;
    const char* code;
    const char* version;
    bool matches;
  } cases[] = {
      {"X_11_0", "X", "11.0", true},         {"X_11_0", "X", "1.0", false},       {"X-1_0", "X", "1.0", true},
      {"MERV_1_0", "MERVX", "1.0", false},   {"MERVX_1_0", "MERV", "1.0", false}, {"X_1", "X", "1.0", false},
      {"X.1_0", "X", "1.0", false},          {"X_1.0", "X", "1.0", false},        {"_1_0", "", "1.0", false},
      {"TOLP_2_3_4", "TOLP", "2.3.4", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(krvt::matchesProduct(c.name, c.code, c.version), c.matches) << c.name << " " << c.code;
  }
}

TEST(NewestGenerationCleanupTest, MatchNameRemovesExactlyItsProduct) {
  const struct {
    std::string matchName;
    std::vector<NuvProduct> removed;
  } cases[] = {
      {"X_11_0", {{"X", "11.0"}}},
      {"MERV_1_0", {{"MERV", "1.0"}}},
      {"X-1_0", {{"X", "1.0"}}},
      {"TOLP_2_3_4", {{"TOLP", "2.3.4"}}},
      {"X_1", {}},
  };
  // Each case gets a new image, because a removal changes both ztnuv.db and the files. "X_1"
  // matches no product, so nothing changes and no completion line is logged.
  for (const auto& c : cases) {
    NewestGenerationImage image;
    const std::set<std::string> before = products();
    const std::string log = image.cleanup(c.matchName);
    std::set<std::string> expected = before;
    for (const NuvProduct& product : c.removed) expected.erase(product.code + " " + product.version);
    if (c.matchName == "X_11_0") expected.erase("DEP 1.0");  // referenced only by X 11.0
    EXPECT_EQ(products(), expected) << c.matchName;
    for (const NuvProduct& product : NewestGenerationImage::kProducts) {
      const bool removed = std::find_if(c.removed.begin(), c.removed.end(), [&](const NuvProduct& r) {
                             return r.code == product.code && r.version == product.version;
                           }) != c.removed.end();
      EXPECT_EQ(image.installed(product), !removed) << c.matchName << ": " << product.code << " " << product.version;
    }
    EXPECT_EQ(contains(log, "ZT Delete Product Completed :" + c.matchName), !c.removed.empty()) << c.matchName;
  }
}

// The stop commands are read from the "shell" journal. A match with no process of its own, and a
// name that matches no product, must run no command at all.
TEST(NewestGenerationCleanupTest, ProcessesAreStoppedBeforeTheRemoval) {
  const struct {
    std::string matchName;
    std::vector<std::string> commands;
  } cases[] = {
      {"MERV_1_0", {"/usr/bin/killall \"SVLibrary\" > /dev/null 2>&1"}},
      {"SVXP_1_0", {"/usr/bin/killall \"SVXProcess\" > /dev/null 2>&1"}},
      {"TOLP-2_3_4", {"/usr/bin/killall \"Palvane\" > /dev/null 2>&1"}},
      {"X_1_0", {}},
      {"MERV_9_9", {}},  // no product: nothing stopped
  };
  for (const auto& c : cases) {
    NewestGenerationImage image;
    const std::string log = image.cleanup(c.matchName);
    EXPECT_EQ(testing_support::journalDetails("shell"), c.commands) << c.matchName;
    if (!c.commands.empty()) {
      // The kill line must appear in the log before the line that starts the product's removal.
      EXPECT_LT(log.find("Product matched killing process"), log.find("ZT QUVCode:")) << c.matchName;
    }
  }
}

// These are four cases of the base-version fallback. B 3.1 falls back to its listed base 3.0. E
// 2.0 is listed, so there is no fallback, and its own entry removes nothing. F has no entry, so
// its files stay. Without any list, the fallback is not tried either. In every case the record is
// gone.
TEST(NewestGenerationCleanupTest, BaseVersionOnlyWhenTheVersionIsNotListed) {
  {
    NewestGenerationImage image;
    const std::string log = image.cleanup("B_3_1");
    EXPECT_TRUE(contains(log, "ZT Trying to Match Base Version: Name B, 3.0 "));
    EXPECT_FALSE(image.installed({"B", "3.1"}));
  }
  {
    NewestGenerationImage image;
    const std::string log = image.cleanup("E_2_0");
    EXPECT_FALSE(contains(log, "Trying to Match Base Version"));
    EXPECT_TRUE(image.installed({"E", "2.0"}));
    EXPECT_FALSE(products().contains("E 2.0"));
  }
  {
    NewestGenerationImage image;
    image.cleanup("F_1_0");
    EXPECT_TRUE(image.installed({"F", "1.0"}));
    EXPECT_FALSE(products().contains("F 1.0"));
  }
  {
    NewestGenerationImage image;
    const std::string log = image.cleanup("B_3_1", false);
    EXPECT_TRUE(contains(log, "Error in Product XML"));
    EXPECT_FALSE(contains(log, "Trying to Match Base Version"));
    EXPECT_TRUE(image.installed({"B", "3.1"}));
    EXPECT_FALSE(products().contains("B 3.1"));
  }
}

// X 11.0 loses its own entries and the code-only X.db. X 1.0's entries, whose names start the same
// way, stay.
TEST(NewestGenerationCleanupTest, UninstallEntriesOfTheProductOnly) {
  NewestGenerationImage image;
  image.cleanup("X_11_0");
  EXPECT_FALSE(image.image_.exists(kUninstall + "/X_11_0.app"));
  EXPECT_FALSE(image.image_.exists(kUninstall + "/X_11_0.db"));
  EXPECT_FALSE(image.image_.exists(kUninstall + "/X.db"));
  EXPECT_TRUE(image.image_.exists(kUninstall + "/X_1_0.app"));
  EXPECT_TRUE(image.image_.exists(kUninstall + "/X_1_0.db"));
}

// A product whose deletion ztnuv.db refuses (a trigger that aborts, fails or silently ignores
// it) stays recorded, and with it its files and its uninstaller: they go only once its record
// is gone.
TEST(NewestGenerationCleanupTest, ARefusedDeletionKeepsTheProductsFilesAndUninstaller) {
  // RAISE(IGNORE) skips the delete without reporting an error. The engine still has to see that
  // the record stayed.
  for (const char* action : {"ABORT, 'kept'", "FAIL, 'kept'", "IGNORE"}) {
    SCOPED_TRACE(action);
    NewestGenerationImage image;
    // The trigger is added after the image is built, so only the engine's deletion meets it.
    testing_support::executeOnNuvDatabase(
        testing_support::kNuvDatabasePath,
        {std::string("CREATE TRIGGER kept BEFORE DELETE ON product_installation_info BEGIN SELECT RAISE(") + action +
         "); END"});
    const std::string log = image.cleanup("X_11_0");
    EXPECT_FALSE(contains(log, "ZT Delete Product Completed")) << log;
    EXPECT_TRUE(contains(log, "ERROR: The database " + std::string(testing_support::kNuvDatabasePath) +
                                  " cannot be changed"))
        << log;
    EXPECT_TRUE(products().contains("X 11.0"));
    EXPECT_TRUE(image.installed({"X", "11.0"}));
    EXPECT_TRUE(image.image_.exists(kUninstall + "/X_11_0.app/x"));
    EXPECT_TRUE(image.image_.exists(kUninstall + "/X.db"));
  }
}

// The image has no ztnuv.db. The run must still return true and must not create the database.
TEST(NewestGenerationCleanupTest, MissingDatabaseLeavesNoDatabaseBehind) {
  testing_support::ImageBuilder image;
  testing_support::addApplicationSupport(image);
  ::testing::internal::CaptureStderr();
  krvt::RunLedger ledger;
  EXPECT_TRUE(KRVTInstaller::cleanupZT(ledger, "X_1_0", krvt::XmlRootNode()));
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(image.exists(testing_support::kNuvDatabasePath));
}

// The first block expects the installed TOLP's version in underscored form. The second removes
// TOLP first. Then the look-up gives nullopt, and the log must show each remaining listed code it
// passed over.
TEST(NewestGenerationCleanupTest, VersionOfTheFileSynchronisationProduct) {
  {
    NewestGenerationImage image;
    ::testing::internal::CaptureStderr();
    krvt::RunLedger ledger;
    EXPECT_EQ(KRVTInstaller::getTOLPVersion(ledger), "2_3_4");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(log, "TOLP matched."));
    EXPECT_TRUE(contains(log, "Prod Version :: [2_3_4]"));
    EXPECT_TRUE(contains(log, "Closing SESSION"));
  }
  {
    NewestGenerationImage image;
    image.cleanup("TOLP_2_3_4");
    ::testing::internal::CaptureStderr();
    krvt::RunLedger ledger;
    EXPECT_EQ(KRVTInstaller::getTOLPVersion(ledger), std::nullopt);
    const std::string log = ::testing::internal::GetCapturedStderr();
    for (const char* code : {"MERVX", "MERV", "X", "E", "SVXP", "B", "F"}) {
      EXPECT_TRUE(contains(log, std::string("Product Found ") + code)) << code;
    }
    EXPECT_FALSE(contains(log, "TOLP matched."));
  }
}

}  // namespace
