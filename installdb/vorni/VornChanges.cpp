#include <string>
#include <vector>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/SharedTables.h"
#include "installdb/vorni/VornInterface.h"
#include "installdb/vorni/VorniDataStore.h"
#include "installdb/vorni/VorniSessionAccess.h"

// The reads below bypass the session's pool: the cleaner runs these changes payload after
// payload in one session, and nothing of what they read is handed out.

namespace {

[[nodiscard]] int writeMembership(VorniDataStore& store, const char* collectionID, const char* payloadID, int state) {
  // A replaced row does not run the delete trigger (recursive triggers are off), so an
  // installed membership can be set back to 0 this way.
  return store.queryNR(
      "INSERT OR REPLACE INTO zelp_collection_payload (collectionID, payloadID, installState, tsInstalled) "
      "VALUES ('%q', '%q', %d, %ld)",
      collectionID, payloadID, state, vorniNow());
}

// A new membership of a payload in a collection. An existing one keeps its row and state:
// the insert is refused with 6 then, as it is for an unknown collection, which is a failure.
[[nodiscard]] int addMembership(VorniDataStore& store, const char* collectionID, const char* payloadID) {
  const int inserted = store.queryNR(
      "INSERT INTO zelp_collection_payload (collectionID, payloadID, installState, tsInstalled) "
      "VALUES ('%q', '%q', %d, %ld)",
      collectionID, payloadID, static_cast<int>(kPayloadNotInstalled), vorniNow());
  if (inserted != kVorniConstraint) return inserted;
  std::vector<std::string> existing;
  int columns = 0;
  const int found = store.queryTexts(
      &existing, &columns,
      "SELECT installState FROM zelp_collection_payload WHERE collectionID = '%q' AND payloadID = '%q'",
      collectionID, payloadID);
  if (found == kVorniNotFound) return inserted;
  return found;
}

[[nodiscard]] int addConstraints(VorniDataStore& store, const char* payloadID, const char* const* others, int type) {
  for (const char* const* other = others; other != nullptr && *other != nullptr; ++other) {
    const int status = store.queryNR(
        "INSERT OR REPLACE INTO zelp_payload_constraint (payloadID, payloadIDb, constraintType) "
        "VALUES ('%q', '%q', %d)",
        payloadID, *other, type);
    if (status != kVorniOK) return status;
  }
  return kVorniOK;
}

// The collection database's side of marking a payload installed in a collection.
class CollectionInstallRules : public InstallRules {
 public:
  CollectionInstallRules(VorniDataStore& store, const char* collectionID, const char* payloadID)
      : store_(store), collectionID_(collectionID), payloadID_(payloadID) {}

  [[nodiscard]] int partners(int type, bool reverse, std::vector<std::string>* payloads) override {
    int columns = 0;
    if (reverse) {
      return store_.queryTexts(payloads, &columns,
                               "SELECT payloadID FROM zelp_payload_constraint WHERE payloadIDb = '%q' AND constraintType=%d",
                               payloadID_, type);
    }
    return store_.queryTexts(payloads, &columns,
                             "SELECT payloadIDb FROM zelp_payload_constraint WHERE payloadID = '%q' AND constraintType=%d",
                             payloadID_, type);
  }

  // A payload counts as there when some collection holds it installed.
  [[nodiscard]] int presence(const std::string& payloadID) override {
    std::vector<std::string> collections;
    int columns = 0;
    return store_.queryTexts(&collections, &columns,
                             "SELECT collectionID FROM zelp_collection_payload WHERE payloadID = '%q' "
                             "AND installState = %d ORDER BY tsInstalled",
                             payloadID.c_str(), static_cast<int>(kPayloadInstalled));
  }

  // Links that led to a payload this one upgrades now lead to this one.
  [[nodiscard]] int beforeUpgradedOriginal(const std::string& originalID) override {
    return store_.queryNR("UPDATE upgraded_payloads SET payloadIDUpgraded = '%q' WHERE payloadIDUpgraded = '%q'",
                          payloadID_, originalID.c_str());
  }

  [[nodiscard]] int afterUpgradedOriginal(const std::string& originalID) override {
    return store_.queryNR("DELETE FROM payload_data WHERE payloadID = '%q'", originalID.c_str());
  }

  [[nodiscard]] int writeInstalled() override {
    return writeMembership(store_, collectionID_, payloadID_, kPayloadInstalled);
  }

