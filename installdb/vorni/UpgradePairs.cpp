/*
 * Loads the upgrade table into a map from each original to its upgraded IDs and walks it either
 * one step or along the whole chain; the two free functions instead query the table for a single
 * ID on each call.
 */
#include "installdb/vorni/UpgradePairs.h"

#include <set>

#include "installdb/vorni/VorniDataStore.h"

int UpgradePairs::read(VorniDataStore& store) {
  upgradesOf_.clear();
  std::vector<std::string> cells;
  int columns = 0;
  const int status =
      store.queryTexts(&cells, &columns, "SELECT payloadIDOriginal,payloadIDUpgraded FROM upgraded_payloads");
  // A failed or empty read leaves the map empty, as it was cleared above.
  if (status != kVorniOK) return status;
  for (std::size_t cell = 0; cell + 1 < cells.size(); cell += 2) {
    upgradesOf_[cells[cell]].push_back(cells[cell + 1]);
  }
  return kVorniOK;
}

bool UpgradePairs::resolveOneStep(const std::string& id, std::string* resolved) const {
  *resolved = id;
  if (id.empty()) return false;
  const auto found = upgradesOf_.find(id);
  if (found == upgradesOf_.end()) return true;
  *resolved = found->second.back();
  // Rows (A, B) then (A, C) give C and false.
  return found->second.size() == 1;
}

bool UpgradePairs::resolveChain(const std::string& id, std::string* resolved) const {
  *resolved = id;
  if (id.empty()) return false;
  // The start ID counts as seen from the outset, so A to B and B back to A fails on reaching A
  // again, leaving *resolved as A.
  std::set<std::string> seen{id};
  std::string current = id;
  for (;;) {
    const auto found = upgradesOf_.find(current);
    if (found == upgradesOf_.end()) break;
    // A branch anywhere along the chain fails the whole walk; *resolved still holds the start ID,
    // because it is set only at the end.
    if (found->second.size() > 1) return false;
    const std::string& next = found->second.front();
    // An unchanged ID ends the walk before the cycle test, so a row (X, X) resolves to X.
    if (next == current) break;
    if (!seen.insert(next).second) return false;
    current = next;
  }
  *resolved = current;
  return true;
}

int readOriginalsUpgradedTo(VorniDataStore& store, const std::string& upgradedID,
                            std::vector<std::string>* originals) {
  int columns = 0;
  return store.queryTexts(originals, &columns,
                          "SELECT payloadIDOriginal FROM upgraded_payloads WHERE payloadIDUpgraded = '%q'",
                          upgradedID.c_str());
}

int readUpgradesOf(VorniDataStore& store, const std::string& originalID, std::vector<std::string>* upgraded) {
  int columns = 0;
  // Table order, as a walk over every row would meet them.
  return store.queryTexts(upgraded, &columns,
                          "SELECT payloadIDUpgraded FROM upgraded_payloads WHERE payloadIDOriginal = '%q' ORDER BY rowid",
                          originalID.c_str());
}
