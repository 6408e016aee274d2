// Runs of the built Pellow.exe on a machine with a product of each installer generation, where
// the run cannot learn what a database or Brackle would tell it, or cannot remove a record:
// a missing table, a database held by another process, something other than a file at a
// database's path, a Brackle that cannot be started or read or that fails, a trigger or a lock
// that keeps a record. Each is an error naming the file or program and the cause; the database
// in question stays byte for byte, and so does everything whose removal would say that its
// generation is empty. The product is not reported removed, the run ends with the error hint,
// and a generation whose facts were all read is still cleaned.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/image/MachineConfig.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/installdb/SpoiledDatabase.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "wincleaner/Pellow/tests/EachGenerationDatabases.h"
#include "wincleaner/Pellow/tests/EachGenerationMachine.h"

namespace front_testing {
namespace {

using each_generation::kSuite;
using each_generation::kSuitePayload;
using each_generation::kZtnuv;

std::string cannotRead(const std::string& path, const std::string& cause) {
  return "The database " + path + " cannot be read: " + cause;
}
std::string noOrder(const std::string& cause) {
  return "The uninstall order of " + kSuite + " cannot be read from " + kBrackleExe + ": " + cause;
}

struct Fault {
  const char* name;
  std::vector<std::string> arguments;
  Spoiler spoil;
  // The databases that must be byte for byte as they were before the run (the spoiled one
  // included, when it is a file).
  std::vector<std::string> unchanged;
  std::set<Item> kept;
  // An error entry of the run, exactly; none for the healthy machine.
  std::string error;
  // Rows that must still be there afterwards: database, query, rows.
  std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> rows{};
  // Entries that must not be written.
  std::vector<std::string> absent{};
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

// The items the runs of this table look at: the products and what stands for each generation.
constexpr Item kLookedAt[] = {OldSuite, FivePayload, Tool, OldestInstallerFiles, MiddleInstallerFiles, Manager};

class UnsettledFactsRun : public EachGenerationMachine, public ::testing::WithParamInterface<Fault> {};

TEST_P(UnsettledFactsRun, IsAnErrorAndKeepsWhatItDecides) {
  const Fault& fault = GetParam();
  const std::shared_ptr<void> holding = fault.spoil(image);
  std::vector<std::optional<std::string>> before;
  for (const std::string& database : fault.unchanged) before.push_back(bytesOf(database));
  std::vector<std::filesystem::file_type> types;
  for (const std::string& database : fault.unchanged) types.push_back(std::filesystem::symlink_status(image.host(database)).type());

  const testing_support::ProgramRun run = runCleaner(fault.arguments);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  const std::vector<std::string> errors = errorSummary();
  if (fault.error.empty()) {
    EXPECT_TRUE(run.standardOutput.ends_with("\nExit Code: 0\n")) << run.standardOutput;
    EXPECT_EQ(errors, std::vector<std::string>{});
  } else {
    EXPECT_TRUE(run.standardOutput.ends_with(kErrorHint)) << run.standardOutput;
    EXPECT_EQ(run.standardOutput.find("Exit Code"), std::string::npos) << run.standardOutput;
    EXPECT_NE(std::find(errors.begin(), errors.end(), fault.error), errors.end()) << fault.error;
  }
  for (std::size_t index = 0; index < fault.unchanged.size(); ++index) {
    EXPECT_EQ(std::filesystem::symlink_status(image.host(fault.unchanged[index])).type(), types[index])
        << fault.unchanged[index];
    EXPECT_TRUE(bytesOf(fault.unchanged[index]) == before[index]) << fault.unchanged[index] << " changed";
  }
  for (const Item item : kLookedAt) EXPECT_EQ(present(item), fault.kept.contains(item)) << itemName(item);
  for (const auto& [database, query, expected] : fault.rows) {
    EXPECT_EQ(testing_support::queryNuvDatabase(database, query), expected) << database << ": " << query;
  }
  const std::vector<std::string> entries = logEntries();
  for (const std::string& text : fault.absent) {
    EXPECT_EQ(std::find(entries.begin(), entries.end(), text), entries.end()) << text;
  }
}

const std::vector<std::string> kAll = {"--removeAll=ALL"};
// The removal of the application manager, which a held nuv.db ends, comes before the middle
// and newest generations' in "ALL": those cases use the roads of the generations alone.
const std::vector<std::string> kOldest = {"--removeAll=LS3_LS4"};
const std::vector<std::string> kFive = {"--removeAll=LS5-LS5.5"};
// A cleanup list removes the products it names and no installer files.
const std::vector<std::string> kListed = {"--cleanupXML=" + kCleanupList};

INSTANTIATE_TEST_SUITE_P(
    EachForm, UnsettledFactsRun,
    ::testing::Values(
        // Every fact read: every generation is cleaned, the manager included.
        Fault{"Healthy", kAll, nothing, {}, {}, ""},
        // The oldest generation's sessions table is gone; its payload rows are intact.
        Fault{"VornWithoutItsSessionsTable", kOldest, executed(kVornDb, "DROP TABLE zelp_collection"), {kVornDb},
              {OldSuite, OldestInstallerFiles, FivePayload, Tool, MiddleInstallerFiles, Manager},
              cannotRead(kVornDb, "no such table: zelp_collection")},
        Fault{"VornWithoutItsSessionsTableInAll", kAll, executed(kVornDb, "DROP TABLE zelp_collection"), {kVornDb},
              {OldSuite, OldestInstallerFiles}, cannotRead(kVornDb, "no such table: zelp_collection")},
        Fault{"VornHeld", kAll, held(kVornDb), {kVornDb}, {OldSuite, OldestInstallerFiles},
              cannotRead(kVornDb, "database is locked")},
        Fault{"VornIsAPipe", kOldest, replacedByPipe(kVornDb), {kVornDb},
              {OldSuite, OldestInstallerFiles, FivePayload, Tool, MiddleInstallerFiles, Manager},
              cannotRead(kVornDb, "it is not a regular file")},
        Fault{"VornIsAFolder", kAll, replacedByFolder(kVornDb), {kVornDb}, {OldSuite, OldestInstallerFiles},
              cannotRead(kVornDb, "it is a folder, not a database file")},
        Fault{"VornWithoutItsSessionsTableInAList", kListed, listed(executed(kVornDb, "DROP TABLE zelp_collection")),
              {kVornDb}, {OldSuite, OldestInstallerFiles, MiddleInstallerFiles, Manager},
              cannotRead(kVornDb, "no such table: zelp_collection")},
        // Whether a product of the middle generation is left is unknown: its installer files stay.
        Fault{"PdbHeld", kAll, held(kPdbDb), {kPdbDb, kMediaDb}, {FivePayload, MiddleInstallerFiles},
              cannotRead(kPdbDb, "database is locked")},
        Fault{"PdbHeldOnItsOwnRoad", kFive, held(kPdbDb), {kPdbDb, kMediaDb, kVornDb, kZtnuv},
              {OldSuite, OldestInstallerFiles, FivePayload, Tool, MiddleInstallerFiles, Manager},
              cannotRead(kPdbDb, "database is locked")},
        Fault{"PdbHeldInAList", kListed, listed(held(kPdbDb)), {kPdbDb, kMediaDb},
              {FivePayload, OldestInstallerFiles, MiddleInstallerFiles, Manager},
              cannotRead(kPdbDb, "database is locked")},
        Fault{"PdbIsAPipe", kAll, replacedByPipe(kPdbDb), {kPdbDb, kMediaDb}, {FivePayload, MiddleInstallerFiles},
              cannotRead(kPdbDb, "it is not a regular file")},
        Fault{"MediaHeld", kAll, held(kMediaDb), {kPdbDb, kMediaDb}, {FivePayload, MiddleInstallerFiles},
              cannotRead(kMediaDb, "database is locked")},
        Fault{"MediaIsAFolder", kAll, replacedByFolder(kMediaDb), {kPdbDb, kMediaDb},
              {FivePayload, MiddleInstallerFiles}, cannotRead(kMediaDb, "it is a folder, not a database file")},
        Fault{"MediaWithoutItsPayloadData", kAll, executed(kMediaDb, "DROP TABLE PayloadData"), {kPdbDb, kMediaDb},
              {FivePayload, MiddleInstallerFiles}, cannotRead(kMediaDb, "no such table: PayloadData")},
        // The newest generation: its product and its database stay, and so do the installer
        // files it shares with the middle generation.
        Fault{"ZtnuvHeld", kAll, held(kZtnuv), {kZtnuv}, {Tool, MiddleInstallerFiles},
              cannotRead(kZtnuv, "database is locked")},
        Fault{"ZtnuvIsAFolder", kAll, replacedByFolder(kZtnuv), {kZtnuv}, {Tool, MiddleInstallerFiles},
              cannotRead(kZtnuv, "it is a folder, not a database file")},
        Fault{"ZtnuvIsAPipe", kAll, replacedByPipe(kZtnuv), {kZtnuv}, {Tool, MiddleInstallerFiles},
              cannotRead(kZtnuv, "it is not a regular file")},
        // The application manager's package database: the manager stays, and "ALL" ends its
        // removals there.
        Fault{"ManagerPackagesHeld", kAll, held(kManagerDb), {kManagerDb, kPdbDb, kMediaDb, kZtnuv},
              {Manager, FivePayload, Tool, MiddleInstallerFiles}, cannotRead(kManagerDb, "database is locked")},
        // No uninstall order: nothing of the product, and the generation's installer files stay.
        Fault{"BrackleMissing",
              kAll,
              [](testing_support::ImageBuilder& image) {
                std::filesystem::remove(image.host(kBrackleExe));
                return nullptr;
              },
              {kPdbDb, kMediaDb},
              {FivePayload, MiddleInstallerFiles},
              noOrder("it cannot be started: Windows error 2")},
        Fault{"BrackleUnreadable", kAll, brackleScript("not an order\\r\\n", 0), {kPdbDb, kMediaDb},
              {FivePayload, MiddleInstallerFiles},
              noOrder("it wrote a line that is not an uninstall order line: 'not an order'")},
        Fault{"BrackleFails", kAll, brackleScript("", 14), {kPdbDb, kMediaDb}, {FivePayload, MiddleInstallerFiles},
              noOrder("it exited with code 14")},
        // An empty order for a product whose payloads pdb.db holds is an answer about other
        // databases, or none.
        Fault{"BrackleAnswersNothing", kAll, brackleScript("", 0), {kPdbDb, kMediaDb},
              {FivePayload, MiddleInstallerFiles},
              noOrder("its order is empty although " + kPdbDb + " holds its payloads")},
        // The environment names another common folder than the machine's shell folder: the
        // cleaner and Brackle read the databases where the installers keep them, and the
        // products go; what the list names below the environment's folder is not there.
        Fault{"TheEnvironmentNamesAnotherCommonFolder",
              kAll,
              changing([](testing_support::ImageBuilder& image) {
                image.setConfig("environment", "CommonProgramFiles", "D:\\Common Files");
                machine::reloadMachineConfig();
              }),
              {},
              {OldestInstallerFiles, MiddleInstallerFiles, Manager},
              ""},
        // A record removal that fails: the record stays, the product is not reported removed,
        // and the generation's installer files stay.
        Fault{"PdbTriggerRefusesTheDelete",
              kAll,
              executed(kPdbDb, "CREATE TRIGGER keep BEFORE DELETE ON payloads BEGIN SELECT RAISE(ABORT, 'kept'); END"),
              {kMediaDb},
              {MiddleInstallerFiles},
              "Exception during removal from DB, Ex: statement failed: kept",
              {{kPdbDb, "SELECT PayloadID FROM payloads ORDER BY PayloadID", {kSuite, kSuitePayload}}},
              {":: FINISH - Uninstall sequence. Payload: " + kSuite + " ::"}},
        Fault{"PdbHeldDuringTheRemoval",
              kAll,
              held(kPdbDb, testing_support::DatabaseLock::Kind::Shared),
              {kPdbDb, kMediaDb},
              {FivePayload, MiddleInstallerFiles},
              "Exception occured: Ex: cannot hold " + kPdbDb + ": database is locked",
              {},
              {":: FINISH - Uninstall sequence. Payload: " + kSuite + " ::"}},
        Fault{"ZtnuvTriggerRefusesTheDelete",
              kAll,
              executed(kZtnuv,
                       "CREATE TRIGGER keep BEFORE DELETE ON product_installation_info BEGIN SELECT RAISE(ABORT, "
                       "'kept'); END"),
              {},
              {MiddleInstallerFiles},
              "The record of ZT product TOOL could not be removed from " + kZtnuv + ": constraint failed",
              {{kZtnuv, "SELECT QUVCode FROM product_installation_info", {"TOOL"}}},
              {"Finish : ZT Product deleted : TOOL"}},
        Fault{"ZtnuvHeldDuringTheRemoval",
              kAll,
              held(kZtnuv, testing_support::DatabaseLock::Kind::Shared),
              {kZtnuv},
              {Tool, MiddleInstallerFiles},
              "The database " + kZtnuv + " is kept: database is locked",
              {},
              {"Finish : ZT Product deleted : TOOL"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace front_testing
