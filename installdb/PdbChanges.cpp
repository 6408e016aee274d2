/*
 * Writes the payload database through C entry points. Each is guarded by vorniGuarded and takes
 * the store from the session before checking its arguments. Payloads carry conflict and upgrade
 * dependencies. Marking one installed is refused while any conflict partner has a row; otherwise
 * upgrade pairs are recorded in upgraded_payloads against upgrade partners that have rows.
 * Removing a payload also deletes the payloads recorded as upgraded to it.
 */
#include <string>
#include <vector>

#include "installdb/PdbInterface.h"
#include "installdb/UpgradePairs.h"
#include "installdb/VorniDataStore.h"
#include "installdb/VorniSessionAccess.h"

namespace {

// Not found counts as success, so a lookup with no rows or a write that matches nothing lets the
// caller go on.
bool failed(int status) { return status != kVorniOK && status != kVorniNotFound; }

// 0 when the payload has a row (whatever its state), 8 when it has none, else the failure.
int payloadPresence(VorniDataStore& store, const std::string& payloadID) {
  std::vector<std::string> cells;
  int columns = 0;
  return store.queryTexts(&cells, &columns, "SELECT installState FROM payloads WHERE payloadID = '%q'",
                          payloadID.c_str());
}

// The payloads that declare `type` towards the payload (`reverse`) or that it declares `type`
// towards; read without the pool. An empty list when there are none (status 8).
int dependencyPartners(VorniDataStore& store, const char* payloadID, int type, bool reverse,
                       std::vector<std::string>* partners) {
  int columns = 0;
  if (reverse) {
    return store.queryTexts(partners, &columns,
                            "SELECT payloadID FROM dependencies WHERE payloadIDb = '%q' AND type=%d",
                            payloadID, type);
  }
  return store.queryTexts(partners, &columns,
                          "SELECT payloadIDb FROM dependencies WHERE payloadID = '%q' AND type=%d",
                          payloadID, type);
}

// Inserts one dependency row per entry of the null-terminated `others`. A null list adds nothing,
// and the first failing insert stops the loop with earlier rows already written.
int addDependencies(VorniDataStore& store, const char* payloadID, const char* const* others, int type) {
  for (const char* const* other = others; other != nullptr && *other != nullptr; ++other) {
    const int status = store.queryNR(
        "INSERT OR REPLACE INTO dependencies (payloadID, payloadIDb, type) VALUES ('%q', '%q', %d)",
        payloadID, *other, type);
    if (status != kVorniOK) return status;
  }
  return kVorniOK;
}

int recordUpgrade(VorniDataStore& store, const std::string& original, const std::string& upgraded) {
  return store.queryNR(
      "INSERT OR REPLACE INTO upgraded_payloads (payloadIDOriginal, payloadIDUpgraded) VALUES ('%q', '%q')",
      original.c_str(), upgraded.c_str());
}

// Conflicts are checked in both directions before any write, so a refused install leaves the
// tables untouched. E.g. if B has a row and either A declares a conflict with B or B with A,
// installing A returns kVorniConflict.
int markInstalled(VorniDataStore& store, const char* payloadID) {
  std::vector<std::string> conflicting;
  for (const bool reverse : {true, false}) {
    int status = dependencyPartners(store, payloadID, kDependencyConflicts, reverse, &conflicting);
    if (failed(status)) return status;
    for (const std::string& other : conflicting) {
      status = payloadPresence(store, other);
      if (status == kVorniOK) return kVorniConflict;
      if (failed(status)) return status;
    }
  }
  // Of the payloads that declare they upgrade this one, only the first with a row is recorded as
  // its upgrader; the break stops at one pair.
  std::vector<std::string> upgrading;
  int status = dependencyPartners(store, payloadID, kDependencyUpgrades, true, &upgrading);
  if (failed(status)) return status;
  for (const std::string& upgrader : upgrading) {
    status = payloadPresence(store, upgrader);
    if (failed(status)) return status;
    if (status == kVorniOK) {
      status = recordUpgrade(store, payloadID, upgrader);
      if (failed(status)) return status;
      break;
    }
  }
  // Every payload this one upgrades that still has a row is recorded as upgraded to it, unlike the
  // single upgrader above.
  std::vector<std::string> upgraded;
  status = dependencyPartners(store, payloadID, kDependencyUpgrades, false, &upgraded);
  if (failed(status)) return status;
  for (const std::string& original : upgraded) {
    status = payloadPresence(store, original);
    if (failed(status)) return status;
    if (status == kVorniOK) {
      status = recordUpgrade(store, original, payloadID);
      if (failed(status)) return status;
    }
  }
  // The state change comes last, after all upgrade pairs have been written.
  return store.queryNR("UPDATE payloads SET installState ='%d', installTime = '%ld' WHERE PayloadID = '%q'",
                       static_cast<int>(kPayloadInstalled), vorniNow(), payloadID);
}

}  // namespace

