/*
 * Tests nuvDbGetProductInstallDir against a table of cases. Each case's meta pairs are stored
 * under its own product P<index>, version 1.0, in one database written once and read through a
 * single read-only session. SetUp builds an image with a user, product and trash folders, system
 * folders, and two links. Each case expects a status, 0 or 10, and the folder text returned, which
 * is empty when a stored alias, bookmark or launch path fails the rules.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installdb/nuv/nuvDb.h"
#include "platform/mac/Alias.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "utils/StringUtils.h"

namespace {

using testing_support::NuvDatabaseContent;
using testing_support::NuvProduct;

// The EXPECT inside marks the test failed if encoding fails, while still returning whatever text
// was produced.
std::string base64(const std::string& bytes) {
  std::string text;
  EXPECT_TRUE(StringUtils::EncodeDataInBase64(bytes.data(), static_cast<int>(bytes.size()), text));
  return text;
}

// Alias and bookmark records are built for a path and base64-encoded, the form in which they are
// stored as meta values.
std::string alias(const std::string& path) { return base64(macplat::makeAliasRecord(path)); }
std::string bookmark(const std::string& path) { return base64(macplat::makeBookmarkRecord(path)); }

// Line breaks and characters outside the alphabet, as a bookmark text may carry them.
std::string withNoise(const std::string& text) {
  std::string noisy;
  for (size_t index = 0; index < text.size(); ++index) {
    // Inserts noise before every eighth character: CRLF at multiples of 16, ":-" otherwise. For a
    // 20-character text, ":-" goes before index 8 and CRLF before index 16.
    if (index > 0 && index % 8 == 0) noisy += index % 16 == 0 ? "\r\n" : ":-";
    noisy += text[index];
  }
  return noisy;
}

const char* const kFolder = "/Applications/Product Folder";
const char* const kTrashedFolder = "/Volumes/Data/.Trashes/501/Product Folder";
const char* const kUserTrashedApp = "/Users/alice/.Trash/Launch.app";
const char* const kLaunchApp = "/Applications/Product Folder/Launch.app";
// A link a user may have left where a product's folder was.
const char* const kLinkedFolder = "/Users/alice/Product Folder";

// The meta pairs to store for one product, the expected status, and the expected folder text.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> meta;
  int status;
  std::string folder;
};

class NuvDbInstallDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user id 501 matches the folder number in the volume trash path used by kTrashedFolder.
    image_.addUser("alice", 501, 20);
    for (const char* folder :
         {kFolder, kTrashedFolder, kUserTrashedApp, kLaunchApp, "/Users/alice/Library", "/usr",
          "/private/var/root"}) {
      image_.folder(folder);
    }
    // One link points to the product folder, and another points to /Applications, so a path below
    // it runs through a linked folder.
    image_.link(kLinkedFolder, kFolder).link("/Users/alice/Apps", "/Applications");
  }

  testing_support::ImageBuilder image_;
};

TEST_F(NuvDbInstallDirTest, TheFolderComesFromAliasBookmarkOrInstallDirUnderTheRules) {
  // An alias or bookmark wins over InstallDir. A stored alias that points into a trash, is of an
  // unknown kind, or resolves to a missing folder gives 10 and empty text, even with a valid
  // InstallDir beside it. An empty alias value falls back to InstallDir. A missing InstallDir
  // keeps its text with status 10. A launch path must resolve to an existing application outside a
  // trash.
  const Case cases[] = {
      {"alias to an existing folder", {{"installDirAliasData", alias(kFolder)}}, 0, kFolder},
      {"alias into a volume's trash", {{"installDirAliasData", alias(kTrashedFolder)}}, 10, ""},
      {"alias of an unknown kind beside an existing InstallDir",
       {{"installDirAliasData", base64("binary alias record")}, {"InstallDir", kFolder}},
       10,
       ""},
      {"alias whose folder is gone beside an existing InstallDir",
       {{"installDirAliasData", alias("/Applications/Gone")}, {"InstallDir", kFolder}},
       10,
       ""},
      {"bookmark only", {{"installDirBookmarkData", bookmark(kFolder)}}, 0, kFolder},
      {"bookmark with line breaks and stray characters",
       {{"installDirBookmarkData", withNoise(bookmark(kFolder))}},
       0,
       kFolder},
      {"empty alias value falls back to InstallDir",
       {{"installDirAliasData", ""}, {"InstallDir", kFolder}},
       0,
       kFolder},
      {"InstallDir existing", {{"InstallDir", kFolder}}, 0, kFolder},
      {"InstallDir missing keeps its text",
       {{"InstallDir", "/Applications/Missing"}},
       10,
       "/Applications/Missing"},
      {"nothing stored", {}, 10, ""},
      {"launch path resolving to an existing application",
       {{"installDirAliasData", alias(kFolder)}, {"launchPathAliasData", alias(kLaunchApp)}},
       0,
       kFolder},
      {"launch path whose application is gone",
       {{"installDirAliasData", alias(kFolder)},
        {"launchPathAliasData", alias("/Applications/Product Folder/Old.app")}},
       10,
       ""},
      {"launch path bookmark into the user's trash",
       {{"installDirAliasData", alias(kFolder)},
        {"launchPathBookmarkData", bookmark(kUserTrashedApp)}},
       10,
       ""},
      {"launch path data that does not resolve",
       {{"installDirBookmarkData", bookmark(kFolder)}, {"launchPathBookmarkData", "////"}},
       10,
       ""},
      // The folder is reported as stored, whatever folder it is; the deleting code decides
      // whether anything may be removed below it.
      {"alias to a shared folder",
       {{"installDirAliasData", alias("/Applications")}},
       0,
       "/Applications"},
      {"alias to a user's library",
       {{"installDirAliasData", alias("/Users/alice/Library")}},
       0,
       "/Users/alice/Library"},
      {"InstallDir is a home folder", {{"InstallDir", "/Users/alice/"}}, 0, "/Users/alice/"},
      {"InstallDir is the root", {{"InstallDir", "/"}}, 0, "/"},
      {"InstallDir is relative",
       {{"InstallDir", "Applications/Product Folder"}},
       10,
       "Applications/Product Folder"},
      {"InstallDir climbs",
       {{"InstallDir", "/Applications/Product Folder/../../Library"}},
       0,
       "/Applications/Product Folder/../../Library"},
      {"InstallDir is the maker's folder",
       {{"InstallDir", "/Library/Application Support/Korvo"}},
       0,
       "/Library/Application Support/Korvo"},
      {"InstallDir is a system folder of the Unix layer", {{"InstallDir", "/usr"}}, 0, "/usr"},
      {"InstallDir is root's home in its private spelling",
       {{"InstallDir", "/private/var/root"}},
       0,
       "/private/var/root"},
      {"InstallDir is a link to an existing folder",
       {{"InstallDir", kLinkedFolder}},
       0,
       kLinkedFolder},
      {"InstallDir lies below a linked folder",
       {{"InstallDir", "/Users/alice/Apps/Product Folder"}},
       0,
       "/Users/alice/Apps/Product Folder"},
      {"alias to a link to an existing folder",
       {{"installDirAliasData", alias(kLinkedFolder)}},
       0,
       kLinkedFolder},
  };

  // Product codes follow the case index, so the query loop below can find each case's product
  // again.
  NuvDatabaseContent content;
  for (size_t index = 0; index < std::size(cases); ++index) {
    const NuvProduct product{"P" + std::to_string(index), "1.0"};
    content.product(product);
    for (const auto& [key, value] : cases[index].meta) content.meta(product, key, value);
  }
  content.write();
  const char* handle = nullptr;
  // One read-only session serves every case.
  ASSERT_EQ(nuvDbCreateSession(&handle, DBOpenMode_ReadOnly), AshcombeStatus_Success);
  for (size_t index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(cases[index].name);
    const std::string code = "P" + std::to_string(index);
    const char* folder = nullptr;
    EXPECT_EQ(
        nuvDbGetProductInstallDir(handle, code.c_str(), "1.0", ZTProcessorFamily_64Bit, &folder),
        cases[index].status);
    // The folder pointer is set even when the status is 10, to empty text or to the stored
    // InstallDir.
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::string(folder), cases[index].folder);
  }
  EXPECT_EQ(nuvDbCloseSession(handle), AshcombeStatus_Success);
}

}  // namespace
