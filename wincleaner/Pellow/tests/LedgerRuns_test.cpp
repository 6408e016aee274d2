// Runs of the built programs on a machine with a product of each installer generation and the
// application manager, where one installer database is unusable from the start, refuses the
// record removal the run makes (a trigger's abort), or is held by another process for the whole
// run (a reader's shared lock, or an exclusive one), on the roads that read, write or delete it:
// "--removeAll" with each value that reaches it, a cleanup list, the menus' Clean All, the
// launcher. Whenever the database keeps the run from its work: the database, and what stands
// for its generation being empty, stay byte for byte; no success line of that generation and no
// success of the run follows; what the other generations hold is cleaned as on the healthy
// machine, whose runs write every success line.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/MachineConfig.h"
#include "testing/fixtures/installdb/SpoiledDatabase.h"
#include "wincleaner/Pellow/tests/EachGenerationDatabases.h"
#include "wincleaner/Pellow/tests/EachGenerationMachine.h"

namespace front_testing {
namespace {

using each_generation::kZtnuv;
using Lock = testing_support::DatabaseLock::Kind;

enum class Database { None, Vorn, Pdb, Media, Ztnuv, Manager };
enum class State { Unusable, Aborts, HeldShared, HeldExclusive };
enum class Generation { Oldest, Middle, Newest, Manager };

Generation generationOf(Database database) {
  switch (database) {
    case Database::Vorn: return Generation::Oldest;
    case Database::Pdb:
    case Database::Media: return Generation::Middle;
    case Database::Ztnuv: return Generation::Newest;
    case Database::None:
    case Database::Manager: break;
  }
  return Generation::Manager;
}

std::string pathOf(Database database) {
  switch (database) {
    case Database::Vorn: return kVornDb;
    case Database::Pdb: return kPdbDb;
    case Database::Media: return kMediaDb;
    case Database::Ztnuv: return kZtnuv;
    case Database::Manager: return kManagerDb;
    case Database::None: break;
  }
  return "";
}

// A line a healthy run writes: into the log, or onto the console.
struct SuccessLine {
  Generation generation;
  std::string text;
  bool console = false;
};

const SuccessLine kOldestRemoved{Generation::Oldest, "********** Finished removing product : Old Suite. **********"};
const SuccessLine kOldestAllRemoved{Generation::Oldest, "All the LS3/LS4 products and LS installer files have been removed.",
                                    true};
const SuccessLine kMiddleRemoved{Generation::Middle,
                                 ":: FINISH - Uninstall sequence. Payload: " + each_generation::kSuite + " ::"};
const SuccessLine kNewestRemoved{Generation::Newest, ":: Finish RemoveZTSessionFromDB Product: TOOL ::"};
const SuccessLine kSkyvaultRemoved{Generation::Manager, "All the files for Skyvault have been removed.", true};

struct Road {
  const char* name;
  std::vector<std::string> arguments;
  int menu = 0;  // the main menu's choice; 0 for a road of the command line
  bool launcher = false;
  std::set<Database> opens;    // read from (unusable or held exclusively: an error)
  std::set<Database> writes;   // records removed from (refusing or held: an error)
  std::set<Database> deletes;  // deleted as a file (held: an error)
  std::set<Item> removes;      // on the healthy machine
  std::vector<SuccessLine> success;
  // With a failing application manager: the generations whose steps come after it and so are
  // not reached.
  std::set<Generation> afterManager{};
};

const std::set<Database> kFour = {Database::Vorn, Database::Pdb, Database::Media, Database::Ztnuv};
const std::set<Database> kFive = {Database::Vorn, Database::Pdb, Database::Media, Database::Ztnuv, Database::Manager};
const std::set<Item> kEverything(std::begin(kEveryItem), std::end(kEveryItem));

const Road kAll{"All",
                {"--removeAll=ALL"},
                0,
                false,
                kFive,
                {Database::Vorn, Database::Pdb, Database::Ztnuv, Database::Manager},
                {Database::Vorn, Database::Pdb, Database::Media},
                kEverything,
                {kOldestRemoved, kMiddleRemoved, kNewestRemoved},
                {Generation::Middle, Generation::Newest}};
const Road kOldestRoad{"LS3_LS4", {"--removeAll=LS3_LS4"}, 0, false, kFour, {Database::Vorn}, {Database::Vorn},
                       {OldSuite, OldestInstallerFiles}, {kOldestRemoved}};
// A product of the newest generation stays on these roads, and with it the installer files.
const Road kFiveRoad{"LS5_LS5_5", {"--removeAll=LS5-LS5.5"}, 0, false, kFour, {Database::Pdb}, {},
                     {FivePayload, FiveUninstallKey}, {kMiddleRemoved}};
const Road kSixRoad{"LS6", {"--removeAll=LS6"}, 0, false, kFour, {}, {}, {}, {}};
const Road kFiveSixRoad{"LS5_LS5_5_LS6", {"--removeAll=LS5-LS5.5-LS6"}, 0, false, kFour, {Database::Pdb}, {},
                        {FivePayload, FiveUninstallKey}, {kMiddleRemoved}};
const Road kSkyvaultRoad{"SKYVAULTLS6PRODUCTS", {"--removeAll=SKYVAULTLS6PRODUCTS"}, 0, false, kFive,
                         {Database::Ztnuv, Database::Manager}, {}, {Manager, Tool, ToolUninstallKey},
                         {kNewestRemoved}, {Generation::Newest}};
const Road kListRoad{"CleanupList",
                     {"--cleanupXML=" + kCleanupList},
                     0,
                     false,
                     kFive,
                     {Database::Vorn, Database::Pdb, Database::Ztnuv, Database::Manager},
                     {},
                     {OldSuite, FivePayload, FiveUninstallKey, Tool, ToolUninstallKey, Manager},
                     {kMiddleRemoved, kNewestRemoved}};
const Road kMenuAll{"MenuAll",
                    {},
                    1,
                    false,
                    kFive,
                    {Database::Vorn, Database::Pdb, Database::Ztnuv, Database::Manager},
                    {Database::Pdb, Database::Media},
                    {OldSuite, FivePayload, FiveUninstallKey, Tool, ToolUninstallKey, MiddleInstallerFiles, Manager},
                    {kMiddleRemoved, kNewestRemoved}};
const Road kMenuOldest{"MenuLS3LS4", {}, 10, false, {Database::Vorn}, {Database::Vorn}, {Database::Vorn},
                       {OldSuite, OldestInstallerFiles}, {kOldestRemoved, kOldestAllRemoved}};
const Road kMenuSkyvault{"MenuSkyvault",
                         {},
                         3,
                         false,
                         {Database::Pdb, Database::Media, Database::Ztnuv, Database::Manager},
                         {Database::Ztnuv, Database::Manager},
                         {},
                         {Tool, ToolUninstallKey, Manager},
                         {kNewestRemoved, kSkyvaultRemoved}};
const Road kMenuFive{"MenuLS5LS5_5", {}, 9, false, {Database::Pdb, Database::Media, Database::Ztnuv}, {Database::Pdb},
                     {}, {FivePayload, FiveUninstallKey}, {kMiddleRemoved}};
// "--removeAll=ALL" through the launcher, which unpacks its own product removal list. That list
// names none of the machine's products: their files stay, their records and what stands for the
// generations go.
const Road kLauncherAll = [] {
  Road road = kAll;
  road.name = "LauncherAll";
  road.launcher = true;
  road.removes = {FiveUninstallKey, OldestInstallerFiles, MiddleInstallerFiles, Manager};
  road.success = {kMiddleRemoved, kNewestRemoved};
  return road;
}();

struct Fault {
  std::string name;
  Database database = Database::None;
  State state = State::Unusable;
  Spoiler spoil = nothing;
};

const Fault kHealthy{"Healthy"};

std::vector<Fault> faultsOf(Database database, const Spoiler& unusable, const std::string& unusableName,
                            const std::optional<Spoiler>& aborts) {
  const std::string name = database == Database::Vorn    ? "Vorn"
                           : database == Database::Pdb   ? "Pdb"
                           : database == Database::Media ? "Media"
                           : database == Database::Ztnuv ? "Ztnuv"
                                                         : "ManagerDb";
  std::vector<Fault> faults = {{name + unusableName, database, State::Unusable, unusable}};
  if (aborts) faults.push_back({name + "RefusesTheDelete", database, State::Aborts, *aborts});
  faults.push_back({name + "ReadByAnother", database, State::HeldShared, held(pathOf(database), Lock::Shared)});
  faults.push_back({name + "HeldByAnother", database, State::HeldExclusive, held(pathOf(database), Lock::Exclusive)});
  return faults;
}

std::string refusingTrigger(const std::string& table) {
  return "CREATE TRIGGER keep BEFORE DELETE ON " + table + " BEGIN SELECT RAISE(ABORT, 'kept'); END";
}

struct Case {
  Road road;
  Fault fault;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.fault.name << "On" << c.road.name; }

// Each database with the roads that reach it: every road with the forms that cost no lock's
// time-out, the main roads with the held ones.
std::vector<Case> cases() {
  std::vector<Case> all;
  const auto add = [&](const std::vector<Fault>& faults, const std::vector<Road>& roads,
                       const std::vector<Road>& heldRoads) {
    for (const Fault& fault : faults) {
      const bool isHeld = fault.state == State::HeldShared || fault.state == State::HeldExclusive;
      for (const Road& road : isHeld ? heldRoads : roads) all.push_back({road, fault});
    }
  };
  for (const Road& road : {kAll, kOldestRoad, kFiveRoad, kSixRoad, kFiveSixRoad, kSkyvaultRoad, kListRoad, kMenuAll,
                           kMenuOldest, kMenuSkyvault, kMenuFive, kLauncherAll}) {
    all.push_back({road, kHealthy});
  }
  add(faultsOf(Database::Vorn, executed(kVornDb, "DROP TABLE zelp_collection"), "WithoutItsSessions",
               executed(kVornDb, refusingTrigger("zelp_payload"))),
      {kAll, kOldestRoad, kListRoad, kMenuAll, kMenuOldest}, {kAll, kOldestRoad, kListRoad, kMenuOldest});
  const std::vector<Road> middleRoads = {kAll, kFiveRoad, kSixRoad, kFiveSixRoad, kSkyvaultRoad,
                                         kListRoad, kMenuAll, kMenuFive, kMenuSkyvault};
  const std::vector<Road> middleHeldRoads = {kAll, kFiveRoad, kListRoad, kMenuFive};
  add(faultsOf(Database::Pdb, replacedByForeignDatabase(kPdbDb), "OfAnotherProgram",
               executed(kPdbDb, refusingTrigger("payloads"))),
      middleRoads, middleHeldRoads);
  add(faultsOf(Database::Media, executed(kMediaDb, "DROP TABLE PayloadData"), "WithoutItsPayloadData", std::nullopt),
      middleRoads, middleHeldRoads);
  const std::vector<Road> newestRoads = {kAll, kSkyvaultRoad, kListRoad, kMenuAll, kMenuSkyvault};
  // An empty file and one without the meta information read as no database of the layout.
  add(faultsOf(Database::Ztnuv, emptied(kZtnuv), "Empty",
               executed(kZtnuv, refusingTrigger("product_installation_info"))),
      newestRoads, {kAll, kSkyvaultRoad, kListRoad, kMenuSkyvault});
  add({{"ZtnuvWithoutMetaInformation", Database::Ztnuv, State::Unusable,
        executed(kZtnuv, "DROP TABLE product_installation_meta_info")}},
      newestRoads, {});
  add({{"ZtnuvEmpty", Database::Ztnuv, State::Unusable, emptied(kZtnuv)}}, {kLauncherAll}, {});
  add(faultsOf(Database::Manager,
               changing([](testing_support::ImageBuilder& image) { image.file(kManagerDb, "not a database at all"); }),
               "NotADatabase", executed(kManagerDb, refusingTrigger("package_installation_info"))),
      {kAll, kSkyvaultRoad, kListRoad, kMenuAll, kMenuSkyvault}, {kAll, kSkyvaultRoad, kListRoad, kMenuAll});
  return all;
}

// Whether the fault keeps the road from its work.
bool fails(const Road& road, const Fault& fault) {
  switch (fault.state) {
    case State::Unusable:
    case State::HeldExclusive: return road.opens.contains(fault.database);
    case State::Aborts: return road.writes.contains(fault.database);
    case State::HeldShared: return road.writes.contains(fault.database) || road.deletes.contains(fault.database);
  }
  return false;
}

// Whether the product of the fault's generation is kept from its removal: a database another
// process reads keeps Media_db.db's product from nothing, only its file from deletion.
bool productFails(const Fault& fault) { return fault.database != Database::Media || fault.state != State::HeldShared; }

std::set<Item> keptItems(const Road& road, const Fault& fault) {
  std::set<Item> kept;
  for (const Item item : kEveryItem) {
    if (!road.removes.contains(item)) kept.insert(item);
  }
  if (!fails(road, fault)) return kept;
  // A record whose removal a trigger refuses goes after its listed files: those are gone,
  // what stands for its uninstall stays.
  const bool filesGo = fault.state == State::Aborts;
  switch (fault.database) {
    case Database::Vorn:
      if (!filesGo) kept.insert(OldSuite);
      kept.insert(OldestInstallerFiles);
      break;
    case Database::Pdb:
    case Database::Media:
      if (!filesGo && productFails(fault)) kept.insert(FivePayload);
      if (productFails(fault)) kept.insert(FiveUninstallKey);
      kept.insert(MiddleInstallerFiles);
      break;
    case Database::Ztnuv:
      if (!filesGo) kept.insert(Tool);
      kept.insert(ToolUninstallKey);
      kept.insert(MiddleInstallerFiles);
      break;
    case Database::Manager:
      kept.insert(Manager);
      if (road.afterManager.contains(Generation::Middle)) {
        kept.insert({FivePayload, FiveUninstallKey, MiddleInstallerFiles});
      }
      if (road.afterManager.contains(Generation::Newest)) kept.insert({Tool, ToolUninstallKey});
      // The installer files come after the application manager in the all-generations menu.
      if (road.menu == 1) kept.insert(MiddleInstallerFiles);
      break;
    case Database::None: break;
  }
  return kept;
}

// The generations whose success lines must not be written.
std::set<Generation> failedGenerations(const Road& road, const Fault& fault) {
  if (!fails(road, fault)) return {};
  std::set<Generation> failed = road.afterManager;
  if (fault.database != Database::Manager) failed = {};
  if (productFails(fault)) failed.insert(generationOf(fault.database));
  return failed;
}

// The databases that must stay byte for byte.
std::vector<std::string> unchangedDatabases(const Road& road, const Fault& fault) {
  if (!fails(road, fault)) return {};
  if (fault.database == Database::Pdb) return {kPdbDb, kMediaDb};
  return {pathOf(fault.database)};
}

// The menu's lines: which entries it lists, for the number of its "Clean All" line.
int cleanAllLine(const Road& road, const Fault& fault) {
  const bool unreadable = fault.state == State::Unusable || fault.state == State::HeldExclusive;
  const bool session = !(unreadable && fault.database == Database::Vorn);
  const bool five = !(unreadable && (fault.database == Database::Pdb || fault.database == Database::Media));
  const bool tool = !(unreadable && fault.database == Database::Ztnuv);
  switch (road.menu) {
    case 1: return 1 + session + five + tool + 2;  // the manager, ..., "Fix Host File", "Clean All"
    case 10: return session + 1;
    case 3: return 1 + tool + 1;  // the manager, the newest product, "Clean All"
    case 9: return five + 1;
  }
  return 0;
}

// The dialogue: English, the licence accepted, the menu, its Clean All confirmed (the oldest
// generation's menu then asks about the plug-in player: no), and the closing Enter.
std::string dialogue(const Road& road, const Fault& fault) {
  return "e\ny\n" + std::to_string(road.menu) + "\n" + std::to_string(cleanAllLine(road, fault)) + "\ny\n" +
         (road.menu == 10 ? "n\n" : "") + "\n";
}

class LedgerRun : public EachGenerationMachine, public ::testing::WithParamInterface<Case> {};

TEST_P(LedgerRun, WhatADatabaseKeepsFromTheRunStaysAndNoSuccessFollows) {
  const Road& road = GetParam().road;
  const Fault& fault = GetParam().fault;
  const std::shared_ptr<void> holding = (std::string_view(road.name) == kListRoad.name ? listed(fault.spoil, true) : fault.spoil)(image);
  const std::vector<std::string> unchanged = unchangedDatabases(road, fault);
  std::vector<std::optional<std::string>> before;
  for (const std::string& database : unchanged) before.push_back(bytesOf(database));

  const testing_support::ProgramRun run = road.launcher ? runLauncher(road.arguments)
                                          : road.menu != 0 ? runCleaner({}, dialogue(road, fault))
                                                           : runCleaner(road.arguments);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  const bool failing = fails(road, fault);
  const std::vector<std::string> errors = errorSummary();
  EXPECT_EQ(errors.empty(), !failing) << ::testing::PrintToString(errors);
  if (road.menu == 0) {
    EXPECT_TRUE(run.standardOutput.ends_with(failing ? kErrorHint : "\nExit Code: 0\n")) << run.standardOutput;
  } else {
    EXPECT_EQ(run.standardOutput.find("completed successfully") != std::string::npos, !failing) << run.standardOutput;
  }
  for (std::size_t index = 0; index < unchanged.size(); ++index) {
    EXPECT_TRUE(bytesOf(unchanged[index]) == before[index]) << unchanged[index] << " changed";
  }
  const std::set<Item> kept = keptItems(road, fault);
  for (const Item item : kEveryItem) EXPECT_EQ(present(item), kept.contains(item)) << itemName(item);
  const std::set<Generation> failed = failedGenerations(road, fault);
  const std::vector<std::string> entries = logEntries();
  for (const SuccessLine& line : road.success) {
    const bool written = line.console ? run.standardOutput.find(line.text) != std::string::npos
                                      : std::find(entries.begin(), entries.end(), line.text) != entries.end();
    // A line that only a whole run writes follows no failure.
    const bool expected = !failed.contains(line.generation) && (!line.console || !failing);
    EXPECT_EQ(written, expected) << line.text;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDatabaseStateAndRoad, LedgerRun, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.fault.name + "On" + info.param.road.name; });

}  // namespace
}  // namespace front_testing
