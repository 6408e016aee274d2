// The installers' own files: pseudo products of the bundled removal list and the uninstall
// entries per session or payload.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/removal_list/ProductRemovalList_mac.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/ProductRemovalList.h"
#include "platform/mac/EffectiveUser.h"
#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"
#include "testing/demo/MacDemoImage.h"
#include "testing/fixtures/macapp/MacappFixtures.h"

namespace {

// Tests the KRVTInstaller helpers that delete an installer's own files: the uninstall script and
// database of an identifier, the uninstall application with its database and data folder, and the
// pseudo products whose paths come from the bundled removal list. Each helper logs a first line
// before acting, and the tests check that line together with what remains on the image.
// Identifiers that are not a single file name are refused before any path is built. A last test
// reads the removal list shipped in the build and checks its line endings, its lack of a
// byte-order mark and that it holds every name and version the engines ask for.
constexpr const char* kId = "{0B5C1D62-8A55-4C1E-9F60-2E7A4C9B1F03}";

class InstallerFilesTest : public ::testing::Test {
 protected:
  // Seats a console user and resets the effective user at both ends; unlike the discovery tests it
  // adds no application support folders.
  InstallerFilesTest() {
    image_.addUser("alice", 501, 20).setConsoleUser("alice");
    macplat::resetEffectiveUser();
  }
  ~InstallerFilesTest() override { macplat::resetEffectiveUser(); }

  testing_support::ImageBuilder image_;
};

TEST_F(InstallerFilesTest, UninstallScriptAndDatabaseOfAnId) {
  const std::string folder = "/Library/Application Support/Korvo/Uninstall/";
  // The .app folder of the same id must survive, because this helper removes only the .js and .db
  // files.
  image_.file(folder + kId + ".js", "x").file(folder + kId + ".db", "x").file(folder + kId + ".app/x", "keep");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(KRVTInstaller::removeUninstallJSandDB(kId));
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The log names both files on one line, .js first.
  EXPECT_NE(log.find(std::string("Deleting files : ") + kId + ".js , " + kId + ".db "), std::string::npos);
  EXPECT_FALSE(image_.exists(folder + kId + ".js"));
  EXPECT_FALSE(image_.exists(folder + kId + ".db"));
  EXPECT_TRUE(image_.exists(folder + kId + ".app/x"));
}

TEST_F(InstallerFilesTest, UninstallApplicationDatabaseAndData) {
  const std::string folder = "/Library/Application Support/Korvo/Uninstall/";
  // other.db shares the folder but not the id and must survive.
  image_.file(folder + kId + ".db", "x")
      .file(folder + kId + ".app/Contents/MacOS/Uninstall", "x")
      .file(folder + kId + ".data/state", "x")
      .file(folder + "other.db", "keep");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(KRVTInstaller::removeUninstallAppDBandAlias(kId));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Deleting uninstall app, uninstall db & custom action."),
            std::string::npos);
  EXPECT_FALSE(image_.exists(folder + kId + ".db"));
  EXPECT_FALSE(image_.exists(folder + kId + ".app"));
  EXPECT_FALSE(image_.exists(folder + kId + ".data"));
  EXPECT_TRUE(image_.exists(folder + "other.db"));
  // Nothing there is no error.
  EXPECT_TRUE(KRVTInstaller::removeUninstallAppDBandAlias(kId));
}

// Identifiers come from databases; only a single file name may become part of a path, and one
// that is not leaves the uninstall files (a failure).
TEST_F(InstallerFilesTest, IdentifiersThatAreNotOneNameRemoveNothing) {
  const std::string folder = "/Library/Application Support/Korvo/Uninstall";
  // Each planted file sits where one of the bad ids would point: "" gives /.app and /.js, "../x"
  // reaches x.db one folder up, "a/b" gives a/b.app.
  image_.file(folder + "/.app/x", "keep")
      .file(folder + "/.js", "keep")
      .file("/Library/Application Support/Korvo/x.db", "keep")
      .file("/Library/Application Support/Korvo/Uninstall/a/b.app/x", "keep");
  for (const char* id : {"", ".", "..", "../x", "a/b"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(KRVTInstaller::removeUninstallJSandDB(id));
    EXPECT_FALSE(KRVTInstaller::removeUninstallAppDBandAlias(id));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("is not a single file name"), std::string::npos) << id;
  }
  EXPECT_TRUE(image_.exists(folder + "/.app/x"));
  EXPECT_TRUE(image_.exists(folder + "/.js"));
  EXPECT_TRUE(image_.exists("/Library/Application Support/Korvo/x.db"));
  EXPECT_TRUE(image_.exists(folder + "/a/b.app/x"));
}