 private:
  VorniDataStore& store_;
  const char* collectionID_;
  const char* payloadID_;
};

[[nodiscard]] int deletePayloadRow(VorniDataStore& store, const char* payloadID) {
  return store.queryNR("DELETE FROM zelp_payload WHERE payloadID = '%q'", payloadID);
}

[[nodiscard]] int removeCollection(VorniDataStore& store, const char* collectionID) {
  std::vector<std::string> payloads;
  int columns = 0;
  int status = store.queryTexts(&payloads, &columns,
                                "SELECT payloadID FROM zelp_collection_payload WHERE collectionID = '%q'",
                                collectionID);
  if (vorniFailed(status)) return status;
  for (const std::string& payload : payloads) {
    std::vector<std::string> holders;
    status = store.queryTexts(&holders, &columns,
                              "SELECT collectionID FROM zelp_collection_payload WHERE payloadID = '%q' ORDER BY tsInstalled",
                              payload.c_str());
    if (vorniFailed(status)) return status;
    if (holders.size() != 1) continue;
    std::vector<std::string> originals;
    status = readOriginalsUpgradedTo(store, payload, &originals);
    if (vorniFailed(status)) return status;
    // A payload that others were upgraded to stands for them as well: it is kept.
    if (!originals.empty()) continue;
    status = deletePayloadRow(store, payload.c_str());
    if (status != kVorniOK) return status;
  }
  return store.queryNR("DELETE FROM zelp_collection WHERE collectionID = '%q'", collectionID);
}

}  // namespace

extern "C" {

int vornAddCollection(VorniSession* session, const char* collectionID,
                      const char* collectionPayloadID) {
  return vorniRun(session, collectionID != nullptr && collectionPayloadID != nullptr, [&](VorniDataStore& store) -> int {
    const long now = vorniNow();
    const int inserted = store.queryNR(
        "INSERT INTO zelp_collection (collectionID, collectionPayloadID, tsInstalled, tsModified) "
        "VALUES ('%q', '%q', %ld, %ld)",
        collectionID, collectionPayloadID, now, now);
    if (inserted != kVorniConstraint) return inserted;
    return store.queryNR("UPDATE zelp_collection SET collectionPayloadID = '%q', tsModified = %ld "
                         "WHERE collectionID = '%q'",
                         collectionPayloadID, now, collectionID);
  });
}

int vornRemoveCollection(VorniSession* session, const char* collectionID) {
  // The payloads go before the collection, whose deletion the schema may still refuse: a
  // refused removal must not leave the collection without them.
  return vorniRun(session, collectionID != nullptr, [&](VorniDataStore& store) -> int {
    return store.inSavepoint([&] { return removeCollection(store, collectionID); });
  });
}

int vornAddPayload(VorniSession* session, const char* collectionID, const char* payloadID,
                   const char* family, const char* name, const char* version,
                   const char* signature, const char* const* conflicts,
                   const char* const* upgrades) {
  const bool given = collectionID != nullptr && payloadID != nullptr && family != nullptr && name != nullptr &&
                     version != nullptr && signature != nullptr;
  // A payload is registered whole or not at all: never a payload row without membership.
  return vorniRun(session, given, [&](VorniDataStore& store) -> int {
    return store.inSavepoint([&] {
      int result = store.queryNR(
          "INSERT OR REPLACE INTO zelp_payload (payloadID, productFamily, productName, version, signature) "
          "VALUES ('%q', '%q', '%q', '%q', '%q')",
          payloadID, family, name, version, signature);
      if (result != kVorniOK) return result;
      result = addMembership(store, collectionID, payloadID);
      if (result != kVorniOK) return result;
      result = addConstraints(store, payloadID, conflicts, kVornConstraintConflicts);
      if (result != kVorniOK) return result;
      return addConstraints(store, payloadID, upgrades, kVornConstraintUpgrades);
    });
  });
}

int vornRemovePayload(VorniSession* session, const char* payloadID) {
  return vorniRun(session, payloadID != nullptr,
                  [&](VorniDataStore& store) -> int { return removeWithOriginals(store, payloadID, deletePayloadRow); });
}

int vornSetInstallState(VorniSession* session, const char* collectionID, const char* payloadID,
                        int state) {
  const bool given = collectionID != nullptr && payloadID != nullptr &&
                     (state == kPayloadNotInstalled || state == kPayloadInstalled);
  return vorniRun(session, given, [&](VorniDataStore& store) -> int {
    if (state == kPayloadNotInstalled) return writeMembership(store, collectionID, payloadID, state);
    CollectionInstallRules rules(store, collectionID, payloadID);
    return markPayloadInstalled(store, payloadID, rules);
  });
}

}  // extern "C"
