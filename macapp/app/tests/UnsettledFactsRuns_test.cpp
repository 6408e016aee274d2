// The built application on a machine with one installation of each generation and the
// application manager, when one database fails the run: unusable from the start, refusing the
// record removal the run makes (a trigger that aborts or fails it), or held by another
// process for the whole run (reading it, or holding it exclusively). On every road that reads,
// changes or deletes that database (each silent group, the window's Clean All of a group, the
// cleanup list): what stands for its generation being empty (the installer files, the
// uninstallers, the database itself) stays byte for byte, an ERROR names the database, no
// success line speaks for what stayed, and the rest of the machine is cleaned as on a healthy
// one, its success lines written. Where the group's database backup cannot be made, the run
// removes nothing at all.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "macapp/app/tests/EachGenerationMachine.h"
#include "macapp/app/tests/InstalledApplication.h"
#include "testing/ProcessRunner.h"

namespace {

using app_testing::holds;
using app_testing::InstalledApplication;
using app_testing::kKorvo;
using app_testing::kManagerDatabase;
using app_testing::kManagerFile;
using app_testing::kMiddleInstallerFiles;
using app_testing::kNewestDatabase;
using app_testing::kNewestUninstaller;
using app_testing::kOldestInstallerFiles;
using app_testing::kSessionFolderFile;
using app_testing::SpoiledForm;

enum class Generation { Oldest, Middle, Newest, Manager };

enum class State {
  UnusableAtStart,
  RemovalAborts,  // a trigger refuses the deletion the run makes
  HeldShared,     // another process reads it for the whole run
  HeldReserved,   // another process has begun writing it (BEGIN IMMEDIATE) for the whole run
  HeldExclusive,  // another process holds it exclusively for the whole run
};

struct Database {
  const char* name;
  std::string path;
  Generation generation;
  SpoiledForm unusable;
  std::string refusal;  // the trigger on the deletion the run makes; none for a database it only deletes whole
};

const Database kVorn{"Vorn", testing_support::kVornDatabase, Generation::Oldest, SpoiledForm::CutShort,
                     "CREATE TRIGGER kept BEFORE DELETE ON zelp_collection BEGIN SELECT RAISE(ABORT, 'kept'); END"};
const Database kPdb{"Pdb", testing_support::kPdbDatabase, Generation::Middle, SpoiledForm::Foreign,
                    "CREATE TRIGGER kept BEFORE DELETE ON user_actions BEGIN SELECT RAISE(FAIL, 'kept'); END"};
const Database kMedia{"Media", testing_support::kMediaDatabase, Generation::Middle, SpoiledForm::Empty, ""};
const Database kZtnuv{"Ztnuv", kNewestDatabase, Generation::Newest, SpoiledForm::Foreign,
                      "CREATE TRIGGER kept BEFORE DELETE ON product_installation_info BEGIN SELECT RAISE(ABORT, 'kept'); "
                      "END"};
const Database kNuv{"Nuv", kManagerDatabase, Generation::Manager, SpoiledForm::CutShort,
                    "CREATE TRIGGER kept BEFORE DELETE ON package_installation_info BEGIN SELECT RAISE(ABORT, 'kept'); "
                    "END"};

struct Road {
  const char* name;
  std::vector<std::string> arguments;  // none for the window
  std::string window;                  // the title whose Clean All the window runs; "" for a silent road
  bool backup;                         // the group backs the databases up first
  std::set<Generation> cleans;         // whose installations it removes
  bool oldestInstallerFiles;           // it ends with the oldest installer's files
  bool inventories;                    // it ends with the updater inventories once the middle product is gone
  std::set<std::string> reads;         // the databases it reads
  std::set<std::string> changes;       // the databases it changes or deletes
};

const std::set<std::string> kEvery = {kVorn.path, kPdb.path, kMedia.path, kZtnuv.path, kNuv.path};
const std::set<Generation> kEveryGeneration = {Generation::Oldest, Generation::Middle, Generation::Newest,
                                               Generation::Manager};

const std::vector<Road> kRoads = {
    {"All", {"--removeAll=All"}, "", true, kEveryGeneration, true, true, kEvery, kEvery},
    {"LS3_LS4", {"--removeAll=LS3_LS4"}, "", false, {Generation::Oldest}, true, false, {kVorn.path}, {kVorn.path}},
    {"LS5", {"--removeAll=LS5-LS5.5"}, "", true, {}, false, false, {kPdb.path, kMedia.path}, {}},
    {"LS5LS6", {"--removeAll=LS5-LS5.5-LS6"}, "", true, {Generation::Middle}, false, true,
     {kPdb.path, kMedia.path, kZtnuv.path, kNuv.path}, {kPdb.path, kMedia.path, kNuv.path}},
    {"LS6", {"--removeAll=LS6"}, "", true, {Generation::Middle}, false, true,
     {kPdb.path, kMedia.path, kZtnuv.path, kNuv.path}, {kPdb.path, kMedia.path, kNuv.path}},
    {"Skyvault", {"--removeAll=SKYVAULTLS6PRODUCTS"}, "", false,
     {Generation::Middle, Generation::Newest, Generation::Manager}, false, false,
     {kPdb.path, kMedia.path, kZtnuv.path, kNuv.path}, {kPdb.path, kZtnuv.path, kNuv.path}},
    {"WindowAll", {}, "All", true, kEveryGeneration, true, true, kEvery, kEvery},
    {"WindowLS4", {}, "LS4", false, {Generation::Oldest}, true, false, {kVorn.path}, {kVorn.path}},
    {"WindowLS6Only", {}, "LS6 Only", false, {Generation::Middle}, false, false, {kPdb.path, kMedia.path},
     {kPdb.path}},
    {"WindowSVApps", {}, "SV Apps", false, {Generation::Newest, Generation::Manager}, false, false,
     {kPdb.path, kMedia.path, kZtnuv.path, kNuv.path}, {kZtnuv.path, kNuv.path}},
    {"CleanupList", {"--cleanupXML=/Users/alice/cleanup.xml"}, "", false, kEveryGeneration, false, false, kEvery,
     {kVorn.path, kPdb.path, kZtnuv.path, kNuv.path}},
};

struct Case {
  const Road* road;
  const Database* database;
  State state;
};

const char* stateName(State state) {
  switch (state) {
    case State::UnusableAtStart: return "UnusableAtStart";
    case State::RemovalAborts: return "RemovalAborts";
    case State::HeldShared: return "HeldShared";
    case State::HeldReserved: return "HeldReserved";
    case State::HeldExclusive: return "HeldExclusive";
  }
  return "";
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.road->name << c.database->name << stateName(c.state); }

// Every road with every database it reads; a refused removal and a reader or writer only where
// the road changes or deletes the database (elsewhere they stop nothing). A writer is tried on
// the collection database, whose sessions the issue of a held write lock reached.
std::vector<Case> everyCase() {
  std::vector<Case> cases;
  for (const Road& road : kRoads) {
    for (const Database* database : {&kVorn, &kPdb, &kMedia, &kZtnuv, &kNuv}) {
      if (!road.reads.contains(database->path)) continue;
      const bool changed = road.changes.contains(database->path);
      for (const State state : {State::UnusableAtStart, State::RemovalAborts, State::HeldShared, State::HeldReserved,
                                State::HeldExclusive}) {
        if (state == State::RemovalAborts && (!changed || database->refusal.empty())) continue;
        if (state == State::HeldShared && !changed) continue;
        if (state == State::HeldReserved && (!changed || database != &kVorn)) continue;
        cases.push_back({&road, database, state});
      }
    }
  }
  return cases;
}

// What stands for a generation being empty: it stays while that generation's database fails.
// The later installers' files serve the middle and the newest generations alike.
std::vector<std::string> standInsOf(Generation generation) {
  std::vector<std::string> paths;
  switch (generation) {
    case Generation::Oldest:
      paths = kOldestInstallerFiles;
      paths.push_back(kSessionFolderFile);
      return paths;
    case Generation::Newest: paths.push_back(kNewestUninstaller); [[fallthrough]];
    case Generation::Middle:
      paths.insert(paths.end(), kMiddleInstallerFiles.begin(), kMiddleInstallerFiles.end());
      return paths;
    case Generation::Manager: return {kManagerFile};
  }
  return paths;
}

// The other databases of the generation: they stay, though a step that succeeded may change them.
std::vector<std::string> otherDatabasesOf(const Database& database) {
  if (database.generation == Generation::Middle) return {database.path == kPdb.path ? kMedia.path : kPdb.path};
  if (database.generation == Generation::Newest) return {kPdb.path, kMedia.path};
  return {};
}

// The success line of each generation's installation.
std::string successLineOf(Generation generation) {
  switch (generation) {
    case Generation::Oldest: return "Session {C1} has been successfully removed";
    case Generation::Middle: return "Done\n";
    case Generation::Newest: return "ZT Delete Product Completed :X";
    case Generation::Manager: return "";
  }
  return "";
}

const std::string kInventoriesLine = "Removed updater inventory";

// A list that selects the product of each generation and the application manager.
void writeCleanupList(testing_support::ImageBuilder& image) {
  image.file("/Users/alice/cleanup.xml",
             "<Products><Properties><Property name=\"eulaAccepted\">1</Property></Properties>"
             "<Skyvault><Product productName=\"N\" version=\"1.2.3\"/></Skyvault>"
             "<YAV><Product productName=\"KorvoApplicationManager\" version=\"1.0\"/></YAV>"
             "<LS6><Product productName=\"Tessera Suite\" version=\"1.0\"/></LS6>"
             "<LS4><Product productName=\"Old Payload\" version=\"1.0\"/></LS4></Products>");
}

void spoil(const Case& c, testing_support::ImageBuilder& image) {
  switch (c.state) {
    case State::UnusableAtStart: app_testing::spoil(c.database->unusable, image, c.database->path); return;
    case State::RemovalAborts: testing_support::executeOnNuvDatabase(c.database->path, {c.database->refusal}); return;
    case State::HeldShared:
    case State::HeldReserved:
    case State::HeldExclusive: return;
  }
}

testing_support::DatabaseLock::Kind lockOf(State state) {
  switch (state) {
    case State::HeldShared: return testing_support::DatabaseLock::Kind::Shared;
    case State::HeldReserved: return testing_support::DatabaseLock::Kind::Reserved;
    default: return testing_support::DatabaseLock::Kind::Exclusive;
  }
}

class UnsettledFactsRun : public ::testing::TestWithParam<Case> {};

TEST_P(UnsettledFactsRun, KeepsWhatDependsOnTheFailedDatabase) {
  const Case& c = GetParam();
  const Road& road = *c.road;
  const Generation spoiled = c.database->generation;
  InstalledApplication app;
  app_testing::installEachGeneration(app.image);
  app_testing::installApplicationManager(app.image);
  writeCleanupList(app.image);
  spoil(c, app.image);
  std::vector<std::string> kept = standInsOf(spoiled);
  kept.push_back(c.database->path);
  const auto before = app_testing::snapshot(app.image, kept);
  std::shared_ptr<void> holder;
  if (c.state != State::UnusableAtStart && c.state != State::RemovalAborts) {
    holder = testing_support::heldByAnotherProcess(c.database->path, lockOf(c.state));
  }

  const testing_support::ProgramRun run =
      road.window.empty() ? app.run(road.arguments)
                          : app.run({}, "click Accept\nchoose " + road.window + "\nclick 2\nyes\nquit\n");
  holder.reset();
  const std::string log = app.log();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  // A group whose backup cannot be made (of a database held exclusively) removes nothing at all.
  const bool backupRefused =
      road.backup && c.state == State::HeldExclusive && spoiled != Generation::Oldest && spoiled != Generation::Manager;
  const bool listUnread = road.name == std::string("CleanupList") && c.database == &kPdb &&
                          (c.state == State::UnusableAtStart || c.state == State::HeldExclusive);
  if (road.window.empty()) {
    const std::string hint = std::string("ERROR. Refer log at: ") + app_testing::kLog + "\n";
    EXPECT_EQ(run.standardOutput, backupRefused || listUnread ? hint : "Exit Code: 0\n") << log;
  }

  // (a) What stands for the generation stays as it was, the other databases of it too.
  EXPECT_TRUE(app_testing::snapshot(app.image, kept) == before) << log;
  for (const std::string& database : otherDatabasesOf(*c.database)) EXPECT_TRUE(app.image.exists(database)) << database;
  // The failure is named.
  const bool failureMet = c.state == State::UnusableAtStart || c.state == State::HeldExclusive ||
                          road.changes.contains(c.database->path);
  if (backupRefused) {
    EXPECT_TRUE(holds(log, "ERROR: Failed to back up " + c.database->path)) << log;
  } else if (failureMet) {
    EXPECT_TRUE(holds(log, "ERROR: The database " + c.database->path)) << log;
  }
  // (b) No success line speaks for what stayed.
  std::vector<std::string> unwritten;
  if (backupRefused) {
    for (const Generation generation : kEveryGeneration) unwritten.push_back(successLineOf(generation));
  } else if (spoiled != Generation::Middle || c.database != &kMedia || c.state != State::HeldShared) {
    // A reader of Media_db.db stops no product's removal, only the deletion of the database.
    unwritten.push_back(successLineOf(spoiled));
  }
  if (spoiled != Generation::Oldest || backupRefused) unwritten.push_back(kInventoriesLine);
  // One verdict per product: each product is judged by the engine of the database that lists it.
  unwritten.push_back("X_1_2_3 is not removed");
  unwritten.push_back("ZT Delete Product Completed :" + testing_support::fixtureGuid('P', 1));
  for (const std::string& line : unwritten) {
    if (!line.empty()) {
      EXPECT_FALSE(holds(log, line)) << line << "\n" << log;
    }
  }
  if (backupRefused) return;

  // (c) The rest of the machine is cleaned as on a healthy one, with its success lines.
  for (const Generation generation : road.cleans) {
    if (generation == spoiled) continue;
    const std::string line = successLineOf(generation);
    if (!line.empty()) {
      EXPECT_TRUE(holds(log, line)) << line << "\n" << log;
    }
  }
  if (road.cleans.contains(Generation::Oldest) && spoiled != Generation::Oldest) {
    EXPECT_FALSE(app.image.exists(kSessionFolderFile)) << log;
    if (road.oldestInstallerFiles) {
      for (const std::string& file : kOldestInstallerFiles) EXPECT_FALSE(app.image.exists(file)) << file << "\n" << log;
    }
  }
  if (road.cleans.contains(Generation::Newest) && spoiled != Generation::Newest) {
    EXPECT_FALSE(app.image.exists(kNewestUninstaller)) << log;
  }
  if (road.cleans.contains(Generation::Manager) && spoiled != Generation::Manager) {
    EXPECT_FALSE(app.image.exists(kManagerFile)) << log;
  }
  if (road.inventories && spoiled == Generation::Oldest) {
    EXPECT_TRUE(holds(log, kInventoriesLine)) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, UnsettledFactsRun, ::testing::ValuesIn(everyCase()), [](const auto& info) {
  return std::string(info.param.road->name) + info.param.database->name + stateName(info.param.state);
});

// The same machine, healthy, on every road: each is cleaned with the success lines that the
// table's absences are read against.
TEST(UnsettledFactsRun, AHealthyMachineIsCleanedOnEveryRoad) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    InstalledApplication app;
    app_testing::installEachGeneration(app.image);
    app_testing::installApplicationManager(app.image);
    writeCleanupList(app.image);
    const testing_support::ProgramRun run =
        road.window.empty() ? app.run(road.arguments)
                            : app.run({}, "click Accept\nchoose " + road.window + "\nclick 2\nyes\nquit\n");
    const std::string log = app.log();
    if (road.window.empty()) {
      EXPECT_EQ(run.standardOutput, "Exit Code: 0\n") << log;
    }
    EXPECT_FALSE(holds(log, "ERROR: The database ")) << log;
    for (const Generation generation : road.cleans) {
      const std::string line = successLineOf(generation);
      if (!line.empty()) {
        EXPECT_TRUE(holds(log, line)) << line << "\n" << log;
      }
    }
    if (road.inventories) {
      EXPECT_TRUE(holds(log, kInventoriesLine + " completely")) << log;
    }
    if (road.oldestInstallerFiles) {
      for (const std::string& file : kOldestInstallerFiles) EXPECT_FALSE(app.image.exists(file)) << file;
    }
    if (road.cleans.contains(Generation::Manager)) {
      EXPECT_FALSE(app.image.exists(kManagerFile)) << log;
    }
  }
}