TEST_F(InstallerFilesTest, PseudoProductOfTheBundledList) {
  testing_support::MainBundleFixture bundle(
      image_, testing_support::productRemovalListXml(
                  {{"LSInstaller", "LS3_LS4", {"[KorvoCommon]/Installers/Setup Framework", "[INSTALLDIR]/Setup"}, {}}}));
  // The file under /NULL/Setup sits where the unresolved [INSTALLDIR] path points, and it must
  // survive.
  image_.file("/Library/Application Support/Korvo/Installers/Setup Framework/x", "x").file("/NULL/Setup/x", "keep");
  ::testing::internal::CaptureStderr();
  krvt::RunLedger ledger;
  EXPECT_TRUE(KRVTInstaller::removeInstallerRelatedFiles(ledger, "LSInstaller", "LS3_LS4"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Removing installer related files for 'LSInstaller' 'LS3_LS4'"), std::string::npos);
  EXPECT_NE(log.find("Removing product content of : LSInstaller (LS3_LS4) installed at NULL ..."), std::string::npos);
  // The missing NULL/Setup path is only logged; the call still returns true.
  EXPECT_NE(log.find("NULL/Setup, no such file or directory."), std::string::npos) << log;
  EXPECT_FALSE(image_.exists("/Library/Application Support/Korvo/Installers/Setup Framework"));
  EXPECT_TRUE(image_.exists("/NULL/Setup/x"));

  // A pair the list does not hold: the first line and nothing more.
  ::testing::internal::CaptureStderr();
  // A pair missing from the list is no failure: the call returns true and logs only its first
  // line.
  EXPECT_TRUE(KRVTInstaller::removeInstallerRelatedFiles(ledger, "LSInstaller", "LS5_LS6_INCLUDING_YAV"));
  const std::string missing = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(missing.find("Removing installer related files for 'LSInstaller' 'LS5_LS6_INCLUDING_YAV'\n"),
            std::string::npos);
  EXPECT_EQ(std::count(missing.begin(), missing.end(), '\n'), 1) << missing;
}

TEST_F(InstallerFilesTest, WithoutABundledListNothingIsRemoved) {
  // nullopt gives a bundle with no removal list; the helper then returns false after its first log
  // line.
  testing_support::MainBundleFixture bundle(image_, std::nullopt);
  ::testing::internal::CaptureStderr();
  krvt::RunLedger ledger;
  EXPECT_FALSE(KRVTInstaller::removeInstallerRelatedFiles(ledger, "LSInstaller", "LS3_LS4"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Removing installer related files for 'LSInstaller' 'LS3_LS4'\n"), std::string::npos);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// The list that ships in the bundle is read strictly and holds every name and version the
// engines ask for: the pseudo products of the family-wide clean-ups and, as their databases
// record them, the sample machine's products of each generation and the file-synchronisation
// component (looked up by its own version, not by the name the desktop clean-up matches it by).
TEST(ShippedRemovalListTest, HoldsEveryProductTheEnginesAskFor) {
  // Reads the built application's resource in binary mode so that carriage returns stay visible.
  std::ifstream shipped(testing_support::buildPath("Korvo Skyvault Cleaner Tool.app/Contents/Resources/Brindlow.xml"),
                        std::ios::binary);
  ASSERT_TRUE(shipped);
  const std::string text((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
  // The shipped file uses CRLF line endings and has no UTF-8 byte-order mark; the strict reader
  // below must accept it as it is.
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
  testing_support::ImageBuilder image;
  // getRootNodeOfXMLGivenPath reads from the image, so the text is copied there first.
  image.file("/tmp/Brindlow.xml", text);
  const krvt::XmlRootNode list = KRVTInstaller::getRootNodeOfXMLGivenPath("/tmp/Brindlow.xml");
  ASSERT_TRUE(list);
  for (const auto& [name, version] : std::vector<std::pair<const char*, const char*>>{
           {"LSInstaller", "LS3_LS4"},
           {"LSInstaller", "LS5_LS6_EXCLUDING_YAV"},
           {"LSInstaller", "LS5_LS6_INCLUDING_YAV"},
           {"Korvo Application Manager", "SVM_COMPLETE"},
           {"Korvo Application Manager", "SVM_PARTIAL"},
           {"Korvo Skyvault", "KVQ_COMPLETE"},
           {"Korvo Id Credentials", "RUZ_COMPLETE"}}) {
    EXPECT_TRUE(formats::findListedProduct(list.element(), name, version)) << name << " " << version;
  }
  // Each product of the demo machine must be listed too, under the name and version its databases
  // record.
  for (const testing_support::MacDemoProduct& product : testing_support::kMacDemoProducts) {
    EXPECT_TRUE(formats::findListedProduct(list.element(), product.name, product.version))
        << product.name << " " << product.version;
  }
}

}  // namespace
