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
#include "wincleaner/Pellow/front/tests/FrontTesting.h"
#include "wincleaner/Pellow/tests/EachGenerationDatabases.h"

namespace front_testing {
namespace {

using pellow_testing::kProgramFolder;
using pellow_testing::kVornFolder;
using each_generation::kSuite;
using each_generation::kSuitePayload;
using each_generation::kZtnuv;

const std::string kVorn = std::string(kVornFolder) + "\\vorn.db";
const std::string kPdb = std::string(kVornFolder) + "\\pdb.db";
const std::string kMedia = std::string(kVornFolder) + "\\Media_db.db";
const std::string kManagerDatabase = kKorvoCommon + "\\VESK\\TOLLIN\\nuv.db";
const std::string kManagerPackage = kKorvoCommon + "\\VESK\\TOLLIN\\SVM";
const std::string kBrackle = std::string(kProgramFolder) + "\\Brackle.exe";
const std::string kProducts = "C:\\Program Files (x86)\\Korvo";
// What the installer pseudo products list besides the databases.
const std::string kOldestInstallerFile = kKorvoCommon + "\\Installers\\Shared Support\\support.txt";
const std::string kMiddleInstallerFile = kKorvoCommon + "\\Setup Engine\\engine.txt";
const std::string kList = "C:\\Lists\\cleanup.xml";


const std::string kHint = "\nERROR. Refer log at: " + std::string(pellow_testing::kLogPath) + "\n";
std::string cannotRead(const std::string& path, const std::string& cause) {
  return "The database " + path + " cannot be read: " + cause;
}
std::string noOrder(const std::string& cause) {
  return "The uninstall order of " + kSuite + " cannot be read from " + kBrackle + ": " + cause;
}

// What a run may leave: the three products and what stands for each generation.
enum Item { OldSuite, FivePayload, Tool, OldestInstallerFiles, MiddleInstallerFiles, Manager };

struct Fault {
  const char* name;
  std::vector<std::string> arguments;
  // Spoils the machine; what it returns lives until the run has ended (a process holding a
  // lock).
  std::function<std::shared_ptr<void>(testing_support::ImageBuilder&)> spoil;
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

std::shared_ptr<void> nothing(testing_support::ImageBuilder&) { return nullptr; }

std::function<std::shared_ptr<void>(testing_support::ImageBuilder&)> held(
    const std::string& path, testing_support::DatabaseLock::Kind kind = testing_support::DatabaseLock::Kind::Exclusive) {
  return [path, kind](testing_support::ImageBuilder&) { return testing_support::heldByAnotherProcess(path, kind); };
}

std::function<std::shared_ptr<void>(testing_support::ImageBuilder&)> replacedByFolder(const std::string& path) {
  return [path](testing_support::ImageBuilder& image) {
    testing_support::replaceByFolder(image, path);
    return nullptr;
  };
}

std::function<std::shared_ptr<void>(testing_support::ImageBuilder&)> replacedByPipe(const std::string& path) {
  return [path](testing_support::ImageBuilder& image) {
    testing_support::replaceByPipe(image, path);
    return nullptr;
  };
}

std::function<std::shared_ptr<void>(testing_support::ImageBuilder&)> executed(const std::string& path,
                                                                               const std::string& statement) {
  return [path, statement](testing_support::ImageBuilder&) {
    testing_support::executeOnNuvDatabase(path, {statement});
    return nullptr;
  };
}

std::function<std::shared_ptr<void>(testing_support::ImageBuilder&)> brackleScript(const std::string& output,
                                                                                    int exitCode) {
  return [output, exitCode](testing_support::ImageBuilder& image) {
    image.file(kBrackle, "#!/bin/sh\nprintf '" + output + "'\nexit " + std::to_string(exitCode) + "\n", 0755);
    return nullptr;
  };
}

// A cleanup list naming the three products, written before `spoil`.
std::function<std::shared_ptr<void>(testing_support::ImageBuilder&)> listed(
    std::function<std::shared_ptr<void>(testing_support::ImageBuilder&)> spoil) {
  return [spoil](testing_support::ImageBuilder& image) {
    image.file(kList,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Products>\r\n"
               "<Properties><Property name=\"eulaAccepted\">1</Property></Properties>\r\n"
               "<Skyvault><Product productName=\"Tool\" version=\"19.0.0\"/></Skyvault>\r\n"
               "<LS5><Product productName=\"Five Suite\" version=\"1.0\"/></LS5>\r\n"
               "<LS4><Product productName=\"Old Suite\" version=\"3.0\"/></LS4>\r\n</Products>\r\n");
    return spoil(image);
  };
}

class UnsettledFactsRun : public FrontFixture, public ::testing::WithParamInterface<Fault> {
 protected:
  UnsettledFactsRun() {
    for (const char* name : {"Pellow.exe", "Brackle.exe", "Morrel.exe", "Tarnwick.dll", "Ashcombe.dll"}) {
      installBuilt(name);
    }
    image.copyOf(std::string(kProgramFolder) + "\\Wendle.exe", RECORDING_WENDLE, 0755);
    image.setConfig("shell_folders", "csidl_43", pellow_testing::kCommonFiles);
    image.setConfig("shell_folders", "csidl_44", pellow_testing::kCommonFiles);
    image.setConfig("shell_folders", "csidl_37", "C:\\Windows\\System32");
    machine::reloadMachineConfig();
    each_generation::write();
    testing_support::executeOnNuvDatabase(
        kManagerDatabase, {"CREATE TABLE package_installation_info (packageid TEXT, name TEXT)",
                           "INSERT INTO package_installation_info VALUES ('1', 'SVM')"});
    image.file(kManagerPackage + "\\Korvo Application Manager.exe", "manager");
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n";
    for (const auto& [name, version] :
         std::vector<std::pair<std::string, std::string>>{{"Old Suite", "3.0"}, {"Five Payload", "1.0"}, {"Tool", "19.0"}}) {
      image.file(kProducts + "\\" + name + "\\file.txt", name);
      list += "<Product productName=\"" + name + "\" version=\"" + version + "\"><Folders><folder>[KorvoProgramFiles]/" +
              name + "</folder></Folders></Product>\n";
    }
    list +=
        "<Product productName=\"LS5Installer\" version=\"LS5\"><Folders><folder>[KorvoCommon]/Setup Engine</folder>"
        "</Folders><Files><file>[KorvoCommon]/vorn/pdb.db</file><file>[KorvoCommon]/vorn/Media_db.db</file></Files>"
        "</Product>\n"
        "<Product productName=\"LS5Installer\" version=\"LS3_LS4\"><Folders><folder>[KorvoCommon]/Installers/Shared "
        "Support</folder></Folders><Files><file>[KorvoCommon]/vorn/vorn.db</file></Files></Product>\n</Products>\n";
    image.file(std::string(kProgramFolder) + "\\Brindlow.xml", list);
    image.file(kOldestInstallerFile, "support");
    image.file(kMiddleInstallerFile, "engine");
  }
  ~UnsettledFactsRun() override {
    if (HasFailure()) std::cerr << logBytes() << "\n";
  }

