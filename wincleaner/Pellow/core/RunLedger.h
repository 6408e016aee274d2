// What a run could not learn or could not change, per source of the facts its removals rest on:
// each installer database and each helper program whose answer decides what goes. Every
// failure that touches a source notes it: an open or check that fails, a query that fails, a
// record removal or commit that fails (a lock, a trigger's abort), a database another process
// holds when the run writes or deletes it, a helper that fails or answers about another folder,
// a product left out because its facts could not be read. Once noted, a source tells nothing
// for the rest of the run: it is not asked again, and nothing that stands for its generation
// being empty is removed.
//
// A source is keyed by what it is, never by how a path to it is spelled. The ledger belongs to
// the run's state (RunState::ledger) and lives as long as the run. Not thread-safe: the program
// has one thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pellow {

struct RunState;

enum class FactSource {
  VornDb,     // the oldest generation's sessions
  PdbDb,      // the middle generation's payloads
  MediaDb,    // the middle generation's bands, suites and inventories
  ZtnuvDb,    // the newest generation's products
  ManagerDb,  // the application manager's packages (VESK\TOLLIN\nuv.db)
  Brackle,    // the middle generation's uninstall orders
  Ashcombe,   // the newest generation's session interface
};
inline constexpr std::size_t kFactSourceCount = 7;

// The sources each generation's "no product is left" rests on.
inline constexpr FactSource kOldestGenerationSources[] = {FactSource::VornDb};
inline constexpr FactSource kMiddleGenerationSources[] = {FactSource::PdbDb, FactSource::MediaDb,
                                                          FactSource::Brackle};
inline constexpr FactSource kNewestGenerationSources[] = {FactSource::ZtnuvDb, FactSource::Ashcombe};
// The installer engine, uninstall folder, updater inventories and both payload databases serve
// the middle and the newest generation alike.
inline constexpr FactSource kLaterGenerationsSources[] = {FactSource::PdbDb, FactSource::MediaDb,
                                                          FactSource::Brackle, FactSource::ZtnuvDb,
                                                          FactSource::Ashcombe};
inline constexpr FactSource kManagerSources[] = {FactSource::ManagerDb};

class RunLedger {
 public:
  // Notes `source` unsettled; the first cause noted is the one kept.
  void note(FactSource source, std::string cause);
  [[nodiscard]] bool isSettled(FactSource source) const;
  // The first of `sources` that is unsettled, or nullopt when every one is settled.
  [[nodiscard]] std::optional<FactSource> firstUnsettled(std::span<const FactSource> sources) const;
  // Why `source` was noted ("" while it is settled).
  [[nodiscard]] std::string_view cause(FactSource source) const;

 private:
  std::array<std::optional<std::string>, kFactSourceCount> causes_;
};

// The file name of a source as the log names it ("vorn.db", "Brackle.exe", ...).
[[nodiscard]] std::string_view sourceName(FactSource source);

// The Windows path of a source on this machine: the database folder's file, the application
// manager's package database, or the program's own copy of the helper.
[[nodiscard]] std::string sourcePath(const RunState& state, FactSource source);

// Notes `source` in the run's ledger. The caller logs the error that says what failed.
void noteUnsettled(RunState& state, FactSource source, std::string cause);

// True when `source` was noted in this run.
[[nodiscard]] bool isUnsettled(const RunState& state, FactSource source);

// Whether the step that removes `kept` may rely on every source of `sources`: true when all
// are settled. Otherwise logs the error "<kept> are kept: what <path> tells is not known in
// this run (<cause>)" for the first unsettled one and returns false.
[[nodiscard]] bool settledFor(RunState& state, std::span<const FactSource> sources, std::string_view kept);

}  // namespace pellow
