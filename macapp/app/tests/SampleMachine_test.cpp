// The sample machine of `make demo`, cleaned by the built application with its shipped removal
// list as an administrator's script cleans it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"
#include "testing/demo/MacDemoImage.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

constexpr const char* kBundle = "/Applications/Utilities/Korvo Skyvault Cleaner Tool.app";
const std::string kKorvo = "/Library/Application Support/Korvo";
const std::string kUserKorvo = "/Users/alice/Library/Application Support/Korvo";
const std::string kPreferences = "/Users/alice/Library/Preferences";

// Every generation's product goes with what the shipped list names for it, also where it was
// installed into a shared folder, while shared folders and what no list names stay.
TEST(SampleMachine, RemoveAllTakesEveryGenerationAndKeepsWhatNoListNames) {
  testing_support::ImageBuilder image;
  testing_support::makeMacDemoImage(image);
  std::filesystem::copy(testing_support::buildPath("Korvo Skyvault Cleaner Tool.app"), image.host(kBundle),
                        std::filesystem::copy_options::recursive);
  testing_support::ProgramOptions options;
  options.imageRoot = image.root();
  options.timeout = std::chrono::milliseconds(120000);
  const testing_support::ProgramRun run = testing_support::runProgram(
      image.host(std::string(kBundle) + "/Contents/MacOS/Korvo Skyvault Cleaner Tool"), {"--removeAll=ALL"}, options);
  ASSERT_EQ(run.exitCode, 0) << run.standardError;

  for (const std::string& gone : {
           // The oldest generation's session.
           std::string("/Applications/Korvo Quillmark LS4"), kKorvo + "/Quillmark/4.0",
           kPreferences + "/com.korvo.quillmark.LS4.plist", kKorvo + "/Installers/Setup Framework",
           // Both middle-generation suites and the payload they share.
           std::string("/Applications/Korvo Quillmark LS5/Korvo Quillmark LS5.app"),
           std::string("/Applications/Korvo Lumenpress LS5/Korvo Lumenpress LS5.app"), kKorvo + "/Colour Engine/5.0",
           std::string("/Library/ColorSync/Profiles/Korvo"), kKorvo + "/YAVUpdaterInventory",
           std::string(testing_support::kPdbDatabase),
           // The newest generation's product, installed straight into /Applications, and the
           // file-synchronisation product in /Applications/Utilities.
           std::string("/Applications/Korvo Quillmark SV 2015.app"), kKorvo + "/Quillmark/8.0",
           kUserKorvo + "/Quillmark/8.0", std::string("/Applications/Utilities/Korvo Skyvault File Sync"),
           kUserKorvo + "/FileSync", kPreferences + "/com.korvo.filesync.plist",
           // The desktop application and the credentials.
           std::string("/Applications/Utilities/Korvo Skyvault"), kUserKorvo + "/VESK/ruz.db"}) {
    EXPECT_FALSE(image.exists(gone)) << gone;
  }
  for (const std::string& kept :
       {std::string("/Applications/Notebook.app/Contents/Info.plist"), std::string("/Applications/Utilities"),
        std::string("/Users/alice/Documents/Quillmark/cover.qmk"), kPreferences + "/com.example.notebook.plist",
        kKorvo + "/vorn/vorn.db", std::string("/private/etc/hosts")}) {
    EXPECT_TRUE(image.exists(kept)) << kept;
  }
  EXPECT_TRUE(testing_support::queryNuvDatabase(testing_support::kNuvDatabasePath,
                                                "SELECT QUVCode FROM product_installation_info")
                  .empty());
  EXPECT_TRUE(
      testing_support::queryNuvDatabase(testing_support::kVornDatabase, "SELECT collectionID FROM zelp_collection")
          .empty());
}

}  // namespace
