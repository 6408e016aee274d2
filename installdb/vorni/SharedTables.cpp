/*
 * Implements the reads and writes that both installer databases share: two readers that each wrap
 * one query, the upgrade-row writer, and markPayloadInstalled. markPayloadInstalled takes partners
 * and presence from an InstallRules implementation, writes the upgrade rows itself and leaves the
 * installed state to the rules.
 */
#include "installdb/vorni/SharedTables.h"

#include "installdb/vorni/VorniDataStore.h"

int readPayloadDataValue(VorniSession* session, const char* payloadID, int domain, const char* key,
                         char** out) {
  return vorniReadText(session, out, payloadID != nullptr && key != nullptr, [&](VorniDataStore& store) -> int {
    return store.querySingle(out, "SELECT value FROM payload_data WHERE payloadID = '%q' AND domain = %d AND key = '%q'",
                             payloadID, domain, key);
  });
}

int readUpgradeRowList(VorniSession* session, char*** out) {
  return vorniReadList(session, out, true, [&](VorniDataStore& store) -> int {
    return store.queryList(out, "SELECT payloadIDOriginal,payloadIDUpgraded FROM upgraded_payloads");
  });
}

int recordUpgradeRow(VorniDataStore& store, const std::string& original, const std::string& upgraded) {
  // An identical (original, upgraded) pair replaces its row, which SQLite's REPLACE deletes and
  // re-inserts with a new rowid; another upgraded ID for the same original adds a row.
  return store.queryNR(
      "INSERT OR REPLACE INTO upgraded_payloads (payloadIDOriginal, payloadIDUpgraded) VALUES ('%q', '%q')",
      original.c_str(), upgraded.c_str());
}

namespace {

constexpr int kConflicts = 0;  // Conflicts in both databases' dependency and constraint types
constexpr int kUpgrades = 1;   // Upgrades

// 16 when a payload that conflicts with the payload, in either direction, is there.
[[nodiscard]] int refuseConflicts(InstallRules& rules) {
  std::vector<std::string> partners;
  // Payloads that declare a conflict towards this one are checked first, then those it declares; a
  // present payload in either list stops the install before anything is written.
  for (const bool reverse : {true, false}) {
    int status = rules.partners(kConflicts, reverse, &partners);
    if (vorniFailed(status)) return status;
    for (const std::string& other : partners) {
      status = rules.presence(other);
      if (status == kVorniOK) return kVorniConflict;
      if (vorniFailed(status)) return status;
    }
  }
  return kVorniOK;
}

}  // namespace

int markPayloadInstalled(VorniDataStore& store, const std::string& payloadID, InstallRules& rules) {
  int status = refuseConflicts(rules);
  if (status != kVorniOK) return status;
  std::vector<std::string> partners;
  // Payloads that declare an upgrade towards this one: only the first present one is recorded, so
  // for P with present upgraders Q then R the only row is (P, Q).
  status = rules.partners(kUpgrades, true, &partners);
  if (vorniFailed(status)) return status;
  for (const std::string& upgrader : partners) {
    status = rules.presence(upgrader);
    if (vorniFailed(status)) return status;
    if (status == kVorniOK) {
      status = recordUpgradeRow(store, payloadID, upgrader);
      if (vorniFailed(status)) return status;
      break;
    }
  }
  status = rules.partners(kUpgrades, false, &partners);
  if (vorniFailed(status)) return status;
  // Payloads this one upgrades: each present original O gets the row (O, P); an absent one still
  // runs beforeUpgradedOriginal, but not afterUpgradedOriginal.
  for (const std::string& original : partners) {
    status = rules.beforeUpgradedOriginal(original);
    if (vorniFailed(status)) return status;
    status = rules.presence(original);
    if (vorniFailed(status)) return status;
    if (status != kVorniOK) continue;
    status = recordUpgradeRow(store, original, payloadID);
    if (vorniFailed(status)) return status;
    status = rules.afterUpgradedOriginal(original);
    if (vorniFailed(status)) return status;
  }
  return rules.writeInstalled();
}