  // The bytes of a database file; nullopt for anything else (a pipe is never opened).
  std::optional<std::string> bytesOf(const std::string& path) const {
    return std::filesystem::is_regular_file(image.host(path)) ? image.read(path) : std::nullopt;
  }

  bool present(Item item) const {
    switch (item) {
      case OldSuite: return image.exists(kProducts + "\\Old Suite\\file.txt");
      case FivePayload: return image.exists(kProducts + "\\Five Payload\\file.txt");
      case Tool: return image.exists(kProducts + "\\Tool\\file.txt");
      case OldestInstallerFiles: return image.exists(kVorn) && image.exists(kOldestInstallerFile);
      case MiddleInstallerFiles:
        return image.exists(kPdb) && image.exists(kMedia) && image.exists(kMiddleInstallerFile);
      case Manager: return image.exists(kManagerPackage);
    }
    return false;
  }

  std::vector<std::string> errorSummary() const {
    const std::vector<std::string> entries = logEntries();
    const auto start =
        std::find(entries.begin(), entries.end(), "*-*-*-*-*-*-* ::START:: - SUMMARY OF ERRORS *-*-*-*-*-*-*");
    if (start == entries.end()) return {};
    return {start + 1, std::find(start, entries.end(), "*-*-*-*-*-*-* :: END :: - SUMMARY OF ERRORS *-*-*-*-*-*-*")};
  }
};

TEST_P(UnsettledFactsRun, IsAnErrorAndKeepsWhatItDecides) {
  const Fault& fault = GetParam();
  const std::shared_ptr<void> holding = fault.spoil(image);
  std::vector<std::optional<std::string>> before;
  for (const std::string& database : fault.unchanged) before.push_back(bytesOf(database));
  std::vector<std::filesystem::file_type> types;
  for (const std::string& database : fault.unchanged) types.push_back(std::filesystem::symlink_status(image.host(database)).type());

  testing_support::ProgramOptions options;
  options.imageRoot = image.root();
  options.environment["MACHINE_EXE"] = kProgram;
  options.timeout = std::chrono::minutes(4);
  const testing_support::ProgramRun run = testing_support::runProgram(image.host(kProgram), fault.arguments, options);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  const std::vector<std::string> errors = errorSummary();
  if (fault.error.empty()) {
    EXPECT_TRUE(run.standardOutput.ends_with("\nExit Code: 0\n")) << run.standardOutput;
    EXPECT_EQ(errors, std::vector<std::string>{});
  } else {
    EXPECT_TRUE(run.standardOutput.ends_with(kHint)) << run.standardOutput;
    EXPECT_EQ(run.standardOutput.find("Exit Code"), std::string::npos) << run.standardOutput;
    EXPECT_NE(std::find(errors.begin(), errors.end(), fault.error), errors.end()) << fault.error;
  }
  for (std::size_t index = 0; index < fault.unchanged.size(); ++index) {
    EXPECT_EQ(std::filesystem::symlink_status(image.host(fault.unchanged[index])).type(), types[index])
        << fault.unchanged[index];
    EXPECT_TRUE(bytesOf(fault.unchanged[index]) == before[index]) << fault.unchanged[index] << " changed";
  }
  for (const Item item : {OldSuite, FivePayload, Tool, OldestInstallerFiles, MiddleInstallerFiles, Manager}) {
    EXPECT_EQ(present(item), fault.kept.contains(item)) << "item " << item;
  }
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
const std::vector<std::string> kListed = {"--cleanupXML=" + kList};

INSTANTIATE_TEST_SUITE_P(
    EachForm, UnsettledFactsRun,
    ::testing::Values(
        // Every fact read: every generation is cleaned, the manager included.
        Fault{"Healthy", kAll, nothing, {}, {}, ""},
        // The oldest generation's sessions table is gone; its payload rows are intact.
        Fault{"VornWithoutItsSessionsTable", kOldest, executed(kVorn, "DROP TABLE zelp_collection"), {kVorn},
              {OldSuite, OldestInstallerFiles, FivePayload, Tool, MiddleInstallerFiles, Manager},
              cannotRead(kVorn, "no such table: zelp_collection")},
        Fault{"VornWithoutItsSessionsTableInAll", kAll, executed(kVorn, "DROP TABLE zelp_collection"), {kVorn},
              {OldSuite, OldestInstallerFiles}, cannotRead(kVorn, "no such table: zelp_collection")},
        Fault{"VornHeld", kAll, held(kVorn), {kVorn}, {OldSuite, OldestInstallerFiles},
              cannotRead(kVorn, "database is locked")},
        Fault{"VornIsAPipe", kOldest, replacedByPipe(kVorn), {kVorn},
              {OldSuite, OldestInstallerFiles, FivePayload, Tool, MiddleInstallerFiles, Manager},
              cannotRead(kVorn, "it is not a regular file")},
        Fault{"VornIsAFolder", kAll, replacedByFolder(kVorn), {kVorn}, {OldSuite, OldestInstallerFiles},
              cannotRead(kVorn, "it is a folder, not a database file")},
        Fault{"VornWithoutItsSessionsTableInAList", kListed, listed(executed(kVorn, "DROP TABLE zelp_collection")),
              {kVorn}, {OldSuite, OldestInstallerFiles, MiddleInstallerFiles, Manager},
              cannotRead(kVorn, "no such table: zelp_collection")},
        // Whether a product of the middle generation is left is unknown: its installer files stay.
        Fault{"PdbHeld", kAll, held(kPdb), {kPdb, kMedia}, {FivePayload, MiddleInstallerFiles},
              cannotRead(kPdb, "database is locked")},
        Fault{"PdbHeldOnItsOwnRoad", kFive, held(kPdb), {kPdb, kMedia, kVorn, kZtnuv},
              {OldSuite, OldestInstallerFiles, FivePayload, Tool, MiddleInstallerFiles, Manager},
              cannotRead(kPdb, "database is locked")},
        Fault{"PdbHeldInAList", kListed, listed(held(kPdb)), {kPdb, kMedia},
              {FivePayload, OldestInstallerFiles, MiddleInstallerFiles, Manager}, cannotRead(kPdb, "database is locked")},
        Fault{"PdbIsAPipe", kAll, replacedByPipe(kPdb), {kPdb, kMedia}, {FivePayload, MiddleInstallerFiles},
              cannotRead(kPdb, "it is not a regular file")},
        Fault{"MediaHeld", kAll, held(kMedia), {kPdb, kMedia}, {FivePayload, MiddleInstallerFiles},
              cannotRead(kMedia, "database is locked")},
        Fault{"MediaIsAFolder", kAll, replacedByFolder(kMedia), {kPdb, kMedia}, {FivePayload, MiddleInstallerFiles},
              cannotRead(kMedia, "it is a folder, not a database file")},
        Fault{"MediaWithoutItsPayloadData", kAll, executed(kMedia, "DROP TABLE PayloadData"), {kPdb, kMedia},
              {FivePayload, MiddleInstallerFiles}, cannotRead(kMedia, "no such table: PayloadData")},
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
        Fault{"ManagerPackagesHeld", kAll, held(kManagerDatabase), {kManagerDatabase, kPdb, kMedia, kZtnuv},
              {Manager, FivePayload, Tool, MiddleInstallerFiles}, cannotRead(kManagerDatabase, "database is locked")},
        // No uninstall order: nothing of the product, and the generation's installer files stay.
        Fault{"BrackleMissing",
              kAll,
              [](testing_support::ImageBuilder& image) {
                std::filesystem::remove(image.host(kBrackle));
                return nullptr;
              },
              {kPdb, kMedia},
              {FivePayload, MiddleInstallerFiles},
              noOrder("it cannot be started: Windows error 2")},
        Fault{"BrackleUnreadable", kAll, brackleScript("not an order\\r\\n", 0), {kPdb, kMedia},
              {FivePayload, MiddleInstallerFiles},
              noOrder("it wrote a line that is not an uninstall order line: 'not an order'")},
        Fault{"BrackleFails", kAll, brackleScript("", 14), {kPdb, kMedia}, {FivePayload, MiddleInstallerFiles},
              noOrder("it exited with code 14")},
        // A record removal that fails: the record stays, the product is not reported removed,
        // and the generation's installer files stay.
        Fault{"PdbTriggerRefusesTheDelete",
              kAll,
              executed(kPdb, "CREATE TRIGGER keep BEFORE DELETE ON payloads BEGIN SELECT RAISE(ABORT, 'kept'); END"),
              {kMedia},
              {MiddleInstallerFiles},
              "Exception during removal from DB, Ex: statement failed: kept",
              {{kPdb, "SELECT PayloadID FROM payloads ORDER BY PayloadID", {kSuite, kSuitePayload}}},
              {":: FINISH - Uninstall sequence. Payload: " + kSuite + " ::"}},
        Fault{"PdbHeldDuringTheRemoval",
              kAll,
              held(kPdb, testing_support::DatabaseLock::Kind::Shared),
              {kPdb, kMedia},
              {MiddleInstallerFiles},
              "Exception during removal from DB, Ex: cannot commit: database is locked",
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
              {MiddleInstallerFiles},
              "The record of ZT product TOOL could not be removed from " + kZtnuv + ": database is locked",
              {},
              {"Finish : ZT Product deleted : TOOL"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace front_testing
