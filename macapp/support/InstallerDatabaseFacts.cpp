/*
 * Judges the four installer databases in the common folder's vorn subfolder, opening each
 * read-only without following a link and checking it with the tables the run reads. Outside a run
 * every question judges the file again. While a DatabaseRun is alive (counted, so runs may nest),
 * the first judgement of each file is kept in a shared map, and a failure reported later replaces
 * it. The generation predicates and the pseudo-product text read those states; the middle
 * generations also depend on whether an uninstall order failed. Each Unusable judgement or
 * reported failure writes one ERROR line.
 */
#include "macapp/support/InstallerDatabaseFacts.h"


#include <map>
#include <span>
#include <vector>

#include "installdb/nuv/NUVSchema.h"
#include "installdb/vorni/VorniStatus.h"
#include "installdb/vorni/VorniTablesRead.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/FolderTokens.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/path/LexicalPath.h"
#include "platform/sqlite/SqliteCheck.h"
#include "platform/sqlite/SqliteOpen.h"

namespace krvt {
namespace {

constexpr std::string_view kOldestDatabase = "vorn.db";
constexpr std::string_view kPayloadDatabase = "pdb.db";
constexpr std::string_view kMediaDatabase = "Media_db.db";
constexpr std::string_view kNewestDatabase = "ztnuv.db";
constexpr std::string_view kInstallerDatabases[] = {kOldestDatabase, kPayloadDatabase, kMediaDatabase,
                                                    kNewestDatabase};

// The tables the run reads from each database.
std::vector<std::string_view> tablesReadFrom(std::string_view fileName) {
  const auto list = [](std::span<const std::string_view> tables) {
    return std::vector<std::string_view>(tables.begin(), tables.end());
  };
  if (fileName == kOldestDatabase) return list(kVornTablesRead);
  if (fileName == kPayloadDatabase) return list(kPdbTablesRead);
  if (fileName == kMediaDatabase) return list(kMdbTablesRead);
  if (fileName == kNewestDatabase) return NUVSchema::productTableNames();
  return {};
}

struct Judgement {
  DatabaseState state = DatabaseState::Missing;
  std::string cause;  // why it is Unusable
};

// Reads the file only: never through a link at it, never created, never written.
Judgement judge(const std::string& path, const std::vector<std::string_view>& tables) {
  // An empty path, left when the common folder is not found, counts as Missing rather than
  // Unusable.
  if (path.empty()) return {};
  machine::SqliteDatabase database;
  std::string cause;
  // The whole file is checked as well as each listed table.
  switch (machine::openUsableDatabase(path, machine::noFollow(), {machine::SqliteAccess::ReadOnly},
                                      {.wholeFile = true, .tables = tables}, &database, &cause)) {
    case machine::DatabaseUse::Missing: return {};
    case machine::DatabaseUse::Usable: return {DatabaseState::Usable, {}};
    case machine::DatabaseUse::Unusable: break;
  }
  // Only Unusable carries a cause; Missing and Usable leave it empty.
  return {DatabaseState::Unusable, cause};
}

void logUnusable(std::string_view path, std::string_view cause) {
  appLog("ERROR: The database %@ cannot be read: %@", {path, cause});
}

// What the current run has learnt; empty outside a run.
struct RunFacts {
  // Counts the DatabaseRun objects alive; the facts hold only while it is above zero.
  int depth = 0;
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, Judgement, std::less<>> databases;
  // Set by a failed uninstall order within a run; the middle generations then count as unknown.
  bool orderFailed = false;
};

RunFacts& runFacts() {
  static RunFacts facts;
  return facts;
}

bool inRun() { return runFacts().depth > 0; }

// Joins one clause per unusable database with ", " and then the order clause. For example, an
// unusable pdb.db and a failed order give "pdb.db could not be read, an uninstall order could not
// be computed". Asking the state may judge, and log, a database not yet seen.
std::string describeUnknown(std::initializer_list<std::string_view> databases, bool orderFailed) {
  std::string text;
  for (std::string_view database : databases) {
    if (installerDatabaseState(database) != DatabaseState::Unusable) continue;
    text += (text.empty() ? "" : ", ") + std::string(database) + " could not be read";
  }
  if (orderFailed) text += (text.empty() ? "" : ", ") + std::string("an uninstall order could not be computed");
  return text;
}

}  // namespace

std::string installerDatabasePath(std::string_view fileName) {
  // Creates nothing, so a missing common folder yields no database path.
  const std::string korvoCommon = resolveExistingFolderToken(kKorvoCommonToken);
  if (!lexical::isAbsolutePath(korvoCommon)) return {};
  // Gives <common folder>/vorn/<fileName>.
  return lexical::appendPathComponents(korvoCommon, {"vorn", fileName});
}

DatabaseState installerDatabaseState(std::string_view fileName) {
  RunFacts& facts = runFacts();
  if (inRun()) {
    // Within a run the first answer stands, until a reported failure replaces it.
    if (const auto known = facts.databases.find(fileName); known != facts.databases.end()) return known->second.state;
  }
  const std::string path = installerDatabasePath(fileName);
  // Outside a run every call judges and logs again.
  const Judgement judgement = judge(path, tablesReadFrom(fileName));
  if (judgement.state == DatabaseState::Unusable) logUnusable(path, judgement.cause);
  // Recorded only in a run, so a later question in the same run reuses it without a new log line.
  if (inRun()) facts.databases.emplace(std::string(fileName), judgement);
  return judgement.state;
}

void reportInstallerDatabaseFailure(std::string_view fileName, std::string_view cause) {
  logUnusable(installerDatabasePath(fileName), cause);
  // Overrides even a Usable judgement, so the rest of the run treats the file as Unusable.
  if (inRun()) runFacts().databases.insert_or_assign(std::string(fileName), Judgement{DatabaseState::Unusable, std::string(cause)});
}

void reportFailedOpen(std::string_view fileName, int status) {
  reportInstallerDatabaseFailure(fileName, "it cannot be opened (status " + std::to_string(status) + ")");
}

void reportFailedRead(std::string_view fileName, int status) {
  reportInstallerDatabaseFailure(fileName, "a read failed (status " + std::to_string(status) + ")");
}

void checkStoreRead(std::string_view fileName, int status) {
  // A lookup that finds nothing counts as no failure.
  if (status != kVorniOK && status != kVorniNotFound) reportFailedRead(fileName, status);
}

void reportUninstallOrderFailure(std::string_view productID, int status) {
  appLog("ERROR: Failed to compute the uninstall order of %@ (status %d); nothing is removed",
         {productID, std::to_string(status)});
  // Outside a run the failure is only logged; nothing remembers it.
  if (inRun()) runFacts().orderFailed = true;
}

bool oldestGenerationKnown() { return installerDatabaseState(kOldestDatabase) != DatabaseState::Unusable; }

bool middleGenerationsKnown() {
  const bool payloads = installerDatabaseState(kPayloadDatabase) != DatabaseState::Unusable;
  const bool media = installerDatabaseState(kMediaDatabase) != DatabaseState::Unusable;
  // Both states are asked before combining, so each file is judged (and logged) even when the
  // first is Unusable. Outside a run orderFailed stays false.
  return payloads && media && !runFacts().orderFailed;
}

bool newestGenerationKnown() { return installerDatabaseState(kNewestDatabase) != DatabaseState::Unusable; }

std::optional<std::string> unknownFactsOfPseudoProduct(std::string_view productName, std::string_view version) {
  // Any other product has nothing unknown to report.
  if (productName != "LSInstaller") return std::nullopt;
  std::string unknown;
  if (version == "LS3_LS4") {
    unknown = describeUnknown({kOldestDatabase}, false);
  } else if (version == "LS5_LS6_EXCLUDING_YAV" || version == "LS5_LS6_INCLUDING_YAV") {
    // They hold the middle generations' databases and installer files and the uninstall folder,
    // where the newest generation's uninstallers live too.
    unknown = describeUnknown({kPayloadDatabase, kMediaDatabase, kNewestDatabase}, runFacts().orderFailed);
  }
  // An unmatched version, or all databases readable with no order failure, leaves the text empty.
  if (unknown.empty()) return std::nullopt;
  return unknown;
}

std::optional<std::string> unusableInstallerDatabaseAt(std::string_view path) {
  // Normalised so the comparison with installerDatabasePath is made on the same form.
  const std::string normalized = lexical::normalizePath(path);
  const std::string name = lexical::lastPathComponent(normalized);
  for (const std::string_view fileName : kInstallerDatabases) {
    // The name first: a removal list has thousands of leaves, and the folder lookup is not free.
    if (name != fileName) continue;
    const std::string database = installerDatabasePath(fileName);
    // The path must equal the database's own location: a pdb.db in another folder does not match,
    // and an empty database path never does.
    if (!database.empty() && normalized == database && installerDatabaseState(fileName) == DatabaseState::Unusable) {
      return database;
    }
  }
  return std::nullopt;
}

bool reportUnusableDatabase(std::string_view path) {
  // Judged with no tables and outside the run's record, so every call opens the file again.
  const Judgement judgement = judge(std::string(path), {});
  if (judgement.state != DatabaseState::Unusable) return false;
  logUnusable(path, judgement.cause);
  return true;
}

DatabaseRun::DatabaseRun() {
  RunFacts& facts = runFacts();
  // Only the outermost run clears the facts, so a nested run shares the enclosing run's
  // judgements.
  if (facts.depth++ == 0) {
    facts.databases.clear();
    facts.orderFailed = false;
  }
}

DatabaseRun::~DatabaseRun() {
  RunFacts& facts = runFacts();
  // The last run to end clears everything, so a question asked outside a run judges the file
  // afresh.
  if (--facts.depth == 0) {
    facts.databases.clear();
    facts.orderFailed = false;
  }
}

}  // namespace krvt
