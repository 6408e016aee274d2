/*
 * Writes the collection-based payload tables. Payloads join collections through membership rows
 * that carry their own install state and time, and payloads declare conflict and upgrade
 * constraints on each other. Marking a payload installed in a collection checks conflicts against
 * payloads installed in any collection, records upgrade pairs, and moves pairs that pointed at an
 * upgraded original onto the new payload. Removing a collection deletes the payloads only it held,
 * unless others were upgraded to them. Each entry point runs inside vorniGuarded and takes the
 * store from the session first.
 */
#include <string>
#include <vector>

#include "installdb/PdbInterface.h"
#include "installdb/UpgradePairs.h"
#include "installdb/VornInterface.h"
#include "installdb/VorniDataStore.h"
#include "installdb/VorniSessionAccess.h"

// The reads below bypass the session's pool: the cleaner runs these changes payload after
// payload in one session, and nothing of what they read is handed out.

namespace {

// Not found counts as success, so an empty lookup or a write that matches nothing lets the caller
// go on.
bool failed(int status) { return status != kVorniOK && status != kVorniNotFound; }

// 0 when a collection holds the payload with state 2, 8 when none does, else the failure.
int installedSomewhere(VorniDataStore& store, const std::string& payloadID) {
  // Only memberships in the installed state count; a payload that is merely added to a collection
  // is not found here.
  std::vector<std::string> collections;
  int columns = 0;
  return store.queryTexts(&collections, &columns,
                          "SELECT collectionID FROM zelp_collection_payload WHERE payloadID = '%q' "
                          "AND installState = %d ORDER BY tsInstalled",
                          payloadID.c_str(), static_cast<int>(kPayloadInstalled));
}

// The payloads that declare the constraint towards the payload (`reverse`) or that it declares
// the constraint towards. An empty list when there are none (status 8).
int constraintPartners(VorniDataStore& store, const char* payloadID, int type, bool reverse,
                       std::vector<std::string>* partners) {
  int columns = 0;
  if (reverse) {
    return store.queryTexts(partners, &columns,
                            "SELECT payloadID FROM zelp_payload_constraint WHERE payloadIDb = '%q' AND constraintType=%d",
                            payloadID, type);
  }
  return store.queryTexts(partners, &columns,
                          "SELECT payloadIDb FROM zelp_payload_constraint WHERE payloadID = '%q' AND constraintType=%d",
                          payloadID, type);
}

// Each write stamps tsInstalled with the current time, whatever the state.
int writeMembership(VorniDataStore& store, const char* collectionID, const char* payloadID, int state) {
  // A replaced row does not run the delete trigger (recursive triggers are off), so an
  // installed membership can be set back to 0 this way.
  return store.queryNR(
      "INSERT OR REPLACE INTO zelp_collection_payload (collectionID, payloadID, installState, tsInstalled) "
      "VALUES ('%q', '%q', %d, %ld)",
      collectionID, payloadID, state, vorniNow());
}

int recordUpgrade(VorniDataStore& store, const std::string& original, const std::string& upgraded) {
  return store.queryNR(
      "INSERT OR REPLACE INTO upgraded_payloads (payloadIDOriginal, payloadIDUpgraded) VALUES ('%q', '%q')",
      original.c_str(), upgraded.c_str());
}

// Adds one constraint row per entry of the null-terminated `others`. A null list adds nothing, and
// the first failure stops the loop.
int addConstraints(VorniDataStore& store, const char* payloadID, const char* const* others, int type) {
  for (const char* const* other = others; other != nullptr && *other != nullptr; ++other) {
    const int status = store.queryNR(
        "INSERT OR REPLACE INTO zelp_payload_constraint (payloadID, payloadIDb, constraintType) "
        "VALUES ('%q', '%q', %d)",
        payloadID, *other, type);
    if (status != kVorniOK) return status;
  }
  return kVorniOK;
}

// Conflicts are checked both ways before any write, so a refused install changes nothing. Only
// partners installed in some collection count; e.g. a conflict partner that was added but never
// installed does not block.
int markInstalled(VorniDataStore& store, const char* collectionID, const char* payloadID) {
  std::vector<std::string> partners;
  for (const bool reverse : {true, false}) {
    int status = constraintPartners(store, payloadID, kVornConstraintConflicts, reverse, &partners);
    if (failed(status)) return status;
    for (const std::string& other : partners) {
      status = installedSomewhere(store, other);
      if (status == kVorniOK) return kVorniConflict;
      if (failed(status)) return status;
    }
  }
  // Of the payloads that upgrade this one, the first installed somewhere is recorded as its
  // upgrader, and the loop stops there.
  int status = constraintPartners(store, payloadID, kVornConstraintUpgrades, true, &partners);
  if (failed(status)) return status;
  for (const std::string& upgrader : partners) {
    status = installedSomewhere(store, upgrader);
    if (failed(status)) return status;
    if (status == kVorniOK) {
      status = recordUpgrade(store, payloadID, upgrader);
      if (failed(status)) return status;
      break;
    }
  }
  status = constraintPartners(store, payloadID, kVornConstraintUpgrades, false, &partners);
  if (failed(status)) return status;
  for (const std::string& original : partners) {
    // Pairs that named the original as their upgrader are moved to this payload first. So if A was
    // upgraded to B and C now upgrades B, the pair becomes A to C.
    status = store.queryNR("UPDATE upgraded_payloads SET payloadIDUpgraded = '%q' WHERE payloadIDUpgraded = '%q'",
                           payloadID, original.c_str());
    if (failed(status)) return status;
    // The move above runs for every original, installed or not; only an installed original gets
    // its own pair with this payload and loses its payload_data rows.
    status = installedSomewhere(store, original);
    if (failed(status)) return status;
    if (status == kVorniOK) {
      status = recordUpgrade(store, original, payloadID);
      if (failed(status)) return status;
      status = store.queryNR("DELETE FROM payload_data WHERE payloadID = '%q'", original.c_str());
      if (failed(status)) return status;
    }
  }
  // The membership is written last, so a failure above leaves its install state unchanged.
  return writeMembership(store, collectionID, payloadID, kPayloadInstalled);
}

// Deletes each payload held by this collection alone, then the collection row. Payloads that other
// collections also hold are left; e.g. a payload in two collections has two holders and is
// skipped.
int removeCollection(VorniDataStore& store, const char* collectionID) {
  std::vector<std::string> payloads;
  int columns = 0;
  int status = store.queryTexts(&payloads, &columns,
                                "SELECT payloadID FROM zelp_collection_payload WHERE collectionID = '%q'",
                                collectionID);
  if (failed(status)) return status;
  for (const std::string& payload : payloads) {
    std::vector<std::string> holders;
    status = store.queryTexts(&holders, &columns,
                              "SELECT collectionID FROM zelp_collection_payload WHERE payloadID = '%q' ORDER BY tsInstalled",
                              payload.c_str());
    if (failed(status)) return status;
    if (holders.size() != 1) continue;
    std::vector<std::string> originals;
    status = readOriginalsUpgradedTo(store, payload, &originals);
    if (failed(status)) return status;
    // A payload that others were upgraded to stands for them as well: it is kept.
    if (!originals.empty()) continue;
    // Unlike the lookups, this delete must return OK; not found stops the removal.
    status = store.queryNR("DELETE FROM zelp_payload WHERE payloadID = '%q'", payload.c_str());
    if (status != kVorniOK) return status;
  }
  // The collection row goes last, after all of its lone payloads.
  return store.queryNR("DELETE FROM zelp_collection WHERE collectionID = '%q'", collectionID);
}

}  // namespace

