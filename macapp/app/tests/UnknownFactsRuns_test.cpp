// The built application on a machine with one installation of each generation, when one
// installer database is there but cannot be used: what stands for "that generation is empty"
// (its installer files, the updater inventories, the database itself) stays as it was, the
// error names the file and the cause, no success line speaks for what stayed, and the result
// line is the removal's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "macapp/engine/tests/EachGenerationDatabases.h"
#include "macapp/app/tests/InstalledApplication.h"
#include "testing/DamagedDatabase.h"
#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/installdb/SpoiledDatabase.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

using app_testing::InstalledApplication;
using testing_support::ImageBuilder;

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kKorvo = testing_support::kKorvoRoot;
const std::string kNewestDatabase = kKorvo + "/vorn/ztnuv.db";
const std::string kSessionFolderFile = kKorvo + "/Installers/{C1}/Setup.app/Contents/x";
// The oldest generation's installer files, as the shipped list's ("LSInstaller", "LS3_LS4") names them.
const std::vector<std::string> kOldestInstallerFiles = {kKorvo + "/Installers/Setup.log",
                                                        kKorvo + "/Installers/Setup Framework/framework.bin"};
// The middle generations' installer files and the updater inventory, as the shipped list's
// ("LSInstaller", "LS5_LS6_...") entries name them, with the middle product's uninstaller.
const std::vector<std::string> kMiddleInstallerFiles = {
    kKorvo + "/Setup Engine/engine.bin", kKorvo + "/YAVUpdaterInventory/1.0/Loomset-5.0/inventory.xml",
    kKorvo + "/Uninstall/" + testing_support::fixtureGuid('P', 1) + ".app/x"};
// The newest generation's uninstaller.
const std::string kNewestUninstaller = kKorvo + "/Uninstall/X_1_2_3.app/x";

// One oldest-generation session, one middle-generation product and one newest-generation
// product, each with the files its installers leave, under the shipped removal list.
void installEachGeneration(ImageBuilder& image) {
  engine_testing::writeEachGenerationsDatabases();
  image.file("/Applications/Newest/N.app/x", "x").file(kSessionFolderFile, "session");
  for (const std::string& file : kOldestInstallerFiles) image.file(file, file);
  for (const std::string& file : kMiddleInstallerFiles) image.file(file, file);
  image.file(kNewestUninstaller, "uninstaller");
}

// What is at each path: a file's bytes, or what else is there ("<folder>", "<link to ...>"),
// or nothing.
std::map<std::string, std::optional<std::string>> snapshot(const ImageBuilder& image,
                                                           const std::vector<std::string>& paths) {
  std::map<std::string, std::optional<std::string>> state;
  for (const std::string& path : paths) {
    const std::filesystem::path host = image.host(path);
    const std::filesystem::file_status status = std::filesystem::symlink_status(host);
    if (std::filesystem::is_symlink(status)) {
      state[path] = "<link to " + std::filesystem::read_symlink(host).string() + ">";
    } else if (std::filesystem::is_directory(status)) {
      state[path] = "<folder>";
    } else if (std::filesystem::exists(status)) {
      state[path] = testing_support::hostFileBytes(host.string());
    } else {
      state[path] = std::nullopt;
    }
  }
  return state;
}

// The forms of a database that is there and cannot be used.
enum class Form {
  Empty,     // an empty file
  Foreign,   // a SQLite file with one table of its own
  CutShort,  // the first half of its bytes
  Folder,    // a folder at its name
  Link,      // a link at its name to the database moved elsewhere
  Held,      // held by another process's exclusive transaction
};

// Gives the database at a machine path its form (Held is taken by the test once the image is
// read).
void spoil(Form form, ImageBuilder& image, const std::string& path) {
  switch (form) {
    case Form::Empty: image.file(path, ""); return;
    case Form::Foreign: testing_support::replaceByForeignDatabase(image, path); return;
    case Form::CutShort: testing_support::damageDatabase(image, path, testing_support::Damage::Truncated); return;
    case Form::Folder: testing_support::replaceByFolder(image, path); return;
    case Form::Link: {
      const std::string target = "/private/tmp/" + std::filesystem::path(path).filename().string();
      std::filesystem::rename(image.host(path), image.host(target));
      image.link(path, target);
      return;
    }
    case Form::Held: return;
  }
}

struct UnknownFact {
  const char* name;
  std::string database;
  Form form;
  std::string cause;                   // the text after "cannot be read: "
  std::string argument;                // the run
  std::vector<std::string> kept;       // besides the database: as they were
  std::vector<std::string> noSuccess;  // lines that must not be written
};

void PrintTo(const UnknownFact& c, std::ostream* out) { *out << c.name; }

class UnknownFactRun : public ::testing::TestWithParam<UnknownFact> {};

TEST_P(UnknownFactRun, KeepsWhatStandsForAnEmptyGeneration) {
  const UnknownFact& c = GetParam();
  InstalledApplication app;
  installEachGeneration(app.image);
  std::vector<std::string> watched = c.kept;
  watched.push_back(c.database);
  spoil(c.form, app.image, c.database);
  const auto before = snapshot(app.image, watched);
  std::shared_ptr<void> holder;
  if (c.form == Form::Held) holder = testing_support::heldByAnotherProcess(c.database);

  const testing_support::ProgramRun run = app.run({c.argument});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardOutput, "Exit Code: 0\n") << app.log();
  holder.reset();
  const std::string log = app.log();
  EXPECT_TRUE(snapshot(app.image, watched) == before) << log;
  EXPECT_TRUE(holds(log, "ERROR: The database " + c.database + " cannot be read: " + c.cause)) << log;
  for (const std::string& line : c.noSuccess) EXPECT_FALSE(holds(log, line)) << line << "\n" << log;
}

