// A Windows machine for runs of the built Pellow.exe with one installation of each generation
// (EachGenerationDatabases.h), the application manager with its package database, and what
// stands for each generation being empty: the oldest installer's shared files beside vorn.db;
// the later installers' engine, uninstall folder and update inventory beside pdb.db and
// Media_db.db. Each product has its listed folder, the middle-generation payload and the
// newest-generation product their Uninstall keys. The spoilers make an installer database
// unusable, refuse its record removal or hold it from another process.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/ProcessRunner.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "wincleaner/Pellow/front/tests/FrontTesting.h"
#include "wincleaner/Pellow/tests/EachGenerationDatabases.h"

namespace front_testing {

inline const std::string kVornDb = std::string(pellow_testing::kVornFolder) + "\\vorn.db";
inline const std::string kPdbDb = std::string(pellow_testing::kVornFolder) + "\\pdb.db";
inline const std::string kMediaDb = std::string(pellow_testing::kVornFolder) + "\\Media_db.db";
// ztnuv.db is each_generation::kZtnuv (EachGenerationDatabases.h).
inline const std::string kManagerDb = kKorvoCommon + "\\VESK\\TOLLIN\\nuv.db";
inline const std::string kBrackleExe = std::string(pellow_testing::kProgramFolder) + "\\Brackle.exe";
inline const std::string kCleanupList = "C:\\Lists\\cleanup.xml";
inline const std::string kErrorHint = "\nERROR. Refer log at: " + std::string(pellow_testing::kLogPath) + "\n";

// What a run may leave of the machine.
enum Item {
  OldSuite,              // the oldest generation's product files
  FivePayload,           // the middle generation's payload files
  FiveUninstallKey,      // that payload's Uninstall key
  Tool,                  // the newest generation's product files
  ToolUninstallKey,      // that product's Uninstall key
  OldestInstallerFiles,  // vorn.db and the oldest installer's shared files
  MiddleInstallerFiles,  // pdb.db, Media_db.db, the engine, the uninstall folder, the inventory
  Manager,               // the application manager's package folder
};
inline constexpr Item kEveryItem[] = {OldSuite, FivePayload, FiveUninstallKey, Tool, ToolUninstallKey,
                                      OldestInstallerFiles, MiddleInstallerFiles, Manager};
const char* itemName(Item item);

// Spoils the machine before a run; what it returns lives until the run has ended (a process
// holding a lock).
using Spoiler = std::function<std::shared_ptr<void>(testing_support::ImageBuilder&)>;

std::shared_ptr<void> nothing(testing_support::ImageBuilder&);
// A spoiler that only makes `change` to the machine: nothing of it lives on during the run.
Spoiler changing(std::function<void(testing_support::ImageBuilder&)> change);
Spoiler held(const std::string& path,
             testing_support::DatabaseLock::Kind kind = testing_support::DatabaseLock::Kind::Exclusive);
Spoiler replacedByFolder(const std::string& path);
Spoiler replacedByPipe(const std::string& path);
Spoiler replacedByForeignDatabase(const std::string& path);
Spoiler emptied(const std::string& path);
Spoiler executed(const std::string& path, const std::string& statement);
Spoiler brackleScript(const std::string& output, int exitCode);
// A cleanup list naming the three products, written before `spoil`; with `manager` it names
// the application manager too.
Spoiler listed(Spoiler spoil, bool manager = false);

class EachGenerationMachine : public FrontFixture {
 protected:
  EachGenerationMachine();
  ~EachGenerationMachine() override;

  // The bytes of a file; nullopt for anything else (a pipe is never opened).
  std::optional<std::string> bytesOf(const std::string& path) const;
  bool present(Item item) const;
  // The entries of the run's error summary.
  std::vector<std::string> errorSummary() const;
  // Runs Pellow.exe with `arguments` and `input` on standard input.
  testing_support::ProgramRun runCleaner(const std::vector<std::string>& arguments, const std::string& input = "");
  // Installs the built launcher at C:\Tools\Quenford.exe and runs it; it unpacks its own
  // package.
  testing_support::ProgramRun runLauncher(const std::vector<std::string>& arguments);
};

}  // namespace front_testing