extern "C" {

// Inserts the collection with both timestamps set to now. If the insert is refused as a constraint
// violation, the existing row gets the new payload ID and tsModified while keeping its
// tsInstalled.
int vornAddCollection(VorniSession* session, const char* collectionID,
                      const char* collectionPayloadID) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (collectionID == nullptr || collectionPayloadID == nullptr) return kVorniBadArgument;
    const long now = vorniNow();
    const int inserted = store->queryNR(
        "INSERT INTO zelp_collection (collectionID, collectionPayloadID, tsInstalled, tsModified) "
        "VALUES ('%q', '%q', %ld, %ld)",
        collectionID, collectionPayloadID, now, now);
    // Any status other than a constraint violation, success included, is returned directly.
    if (inserted != kVorniConstraint) return inserted;
    return store->queryNR("UPDATE zelp_collection SET collectionPayloadID = '%q', tsModified = %ld "
                          "WHERE collectionID = '%q'",
                          collectionPayloadID, now, collectionID);
  });
}

int vornRemoveCollection(VorniSession* session, const char* collectionID) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (collectionID == nullptr) return kVorniBadArgument;
    return removeCollection(*store, collectionID);
  });
}

int vornAddPayload(VorniSession* session, const char* collectionID, const char* payloadID,
                   const char* family, const char* name, const char* version,
                   const char* signature, const char* const* conflicts,
                   const char* const* upgrades) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (collectionID == nullptr || payloadID == nullptr || family == nullptr || name == nullptr ||
        version == nullptr || signature == nullptr) {
      return kVorniBadArgument;
    }
    // The payload row is upserted, so adding it again updates its descriptive columns for every
    // collection that holds it.
    int result = store->queryNR(
        "INSERT OR REPLACE INTO zelp_payload (payloadID, productFamily, productName, version, signature) "
        "VALUES ('%q', '%q', '%q', '%q', '%q')",
        payloadID, family, name, version, signature);
    if (result != kVorniOK) return result;
    // An existing membership keeps its row and state: the insert is refused with 6.
    result = store->queryNR(
        "INSERT INTO zelp_collection_payload (collectionID, payloadID, installState, tsInstalled) "
        "VALUES ('%q', '%q', %d, %ld)",
        collectionID, payloadID, static_cast<int>(kPayloadNotInstalled), vorniNow());
    // A constraint status means the membership already existed and is accepted; other failures
    // stop before any constraints are added.
    if (result != kVorniOK && result != kVorniConstraint) return result;
    result = addConstraints(*store, payloadID, conflicts, kVornConstraintConflicts);
    if (result != kVorniOK) return result;
    return addConstraints(*store, payloadID, upgrades, kVornConstraintUpgrades);
  });
}

// Deletes the payloads recorded as upgraded to this one, then the payload. Not found does not stop
// the loop, but the final delete's status is returned unchanged.
int vornRemovePayload(VorniSession* session, const char* payloadID) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr) return kVorniBadArgument;
    std::vector<std::string> originals;
    int result = readOriginalsUpgradedTo(*store, payloadID, &originals);
    if (failed(result)) return result;
    for (const std::string& original : originals) {
      result = store->queryNR("DELETE FROM zelp_payload WHERE payloadID = '%q'", original.c_str());
      if (failed(result)) return result;
    }
    return store->queryNR("DELETE FROM zelp_payload WHERE payloadID = '%q'", payloadID);
  });
}

int vornSetInstallState(VorniSession* session, const char* collectionID, const char* payloadID,
                        int state) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (collectionID == nullptr || payloadID == nullptr) return kVorniBadArgument;
    // Not installed is written straight to the membership with no conflict or upgrade handling;
    // installed goes through markInstalled, and any other state is refused.
    if (state == kPayloadNotInstalled) return writeMembership(*store, collectionID, payloadID, state);
    if (state != kPayloadInstalled) return kVorniBadArgument;
    return markInstalled(*store, collectionID, payloadID);
  });
}

}  // extern "C"