// The oldest installer's files serve the sessions of LS3 and LS4 alike: the silent group
// "LS3_LS4" removes them after its second title has read (and removed) the LS4 session, and
// the window's LS3 group, which lists no LS3 session, leaves them to the LS4 session vorn.db
// still holds.
TEST(UnsettledFactsRun, OldestInstallerFilesWaitForEverySessionOfBothEditions) {
  const std::string setupLog = "Successfully removed : " + kOldestInstallerFiles.front();
  {
    InstalledApplication app;
    app_testing::installEachGeneration(app.image);
    const testing_support::ProgramRun run = app.run({"--removeAll=LS3_LS4"});
    EXPECT_EQ(run.standardOutput, "Exit Code: 0\n");
    const std::string log = app.log();
    const std::size_t kept = log.find("Keeping LSInstaller (LS3_LS4): vorn.db still holds sessions");
    const std::size_t session = log.find("Session {C1} has been successfully removed");
    const std::size_t removed = log.find(setupLog);
    ASSERT_NE(kept, std::string::npos) << log;
    ASSERT_NE(session, std::string::npos) << log;
    ASSERT_NE(removed, std::string::npos) << log;
    EXPECT_LT(kept, session);
    EXPECT_LT(session, removed);
    for (const std::string& file : kOldestInstallerFiles) EXPECT_FALSE(app.image.exists(file)) << file;
  }
  {
    InstalledApplication app;
    app_testing::installEachGeneration(app.image);
    const auto before = app_testing::snapshot(app.image, kOldestInstallerFiles);
    app.run({}, "click Accept\nchoose LS3\nclick 2\nyes\nquit\n");
    const std::string log = app.log();
    EXPECT_TRUE(app_testing::snapshot(app.image, kOldestInstallerFiles) == before) << log;
    EXPECT_FALSE(holds(log, setupLog)) << log;
    EXPECT_TRUE(app.image.exists(kSessionFolderFile));
  }
}

}  // namespace
