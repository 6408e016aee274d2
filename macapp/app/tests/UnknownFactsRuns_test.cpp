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

#include "macapp/app/tests/EachGenerationMachine.h"
#include "macapp/app/tests/InstalledApplication.h"
#include "testing/DamagedDatabase.h"
#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/installdb/SpoiledDatabase.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

using app_testing::holds;
using app_testing::InstalledApplication;
using app_testing::installEachGeneration;
using app_testing::kMiddleInstallerFiles;
using app_testing::kNewestDatabase;
using app_testing::kNewestUninstaller;
using app_testing::kOldestInstallerFiles;
using app_testing::kSessionFolderFile;
using app_testing::snapshot;
using app_testing::spoil;
using Form = app_testing::SpoiledForm;
using testing_support::ImageBuilder;

// One row of the parametrised test: the database and how it is spoiled, the expected cause text,
// the argument, the paths that must stay and the lines that must not appear.
struct UnknownFact {
  const char* name;
  std::string database;
  Form form;
  std::string cause;                   // the text after "cannot be read: "
  std::string argument;                // the run
  std::vector<std::string> kept;       // besides the database: as they were
  std::vector<std::string> noSuccess;  // lines that must not be written
};

// Lets gtest print a row by its name instead of its bytes.
void PrintTo(const UnknownFact& c, std::ostream* out) { *out << c.name; }

class UnknownFactRun : public ::testing::TestWithParam<UnknownFact> {};

// The snapshot is taken after spoiling, so the comparison covers the spoiled database as well as
// the kept paths; only the Held form gets a process that holds the database during the run.
TEST_P(UnknownFactRun, KeepsWhatStandsForAnEmptyGeneration) {
  const UnknownFact& c = GetParam();
  InstalledApplication app;
  installEachGeneration(app.image);
  std::vector<std::string> watched = c.kept;
  watched.push_back(c.database);
  spoil(c.form, app.image, c.database);
  const auto before = snapshot(app.image, watched);
  // Keeps the other process's hold alive while the application runs; the reset below releases it
  // before the log is read.
  std::shared_ptr<void> holder;
  if (c.form == Form::Held) holder = testing_support::heldByAnotherProcess(c.database);

  const testing_support::ProgramRun run = app.run({c.argument});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  // Even with a database unreadable, the removal reports success; the failure shows only in the
  // log.
  EXPECT_EQ(run.standardOutput, "Exit Code: 0\n") << app.log();
  holder.reset();
  const std::string log = app.log();
  // Equal snapshots mean neither the kept paths nor the spoiled database changed.
  EXPECT_TRUE(snapshot(app.image, watched) == before) << log;
  // The error must carry the database path and the row's cause after "cannot be read: ".
  EXPECT_TRUE(holds(log, "ERROR: The database " + c.database + " cannot be read: " + c.cause)) << log;
  for (const std::string& line : c.noSuccess) EXPECT_FALSE(holds(log, line)) << line << "\n" << log;
}

// Both middle databases join the middle installer files, since the rows that spoil either one
// expect both to stay.
const std::vector<std::string> kMiddleKept = [] {
  std::vector<std::string> kept = kMiddleInstallerFiles;
  kept.push_back(testing_support::kPdbDatabase);
  kept.push_back(testing_support::kMediaDatabase);
  return kept;
}();
const std::vector<std::string> kMiddleNoSuccess = {"Removed updater inventory", "Done\n"};
// The media database's cause names the Suites table, the payload database's the payloads table.
const std::string kMediaTables = "no such table: Suites";
const std::string kPdbTables = "no such table: payloads";

// Takes the list by value and adds the session folder file, for the rows that spoil the collection
// database.
std::vector<std::string> withSession(std::vector<std::string> kept) {
  kept.push_back(kSessionFolderFile);
  return kept;
}

// Each row's name becomes the test name through the lambda; for NewestDatabaseEmpty the cause ends
// at "no such table: ", so any table name that follows matches.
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
  // No database error at all may appear when every database reads.
  EXPECT_FALSE(holds(log, "ERROR: The database ")) << log;
  // Empty queries show the run removed every collection record and every newest-generation
  // installation record.
  EXPECT_TRUE(testing_support::queryNuvDatabase(testing_support::kVornDatabase, "SELECT collectionID FROM zelp_collection")
                  .empty());
  EXPECT_TRUE(testing_support::queryNuvDatabase(kNewestDatabase, "SELECT QUVCode FROM product_installation_info").empty());
  // The session file, both middle databases, the newest uninstaller and both generations'
  // installer files must all be gone.
  std::vector<std::string> gone = {kSessionFolderFile, testing_support::kPdbDatabase, testing_support::kMediaDatabase,
                                   kNewestUninstaller};
  gone.insert(gone.end(), kOldestInstallerFiles.begin(), kOldestInstallerFiles.end());
  gone.insert(gone.end(), kMiddleInstallerFiles.begin(), kMiddleInstallerFiles.end());
  for (const std::string& path : gone) EXPECT_FALSE(app.image.exists(path)) << path << "\n" << log;
  // The oldest generation's session and the updater inventories report their own completion in the
  // log.
  EXPECT_TRUE(holds(log, "Session {C1} has been successfully removed")) << log;
  EXPECT_TRUE(holds(log, "Removed updater inventory completely")) << log;
}

}  // namespace
