/*
 * Keeps, for each fact source, whether its database was judged, the resulting state, and the first
 * failure reported, and returns that memo on later questions. Every failure path ends in unsettle,
 * which records the first cause and marks the source Unusable. As a result, each database's ERROR
 * appears once, while uninstall orders and left-out products log every occurrence. unsettledFacts
 * maps generations to their sources and spells out the unsettled ones.
 */
#include "macapp/support/RunLedger.h"

#include <span>

#include "installdb/nuv/NUVSchema.h"
#include "installdb/nuv/nuvDbTypes.h"
#include "installdb/vorni/VorniStatus.h"
#include "installdb/vorni/VorniTablesRead.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/FolderTokens.h"
#include "platform/image/MachineFs.h"
#include "platform/mac/DiskNames.h"
#include "platform/path/LexicalPath.h"
#include "platform/sqlite/SqliteCheck.h"
#include "platform/sqlite/SqliteOpen.h"

namespace krvt {
namespace {

// Only sources with a file name are databases; uninstall orders and product facts are not, and
// their databasePath is "".
bool isDatabase(FactSource source) { return !databaseFileName(source).empty(); }

// The tables the run reads from each database; none of the manager's, whose layout is its own
// (its schema is still read).
std::vector<std::string_view> tablesReadFrom(FactSource database) {
  const auto list = [](std::span<const std::string_view> tables) {
    return std::vector<std::string_view>(tables.begin(), tables.end());
  };
  switch (database) {
    case FactSource::CollectionDatabase: return list(kVornTablesRead);
    case FactSource::PayloadDatabase: return list(kPdbTablesRead);
    case FactSource::MediaDatabase: return list(kMdbTablesRead);
    case FactSource::NewestDatabase: return NUVSchema::productTableNames();
    // The manager's database and the sources that are not databases require no table.
    default: return {};
  }
}

std::vector<FactSource> sourcesOf(Generation generation) {
  switch (generation) {
    case Generation::Oldest: return {FactSource::CollectionDatabase};
    case Generation::Middle:
      return {FactSource::PayloadDatabase, FactSource::MediaDatabase, FactSource::UninstallOrder,
              FactSource::MiddleProductFacts};
    case Generation::Newest: return {FactSource::NewestDatabase, FactSource::NewestProductFacts};
    case Generation::ApplicationManager: return {FactSource::ManagerDatabase};
  }
  // Reached only for a value outside the enumeration.
  return {};
}

std::string nameOf(FactSource source) {
  switch (source) {
    case FactSource::UninstallOrder: return "an uninstall order";
    case FactSource::MiddleProductFacts: return "a product of LS5 or later";
    case FactSource::NewestProductFacts: return "a product of the newest generation";
    default: return std::string(databaseFileName(source));
  }
}

}  // namespace

std::string_view databaseFileName(FactSource database) {
  switch (database) {
    case FactSource::CollectionDatabase: return "vorn.db";
    case FactSource::PayloadDatabase: return "pdb.db";
    case FactSource::MediaDatabase: return "Media_db.db";
    case FactSource::NewestDatabase: return "ztnuv.db";
    case FactSource::ManagerDatabase: return "nuv.db";
    default: return {};
  }
}

std::string databasePath(FactSource database) {
  if (!isDatabase(database)) return {};
  if (database == FactSource::ManagerDatabase) {
    // The manager's file lies at [Utilities]/Korvo Application Manager/nuv.db; an unresolved or
    // relative token gives "", as it does for the other databases.
    const std::string utilities = resolveExistingFolderToken("[Utilities]");
    if (!lexical::isAbsolutePath(utilities)) return {};
    return lexical::appendPathComponents(utilities, {"Korvo Application Manager", "nuv.db"});
  }
  const std::string korvoCommon = resolveExistingFolderToken(kKorvoCommonToken);
  if (!lexical::isAbsolutePath(korvoCommon)) return {};
  return lexical::appendPathComponents(korvoCommon, {"vorn", databaseFileName(database)});
}

std::vector<FactSource> databasesAtOrBelow(std::string_view path) {
  std::vector<FactSource> found;
  if (!lexical::isAbsolutePath(path)) return found;
  // Compared as the disk compares names: a path spelt in another case or normalisation form
  // reaches the same files, and its removal takes them.
  const std::string key = macplat::diskNameKey(lexical::normalizePath(path));
  for (const FactSource database : kDatabaseSources) {
    const std::string file = databasePath(database);
    // A database is found when its file is the path itself or lies below it, so removing the vorn
    // folder, or any folder above it, reports every database there.
    if (!file.empty() && lexical::isSameOrBelow(macplat::diskNameKey(file), key)) found.push_back(database);
  }
  return found;
}

DatabaseState RunLedger::databaseState(FactSource database) {
  Fact& fact = facts_[database];
  // A reported failure outranks any earlier judgement, so a database once judged Usable turns
  // Unusable after a read of it failed.
  if (!fact.failure.empty()) return DatabaseState::Unusable;
  if (fact.judged) return fact.state;
  // Marked before the open, so a second question in the run returns the stored state instead of
  // reopening the file.
  fact.judged = true;
  const std::string path = databasePath(database);
  if (path.empty()) return fact.state = DatabaseState::Missing;
  machine::SqliteDatabase connection;
  std::string cause;
  switch (machine::openUsableDatabase(path, machine::noFollow(), {machine::SqliteAccess::ReadOnly},
                                      {.wholeFile = true, .tables = tablesReadFrom(database)}, &connection,
                                      &cause)) {
    case machine::DatabaseUse::Missing: return fact.state = DatabaseState::Missing;
    case machine::DatabaseUse::Usable: return fact.state = DatabaseState::Usable;
    case machine::DatabaseUse::Unusable: break;
  }
  // unsettle makes the state Unusable and lets the cause be logged with the path.
  failedRead(database, cause);
  return DatabaseState::Unusable;
}

void RunLedger::deleted(FactSource database) {
  Fact& fact = facts_[database];
  // A failure already recorded stays; otherwise the deleted file counts as Missing for the rest of
  // the run without being judged again.
  if (!fact.failure.empty()) return;
  fact.judged = true;
  fact.state = DatabaseState::Missing;
}

bool RunLedger::unsettle(FactSource source, std::string_view failure) {
  Fact& fact = facts_[source];
  // The first failure of a source wins: a later one neither replaces its text nor returns true,
  // and that true return is what lets callers log only once.
  if (!fact.failure.empty()) return false;
  fact.failure = std::string(failure);
  fact.state = DatabaseState::Unusable;
  return true;
}

void RunLedger::failedRead(FactSource database, std::string_view cause) {
  if (unsettle(database, "could not be read")) {
    appLog("ERROR: The database %@ cannot be read: %@", {databasePath(database), cause});
  }
}

void RunLedger::failedOpen(FactSource database, int status) {
  failedRead(database, "it cannot be opened (status " + std::to_string(status) + ")");
}

void RunLedger::failedQuery(FactSource database, int status) {
  failedRead(database, "a read failed (status " + std::to_string(status) + ")");
}

bool RunLedger::checkStoreRead(FactSource database, int status) {
  // A not-found status is an answer, not a failed read.
  if (status == kVorniOK || status == kVorniNotFound) return true;
  failedQuery(database, status);
  return false;
}

bool RunLedger::checkNoneLeft(FactSource database, int status, const char* count, std::string_view what) {
  if (!checkStoreRead(database, status)) return false;
  // Only a successful count of exactly "0" confirms the deletion: "3", a null count or a not-found
  // status is logged as "<what> is still there after its deletion".
  if (status == kVorniOK && count != nullptr && std::string_view(count) == "0") return true;
  failedChange(database, std::string(what) + " is still there after its deletion");
  return false;
}

bool RunLedger::checkNewestRead(int status) {
  if (status == AshcombeStatus_Success || status == AshcombeStatus_NotFound) return true;
  failedQuery(FactSource::NewestDatabase, status);
  return false;
}

void RunLedger::failedChange(FactSource database, std::string_view what, int status) {
  // For example, "X" with status 5 gives the cause "X failed (status 5)".
  failedChange(database, std::string(what) + " failed (status " + std::to_string(status) + ")");
}

void RunLedger::failedChange(FactSource database, std::string_view cause) {
  if (unsettle(database, "could not be changed")) {
    appLog("ERROR: The database %@ cannot be changed: %@", {databasePath(database), cause});
  }
}

void RunLedger::notHeld(FactSource database, std::string_view cause) {
  if (unsettle(database, "could not be held for its deletion")) {
    appLog("ERROR: The database %@ is not deleted: %@", {databasePath(database), cause});
  }
}

void RunLedger::failedUninstallOrder(std::string_view productID, int status) {
  appLog("ERROR: Failed to compute the uninstall order of %@ (status %d); nothing is removed",
         {productID, std::to_string(status)});
  // Each product's order is named by its own line, also when an earlier one failed.
  static_cast<void>(unsettle(FactSource::UninstallOrder, "could not be computed"));
}

void RunLedger::leftOut(FactSource productFacts, std::string_view product, std::string_view why) {
  appLog("ERROR: %@ is left out: %@", {product, why});
  // Each product left out is named by its own line, also when an earlier one was.
  static_cast<void>(unsettle(productFacts, "was left out"));
}

bool RunLedger::settled(FactSource source) const {
  const auto fact = facts_.find(source);
  // A source with no entry was never judged or reported, so it counts as settled; this const check
  // judges nothing.
  return fact == facts_.end() || fact->second.failure.empty();
}

std::optional<std::string> RunLedger::unsettledFacts(const std::vector<Generation>& generations) {
  std::string text;
  for (const Generation generation : generations) {
    for (const FactSource source : sourcesOf(generation)) {
      // A database no step of the run has read yet is judged now: what the step would delete
      // may stand for a generation whose database cannot be read.
      if (isDatabase(source)) static_cast<void>(databaseState(source));
      if (settled(source)) continue;
      // An unsettled source always has an entry, so at() finds it. The text reads, for example,
      // "pdb.db could not be read, an uninstall order could not be computed".
      text += (text.empty() ? "" : ", ") + nameOf(source) + " " + facts_.at(source).failure;
    }
  }
  // Returns nullopt when every source of the given generations is settled, which includes an empty
  // list of generations.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace krvt
