// The upgrade rows of an installer database (`upgraded_payloads`: original -> upgraded), read
// once, and the two ways the uninstall order resolves a payload through them. Both databases
// name the table and its columns the same way. Not thread-safe.
#pragma once

#include <map>
#include <string>
#include <vector>

class VorniDataStore;

class UpgradePairs {
 public:
  UpgradePairs() = default;

  // Reads every row of the store's upgrade table, in table order, without using its pool.
  // Returns 0, 8 when the table is empty, or the status of the failed read (then empty).
  [[nodiscard]] int read(VorniDataStore& store);

  // Single step, for the macOS flavour: every row whose original is `id` (exact bytes)
  // sets *resolved to its upgraded ID, in table order. *resolved starts as `id`. True for no
  // or one such row, false for two or more (*resolved then holds the last) or an empty `id`.
  [[nodiscard]] bool resolveOneStep(const std::string& id, std::string* resolved) const;

  // Whole chain, for the Windows flavour: steps from `id` until an ID has no row or upgrades
  // to itself. False for an empty `id`, an ID with two or more rows, or an ID met twice (a
  // cycle); *resolved is `id` on failure.
  [[nodiscard]] bool resolveChain(const std::string& id, std::string* resolved) const;

 private:
  // Upgraded IDs per original, in table order.
  std::map<std::string, std::vector<std::string>> upgradesOf_;
};

// The originals of the rows that lead to `upgradedID`, in table order, read without the
// pool. Returns 0, 8 when there are none (then empty), or the status of the failed read.
[[nodiscard]] int readOriginalsUpgradedTo(VorniDataStore& store, const std::string& upgradedID,
                                          std::vector<std::string>* originals);

// The upgraded IDs of the rows of `originalID`, in table order, read without the pool through
// the table's key; statuses as above.
[[nodiscard]] int readUpgradesOf(VorniDataStore& store, const std::string& originalID,
                                 std::vector<std::string>* upgraded);