const std::vector<std::string> kMiddleKept = [] {
  std::vector<std::string> kept = kMiddleInstallerFiles;
  kept.push_back(testing_support::kPdbDatabase);
  kept.push_back(testing_support::kMediaDatabase);
  return kept;
}();
const std::vector<std::string> kMiddleNoSuccess = {"Removed updater inventory", "Done\n"};
const std::string kMediaTables = "no such table: Suites";
const std::string kPdbTables = "no such table: payloads";

std::vector<std::string> withSession(std::vector<std::string> kept) {
  kept.push_back(kSessionFolderFile);
  return kept;
}

INSTANTIATE_TEST_SUITE_P(
    Application, UnknownFactRun,
    ::testing::Values(
        UnknownFact{"EmptyMediaDatabase", testing_support::kMediaDatabase, Form::Empty, kMediaTables, "--removeAll=All",
                    kMiddleKept, kMiddleNoSuccess},
        UnknownFact{"ForeignMediaDatabase", testing_support::kMediaDatabase, Form::Foreign, kMediaTables, "--removeAll=All",
                    kMiddleKept, kMiddleNoSuccess},
        UnknownFact{"EmptyPayloadDatabase", testing_support::kPdbDatabase, Form::Empty, kPdbTables, "--removeAll=All",
                    kMiddleKept, kMiddleNoSuccess},
        UnknownFact{"ForeignPayloadDatabase", testing_support::kPdbDatabase, Form::Foreign, kPdbTables,
                    "--removeAll=LS5-LS5.5", kMiddleKept, kMiddleNoSuccess},
        UnknownFact{"CollectionDatabaseCutShort", testing_support::kVornDatabase, Form::CutShort,
                    std::string(testing_support::sqliteTextFor(testing_support::Damage::Truncated)),
                    "--removeAll=LS3_LS4", withSession(kOldestInstallerFiles), {"has been successfully removed"}},
        UnknownFact{"CollectionDatabaseAFolder", testing_support::kVornDatabase, Form::Folder,
                    "it is a folder, not a database file", "--removeAll=LS3_LS4", withSession(kOldestInstallerFiles),
                    {"has been successfully removed"}},
        UnknownFact{"CollectionDatabaseALink", testing_support::kVornDatabase, Form::Link,
                    "it is not a regular file", "--removeAll=LS3_LS4", withSession(kOldestInstallerFiles),
                    {"has been successfully removed"}},
        UnknownFact{"CollectionDatabaseHeld", testing_support::kVornDatabase, Form::Held, "database is locked",
                    "--removeAll=LS3_LS4", withSession(kOldestInstallerFiles), {"has been successfully removed"}},
        UnknownFact{"CollectionDatabaseHeldInAnAllRun", testing_support::kVornDatabase, Form::Held, "database is locked",
                    "--removeAll=All", withSession(kOldestInstallerFiles), {"has been successfully removed"}},
        UnknownFact{"NewestDatabaseEmpty", kNewestDatabase, Form::Empty, "no such table: ", "--removeAll=All",
                    {kNewestUninstaller, "/Applications/Newest/N.app/x"}, {"ZT Delete Product Completed"}},
        UnknownFact{"NewestDatabaseWithoutItsTables", kNewestDatabase, Form::Foreign, "no such table: product_installation_info",
                    "--removeAll=All", {kNewestUninstaller, "/Applications/Newest/N.app/x"},
                    {"ZT Delete Product Completed"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With every database read, each generation is cleaned as far as its installations go: the
// session, the products and, once the generations are empty, their installer files.
TEST(Application, AMachineWhoseFactsAllReadIsCleaned) {
  InstalledApplication app;
  installEachGeneration(app.image);
  const testing_support::ProgramRun run = app.run({"--removeAll=All"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardOutput, "Exit Code: 0\n") << app.log();
  const std::string log = app.log();
  EXPECT_FALSE(holds(log, "ERROR: The database ")) << log;
  EXPECT_TRUE(testing_support::queryNuvDatabase(testing_support::kVornDatabase, "SELECT collectionID FROM zelp_collection")
                  .empty());
  EXPECT_TRUE(testing_support::queryNuvDatabase(kNewestDatabase, "SELECT QUVCode FROM product_installation_info").empty());
  std::vector<std::string> gone = {kSessionFolderFile, testing_support::kPdbDatabase, testing_support::kMediaDatabase,
                                   kNewestUninstaller};
  gone.insert(gone.end(), kOldestInstallerFiles.begin(), kOldestInstallerFiles.end());
  gone.insert(gone.end(), kMiddleInstallerFiles.begin(), kMiddleInstallerFiles.end());
  for (const std::string& path : gone) EXPECT_FALSE(app.image.exists(path)) << path << "\n" << log;
  EXPECT_TRUE(holds(log, "Session {C1} has been successfully removed")) << log;
  EXPECT_TRUE(holds(log, "Removed updater inventory completely")) << log;
}

}  // namespace
