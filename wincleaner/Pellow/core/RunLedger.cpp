/*
 * Keeps, for each fact source, the first cause that left it unsettled, in an array indexed by the
 * enum's value. It also turns a check over a group of sources into one logged error. note stores a
 * cause only into an empty slot; isSettled and firstUnsettled read whether the slot is empty;
 * settledFor names the first unsettled source in the caller's order. sourcePath places the manager
 * database under the common folder, the helpers through programFile, and every other database in
 * the database folder.
 */
#include "wincleaner/Pellow/core/RunLedger.h"

#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/Processes.h"
#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {
namespace {

// The enumerators run from 0 to kFactSourceCount-1 in declaration order, so the cast is the
// source's slot in causes_.
std::size_t indexOf(FactSource source) { return static_cast<std::size_t>(source); }

}  // namespace

void RunLedger::note(FactSource source, std::string cause) {
  std::optional<std::string>& noted = causes_[indexOf(source)];
  // Only the first cause is kept: if a query fails and a commit of the same source fails later,
  // the query's text stays.
  if (!noted) noted = std::move(cause);
}

bool RunLedger::isSettled(FactSource source) const { return !causes_[indexOf(source)].has_value(); }

// Walks in the caller's order: with PdbDb and Brackle both noted, kMiddleGenerationSources yields
// PdbDb.
std::optional<FactSource> RunLedger::firstUnsettled(std::span<const FactSource> sources) const {
  for (const FactSource source : sources) {
    if (!isSettled(source)) return source;
  }
  return std::nullopt;
}

std::string_view RunLedger::cause(FactSource source) const {
  const std::optional<std::string>& noted = causes_[indexOf(source)];
  return noted ? std::string_view(*noted) : std::string_view();
}

std::string_view sourceName(FactSource source) {
  switch (source) {
    case FactSource::VornDb: return "vorn.db";
    case FactSource::PdbDb: return "pdb.db";
    case FactSource::MediaDb: return "Media_db.db";
    case FactSource::ZtnuvDb: return "ztnuv.db";
    case FactSource::ManagerDb: return "nuv.db";
    case FactSource::Brackle: return "Brackle.exe";
    case FactSource::Ashcombe: return "Ashcombe.dll";
  }
  // Reached only for a value that is none of the enumerators the switch lists.
  return "";
}

std::string sourcePath(const RunState& state, FactSource source) {
  switch (source) {
    // The application manager's database lives under the common folder's VESK\TOLLIN, not in the
    // database folder.
    case FactSource::ManagerDb: return state.folders.korvoCommon + "\\VESK\\TOLLIN\\nuv.db";
    case FactSource::Brackle:
    case FactSource::Ashcombe: return programFile(state, sourceName(source));
    case FactSource::VornDb:
    case FactSource::PdbDb:
    case FactSource::MediaDb:
    // The four installer databases fall through to the database-folder path below.
    case FactSource::ZtnuvDb: break;
  }
  return databaseFolder() + "\\" + std::string(sourceName(source));
}

void noteUnsettled(RunState& state, FactSource source, std::string cause) { state.ledger.note(source, std::move(cause)); }

bool isUnsettled(const RunState& state, FactSource source) { return !state.ledger.isSettled(source); }

bool settledFor(RunState& state, std::span<const FactSource> sources, std::string_view kept) {
  const std::optional<FactSource> unsettled = state.ledger.firstUnsettled(sources);
  if (!unsettled) return true;
  // With ZtnuvDb noted as "open failed" and kept "Products", this logs "Products are kept: what
  // <database folder>\ztnuv.db tells is not known in this run (open failed)".
  state.log.write(std::string(kept) + " are kept: what " + sourcePath(state, *unsettled) +
                      " tells is not known in this run (" + std::string(state.ledger.cause(*unsettled)) + ")",
                  Kind::Error);
  return false;
}

}  // namespace pellow