extern "C" {

// Upserts the payload row, then resets its state to not installed with the current time, then adds
// its conflict and upgrade lists. A constraint status from the state update is let through, while
// the insert itself must succeed.
int pdbAddPayload(VorniSession* session, const char* payloadID, const char* family,
                  const char* name, const char* version, const char* signature,
                  const char* const* conflicts, const char* const* upgrades) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr || family == nullptr || name == nullptr || version == nullptr ||
        signature == nullptr) {
      return kVorniBadArgument;
    }
    // INSERT OR REPLACE overwrites an existing row with the same key, so adding a payload again
    // rewrites its descriptive columns.
    int result = store->queryNR(
        "INSERT OR REPLACE INTO payloads (payloadID, productFamily, productName, version, signature) "
        "VALUES ('%q', '%q', '%q', '%q', '%q')",
        payloadID, family, name, version, signature);
    if (result != kVorniOK) return result;
    result = store->queryNR("UPDATE payloads SET installState = '%d', installTime = '%ld' where PayloadID = '%q'",
                            static_cast<int>(kPayloadNotInstalled), vorniNow(), payloadID);
    if (result != kVorniOK && result != kVorniConstraint) return result;
    result = addDependencies(*store, payloadID, conflicts, kDependencyConflicts);
    if (result != kVorniOK) return result;
    return addDependencies(*store, payloadID, upgrades, kDependencyUpgrades);
  });
}

int pdbAddPayloadDependency(VorniSession* session, const char* payloadID, int type,
                            const char* otherPayloadID) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    // Types up to kDependencyLoadLangPack are accepted here, including Requires, which the readers
    // refuse to list.
    if (payloadID == nullptr || otherPayloadID == nullptr || type > kDependencyLoadLangPack) {
      return kVorniBadArgument;
    }
    return store->queryNR(
        "INSERT OR REPLACE INTO dependencies (payloadID, payloadIDb, type) VALUES ('%q', '%q', %d)",
        payloadID, otherPayloadID, type);
  });
}

int pdbSetPayloadData(VorniSession* session, const char* payloadID, int domain, const char* key,
                      const char* value) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr || key == nullptr) return kVorniBadArgument;
    // A null value deletes the key instead of storing it, which is how an entry is cleared.
    if (value == nullptr) {
      return store->queryNR("DELETE FROM payload_data WHERE PayloadID = '%q' AND domain = %d AND key = '%q'",
                            payloadID, domain, key);
    }
    return store->queryNR(
        "INSERT OR REPLACE INTO payload_data (PayloadID, domain, key, value) VALUES ('%q', %d, '%q', '%q')",
        payloadID, domain, key, value);
  });
}

int pdbSetInstallState(VorniSession* session, const char* payloadID, int state) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr) return kVorniBadArgument;
    // Not installed is a plain state write with no dependency checks; installed goes through
    // markInstalled; any other state is refused.
    if (state == kPayloadNotInstalled) {
      return store->queryNR(
          "UPDATE payloads SET installState ='%d', installTime = '%ld' WHERE PayloadID = '%q'",
          state, vorniNow(), payloadID);
    }
    if (state != kPayloadInstalled) return kVorniBadArgument;
    return markInstalled(*store, payloadID);
  });
}

int pdbRemovePayload(VorniSession* session, const char* payloadID) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr) return kVorniBadArgument;
    // The payloads upgraded to this one, in table order; read without the pool, since the
    // cleaner removes payload after payload in one session.
    std::vector<std::string> originals;
    // Each original is deleted before the payload. Not found from the read or from a delete does
    // not stop the loop, but the final delete's status is returned as is.
    int result = readOriginalsUpgradedTo(*store, payloadID, &originals);
    if (failed(result)) return result;
    for (const std::string& original : originals) {
      result = store->queryNR("DELETE FROM payloads WHERE payloadID = '%q'", original.c_str());
      if (failed(result)) return result;
    }
    return store->queryNR("DELETE FROM payloads WHERE payloadID = '%q'", payloadID);
  });
}

int pdbRemoveUpgradePayloads(VorniSession* session, const char* payloadID) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr) return kVorniBadArgument;
    // Clears the pairs that name this payload as upgrader; with none to clear, the call still
    // succeeds.
    const int result = store->queryNR("DELETE FROM upgraded_payloads WHERE payloadIDUpgraded = '%q'", payloadID);
    return result == kVorniNotFound ? kVorniOK : result;
  });
}

int pdbRemoveUserAction(VorniSession* session, const char* productID) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (productID == nullptr) return kVorniBadArgument;
    // Deletes every user action of the product and returns the delete's status unchanged.
    return store->queryNR("DELETE FROM user_actions WHERE product_id = '%q' ", productID);
  });
}

}  // extern "C"
