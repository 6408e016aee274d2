// What "vorn.db" and "pdb.db" do alike: both declare `payload_data` and `upgraded_payloads`
// with the same columns, and both interfaces remove a payload with the payloads upgraded to
// it and mark a payload installed by the same steps over their own tables. Internal to the
// library; statuses are VorniStatus values.
#pragma once

#include <string>
#include <vector>

#include "installdb/vorni/UpgradePairs.h"
#include "installdb/vorni/VorniSession.h"
#include "installdb/vorni/VorniSessionAccess.h"

// The reader behind vornGetPayloadData and pdbGetPayloadData (the value of (payload, domain,
// key) in `payload_data`; 8 without a row).
[[nodiscard]] int readPayloadDataValue(VorniSession* session, const char* payloadID, int domain, const char* key,
                                       char** out);

// The reader behind vornGetUpgradedPayloadsKeysAndValues and
// pdbGetUpgradedPayloadsKeysAndValues: every upgrade row as one flat list.
[[nodiscard]] int readUpgradeRowList(VorniSession* session, char*** out);

// Records that `original` was upgraded to `upgraded`, replacing an earlier row of the key.
[[nodiscard]] int recordUpgradeRow(VorniDataStore& store, const std::string& original, const std::string& upgraded);

// Deletes every payload upgraded to `payloadID` (table order) and then the payload itself with
// `deletePayload(store, id)`, the database's own DELETE. A step's 8 is no failure; another
// status is returned at once. Returns the status of the last deletion.
template <typename DeletePayload>
[[nodiscard]] int removeWithOriginals(VorniDataStore& store, const char* payloadID, DeletePayload deletePayload) {
  // Only the rows that lead to the payload are read, without the pool: the cleaner removes
  // payload after payload in one session.
  std::vector<std::string> originals;
  int status = readOriginalsUpgradedTo(store, payloadID, &originals);
  if (vorniFailed(status)) return status;
  for (const std::string& original : originals) {
    status = deletePayload(store, original.c_str());
    if (vorniFailed(status)) return status;
  }
  return deletePayload(store, payloadID);
}

// The tables one database marks a payload installed with.
class InstallRules {
 public:
  virtual ~InstallRules() = default;
  // The payloads that declare `type` (0 conflicts, 1 upgrades) towards the payload (`reverse`)
  // or that it declares `type` towards: 0, or 8 with an empty list, or the failure.
  [[nodiscard]] virtual int partners(int type, bool reverse, std::vector<std::string>* payloads) = 0;
  // 0 when the payload counts as there for this database, 8 when not, else the failure.
  [[nodiscard]] virtual int presence(const std::string& payloadID) = 0;
  // Runs for each payload that the payload upgrades, before its presence is tested.
  [[nodiscard]] virtual int beforeUpgradedOriginal(const std::string& /*originalID*/) { return 0; }
  // Runs after (original, payload) was recorded for a present original.
  [[nodiscard]] virtual int afterUpgradedOriginal(const std::string& /*originalID*/) { return 0; }
  // Writes the installed state itself.
  [[nodiscard]] virtual int writeInstalled() = 0;
};

// Marks `payloadID` installed: 16 when a present payload conflicts with it in either direction
// (nothing written); records the first present payload that upgrades it as (payload, it) and
// each present payload it upgrades as (that, payload); then rules.writeInstalled(). The first
// failing step's status is returned at once.
[[nodiscard]] int markPayloadInstalled(VorniDataStore& store, const std::string& payloadID, InstallRules& rules);
