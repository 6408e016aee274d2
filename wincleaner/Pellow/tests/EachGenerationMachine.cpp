/*
 * Builds the machine that runs of the built cleaner and launcher act on. The constructor installs
 * the built programs and a recording Wendle, sets and reloads the system shell folder, and writes
 * one installer database per generation. It then adds the manager's package database and folder, a
 * product folder for each product listed in Brindlow.xml together with the installer pseudo
 * products, the installer files, and two Uninstall keys. Spoilers are functions applied to the
 * image before a run. Their returned pointer stays alive until the run ends: a held lock returns
 * its holder, while one-off changes return an empty pointer. present, errorSummary and the run
 * helpers inspect or drive the machine afterwards.
 */
#include "wincleaner/Pellow/tests/EachGenerationMachine.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <utility>

#include "platform/image/MachineConfig.h"
#include "testing/fixtures/installdb/SpoiledDatabase.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "wincleaner/Pellow/tests/EachGenerationDatabases.h"

namespace front_testing {
namespace {

// Each product's file.txt goes here. The list names that folder as [KorvoProgramFiles]/<name>, so
// the two paths must agree for a run to find them.
const std::string kProducts = "C:\\Program Files (x86)\\Korvo";
// The Manager item is present while this folder exists. Its last part, SVM, matches the package
// name in the manager's database row.
const std::string kManagerPackage = kKorvoCommon + "\\VESK\\TOLLIN\\SVM";
const std::string kUninstallKeys = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kFiveUninstallKey = kUninstallKeys + each_generation::kSuitePayload;
// The payload's key is named by its identifier, while the tool's key uses TOOL_19_0_0.
const std::string kToolUninstallKey = kUninstallKeys + "TOOL_19_0_0";
// What the installer pseudo products list besides the databases, and the inventory the
// family's installer left.
const std::string kOldestInstallerFile = kKorvoCommon + "\\Installers\\Shared Support\\support.txt";
const std::string kMiddleInstallerFiles[] = {
    kKorvoCommon + "\\Setup Engine\\engine.txt",
    kKorvoCommon + "\\Uninstall\\TOOL_19_0_0\\uninstall.exe",
    kKorvoCommon + "\\YAVUpdaterInventory\\1.0\\Five-1.0\\inventory.xml",
};
const std::string kLauncher = "C:\\Tools\\Quenford.exe";

}  // namespace

// Every enumerator has its case. The empty string after the switch is reached only for a value
// outside the enum.
const char* itemName(Item item) {
  switch (item) {
    case OldSuite: return "OldSuite";
    case FivePayload: return "FivePayload";
    case FiveUninstallKey: return "FiveUninstallKey";
    case Tool: return "Tool";
    case ToolUninstallKey: return "ToolUninstallKey";
    case OldestInstallerFiles: return "OldestInstallerFiles";
    case MiddleInstallerFiles: return "MiddleInstallerFiles";
    case Manager: return "Manager";
  }
  return "";
}

// Returns null, so nothing outlives the spoiling.
std::shared_ptr<void> nothing(testing_support::ImageBuilder&) { return nullptr; }

// Captures path and kind by value. The returned pointer keeps the other process's hold for as long
// as the caller keeps it.
Spoiler held(const std::string& path, testing_support::DatabaseLock::Kind kind) {
  return [path, kind](testing_support::ImageBuilder&) { return testing_support::heldByAnotherProcess(path, kind); };
}

// The change is moved into the lambda and runs once per spoiling; the empty pointer means nothing
// has to be kept alive.
Spoiler changing(std::function<void(testing_support::ImageBuilder&)> change) {
  return [change = std::move(change)](testing_support::ImageBuilder& image) {
    change(image);
    return std::shared_ptr<void>();
  };
}

Spoiler replacedByFolder(const std::string& path) {
  return changing([path](testing_support::ImageBuilder& image) { testing_support::replaceByFolder(image, path); });
}

Spoiler replacedByPipe(const std::string& path) {
  return changing([path](testing_support::ImageBuilder& image) { testing_support::replaceByPipe(image, path); });
}

Spoiler replacedByForeignDatabase(const std::string& path) {
  return changing(
      [path](testing_support::ImageBuilder& image) { testing_support::replaceByForeignDatabase(image, path); });
}

Spoiler emptied(const std::string& path) {
  return changing([path](testing_support::ImageBuilder& image) { image.file(path, ""); });
}

// Ignores the image argument and runs the statement directly on the database at path.
Spoiler executed(const std::string& path, const std::string& statement) {
  return changing([path, statement](testing_support::ImageBuilder&) {
    testing_support::executeOnNuvDatabase(path, {statement});
  });
}

// Replaces Brackle.exe with a shell script. Because output is printf's single-quoted format,
// escapes such as \n in it are expanded when the script runs.
Spoiler brackleScript(const std::string& output, int exitCode) {
  return changing([output, exitCode](testing_support::ImageBuilder& image) {
    image.file(kBrackleExe, "#!/bin/sh\nprintf '" + output + "'\nexit " + std::to_string(exitCode) + "\n", 0755);
  });
}

// The list is written first, then spoil runs, and whatever spoil returns is passed back so its
// hold lasts through the run.
Spoiler listed(Spoiler spoil, bool manager) {
  return [spoil, manager](testing_support::ImageBuilder& image) {
    image.file(kCleanupList,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Products>\r\n"
               "<Properties><Property name=\"eulaAccepted\">1</Property></Properties>\r\n" +
                   std::string(manager ? "<YAV><Product productName=\"Korvo Application Manager\" version=\"1.0\"/></YAV>\r\n"
                                       : "") +
                   "<Skyvault><Product productName=\"Tool\" version=\"19.0.0\"/></Skyvault>\r\n"
                   "<LS5><Product productName=\"Five Suite\" version=\"1.0\"/></LS5>\r\n"
                   "<LS4><Product productName=\"Old Suite\" version=\"3.0\"/></LS4>\r\n</Products>\r\n");
    return spoil(image);
  };
}

EachGenerationMachine::EachGenerationMachine() {
  for (const char* name : {"Pellow.exe", "Brackle.exe", "Morrel.exe", "Tarnwick.dll", "Ashcombe.dll"}) {
    installBuilt(name);
  }
  // Wendle comes from RECORDING_WENDLE rather than from the built tools.
  image.copyOf(std::string(pellow_testing::kProgramFolder) + "\\Wendle.exe", RECORDING_WENDLE, 0755);
  // This shell folder is set after the base fixture's reload, so the config must be reloaded again
  // before anything reads it.
  image.setConfig("shell_folders", "csidl_37", "C:\\Windows\\System32");
  machine::reloadMachineConfig();
  each_generation::write();
  // Creates the table and its single row, which names the package SVM.
  testing_support::executeOnNuvDatabase(kManagerDb, {"CREATE TABLE package_installation_info (packageid TEXT, name TEXT)",
                                                      "INSERT INTO package_installation_info VALUES ('1', 'SVM')"});
  image.file(kManagerPackage + "\\Korvo Application Manager.exe", "manager");
  std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n";
  // The list gives the tool version 19.0, while its database entry has 19.0.0.
  for (const auto& [name, version] :
       std::vector<std::pair<std::string, std::string>>{{"Old Suite", "3.0"}, {"Five Payload", "1.0"}, {"Tool", "19.0"}}) {
    image.file(kProducts + "\\" + name + "\\file.txt", name);
    list += "<Product productName=\"" + name + "\" version=\"" + version + "\"><Folders><folder>[KorvoProgramFiles]/" +
            name + "</folder></Folders></Product>\n";
  }
  // Two pseudo products share the name LS5Installer and differ by version. One lists the later
  // installers' folders with pdb.db and Media_db.db; the other lists the shared support folder
  // with vorn.db.
  list +=
      "<Product productName=\"LS5Installer\" version=\"LS5\"><Folders><folder>[KorvoCommon]/Setup Engine</folder>"
      "<folder>[KorvoCommon]/Uninstall</folder></Folders><Files><file>[KorvoCommon]/vorn/pdb.db</file>"
      "<file>[KorvoCommon]/vorn/Media_db.db</file></Files></Product>\n"
      "<Product productName=\"LS5Installer\" version=\"LS3_LS4\"><Folders><folder>[KorvoCommon]/Installers/Shared "
      "Support</folder></Folders><Files><file>[KorvoCommon]/vorn/vorn.db</file></Files></Product>\n</Products>\n";
  image.file(std::string(pellow_testing::kProgramFolder) + "\\Brindlow.xml", list);
  image.file(kOldestInstallerFile, "support");
  for (const std::string& file : kMiddleInstallerFiles) image.file(file, "installer");
  // Both keys get a DisplayName. present() treats a key as there while its export is non-empty.
  testing_support::importRegText("[" + kFiveUninstallKey + "]\n\"DisplayName\"=\"Five Payload\"\n[" + kToolUninstallKey +
                                 "]\n\"DisplayName\"=\"Tool\"\n");
}

EachGenerationMachine::~EachGenerationMachine() {
  // Dumps the log to stderr when the test failed.
  if (HasFailure()) std::cerr << logBytes() << "\n";
}

// Anything that is not a regular file, such as a folder or a pipe put in place by a spoiler,
// yields nullopt without being read.
std::optional<std::string> EachGenerationMachine::bytesOf(const std::string& path) const {
  return std::filesystem::is_regular_file(image.host(path)) ? image.read(path) : std::nullopt;
}

bool EachGenerationMachine::present(Item item) const {
  switch (item) {
    case OldSuite: return image.exists(kProducts + "\\Old Suite\\file.txt");
    case FivePayload: return image.exists(kProducts + "\\Five Payload\\file.txt");
    case FiveUninstallKey: return !testing_support::exportRegText(kFiveUninstallKey).empty();
    case Tool: return image.exists(kProducts + "\\Tool\\file.txt");
    case ToolUninstallKey: return !testing_support::exportRegText(kToolUninstallKey).empty();
    // Present only while both vorn.db and the shared support file remain.
    case OldestInstallerFiles: return image.exists(kVornDb) && image.exists(kOldestInstallerFile);
    case MiddleInstallerFiles:
      return image.exists(kPdbDb) && image.exists(kMediaDb) &&
             std::all_of(std::begin(kMiddleInstallerFiles), std::end(kMiddleInstallerFiles),
                         [this](const std::string& file) { return image.exists(file); });
    case Manager: return image.exists(kManagerPackage);
  }
  return false;
}

// Returns the entries strictly between the two summary markers. With no start marker the result is
// empty; with no end marker it runs to the last entry.
std::vector<std::string> EachGenerationMachine::errorSummary() const {
  const std::vector<std::string> entries = logEntries();
  const auto start =
      std::find(entries.begin(), entries.end(), "*-*-*-*-*-*-* ::START:: - SUMMARY OF ERRORS *-*-*-*-*-*-*");
  if (start == entries.end()) return {};
  return {start + 1, std::find(start, entries.end(), "*-*-*-*-*-*-* :: END :: - SUMMARY OF ERRORS *-*-*-*-*-*-*")};
}

testing_support::ProgramRun EachGenerationMachine::runCleaner(const std::vector<std::string>& arguments,
                                                              const std::string& input) {
  testing_support::ProgramOptions options;
  options.imageRoot = image.root();
  options.environment["MACHINE_EXE"] = kProgram;
  options.standardInput = input;
  // Each run is given up to four minutes.
  options.timeout = std::chrono::minutes(4);
  return testing_support::runProgram(image.host(kProgram), arguments, options);
}

testing_support::ProgramRun EachGenerationMachine::runLauncher(const std::vector<std::string>& arguments) {
  // The built launcher is copied again on each call, overwriting the one in the image.
  image.copyOf(kLauncher, testing_support::buildPath("windows/Quenford.exe"), 0755);
  testing_support::ProgramOptions options;
  options.imageRoot = image.root();
  options.timeout = std::chrono::minutes(4);
  return testing_support::runProgram(image.host(kLauncher), arguments, options);
}

}  // namespace front_testing
