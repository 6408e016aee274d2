/*
 * Answers read-only questions about collections, payloads, constraints and upgrades in "vorn.db".
 * Each entry point hands a query to vorniReadList, vorniRun or vorniReadText along with an
 * argument check, and the query runs only when that check holds. The list and text results go into
 * the out pointers, and the row readers fill a zeroed struct. Upgrade rows and payload data are
 * read by shared helpers that also serve the payload database.
 */
#include <array>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/SharedTables.h"
#include "installdb/vorni/VornInterface.h"
#include "installdb/vorni/VorniDataStore.h"
#include "installdb/vorni/VorniSessionAccess.h"

namespace {

// Type 2 passes here as well, although only 0 and 1 are named in VornConstraintType.
[[nodiscard]] bool validConstraintType(int type) { return type >= 0 && type <= 2; }

}  // namespace

extern "C" {

int vornGetCollections(VorniSession* session, char*** out) {
  return vorniReadList(session, out, true, [&](VorniDataStore& store) -> int {
    // Ordering by tsInstalled puts the oldest installation first.
    return store.queryList(out, "SELECT collectionID FROM zelp_collection ORDER BY tsInstalled");
  });
}

int vornGetPayloads(VorniSession* session, int installState, char*** out) {
  return vorniReadList(session, out, vorniValidStateFilter(installState), [&](VorniDataStore& store) -> int {
    // The any-state filter drops the installState condition. Any other value that
    // vorniValidStateFilter accepts is compared literally.
    if (installState == kPayloadAnyInstallState) {
      // DISTINCT lists a payload held by several collections only once.
      return store.queryList(out, "SELECT DISTINCT payloadID FROM zelp_collection_payload ORDER BY tsInstalled");
    }
    return store.queryList(
        out, "SELECT DISTINCT payloadID FROM zelp_collection_payload WHERE installState = %d ORDER BY tsInstalled",
        installState);
  });
}

int vornGetPayloadCollections(VorniSession* session, int installState, const char* payloadID,
                              char*** out) {
  return vorniReadList(session, out, payloadID != nullptr && vorniValidStateFilter(installState), [&](VorniDataStore& store) -> int {
    if (installState == kPayloadAnyInstallState) {
      return store.queryList(
          out, "SELECT collectionID FROM zelp_collection_payload WHERE payloadID = '%q' ORDER BY tsInstalled",
          payloadID);
    }
    return store.queryList(out,
                           "SELECT collectionID FROM zelp_collection_payload WHERE payloadID = '%q' "
                           "AND installState = %d ORDER BY tsInstalled",
                           payloadID, installState);
  });
}

int vornGetPayloadCollectionsAcrossUpgrades(VorniSession* session, int installState,
                                            const char* payloadID, char*** out) {
  return vorniReadList(session, out, payloadID != nullptr && vorniValidStateFilter(installState), [&](VorniDataStore& store) -> int {
    if (installState == kPayloadAnyInstallState) {
      // The subquery adds collections that hold an original upgraded to the payload. Without
      // DISTINCT, a collection holding both is listed twice.
      return store.queryList(out,
                             "SELECT collectionID FROM zelp_collection_payload WHERE payloadID = '%q' "
                             "OR payloadID IN (SELECT payloadIDOriginal FROM upgraded_payloads "
                             "WHERE payloadIDUpgraded = '%q') ORDER BY tsInstalled",
                             payloadID, payloadID);
    }
    // The parentheses make the state filter apply to both the direct and the upgraded match.
    // Without them it would bind only to the subquery branch.
    return store.queryList(out,
                           "SELECT collectionID FROM zelp_collection_payload WHERE (payloadID = '%q'  "
                           "OR payloadID IN (SELECT payloadIDOriginal FROM upgraded_payloads "
                           "WHERE payloadIDUpgraded = '%q')) AND installState = %d ORDER BY tsInstalled",
                           payloadID, payloadID, installState);
  });
}

int vornGetCollectionPayloads(VorniSession* session, int installState, const char* collectionID,
                              char*** out) {
  return vorniReadList(session, out, collectionID != nullptr && vorniValidStateFilter(installState), [&](VorniDataStore& store) -> int {
    if (installState == kPayloadAnyInstallState) {
      // Unlike the filtered branch, this query has no ORDER BY, so its order is left to the
      // database.
      return store.queryList(out, "SELECT payloadID FROM zelp_collection_payload WHERE collectionID = '%q'",
                             collectionID);
    }
    return store.queryList(out,
                           "SELECT payloadID FROM zelp_collection_payload WHERE collectionID = '%q' "
                           "AND installState = %d ORDER BY tsInstalled",
                           collectionID, installState);
  });
}

int vornGetPayloadConstraint(VorniSession* session, const char* payloadID, int type, char*** out) {
  return vorniReadList(session, out, payloadID != nullptr && validConstraintType(type), [&](VorniDataStore& store) -> int {
    // payloadID is the declaring side and payloadIDb the target, so this lists what the payload
    // points at.
    return store.queryList(
        out, "SELECT payloadIDb FROM zelp_payload_constraint WHERE payloadID = '%q' AND constraintType = %d",
        payloadID, type);
  });
}

int vornGetPayloadConstraintReverse(VorniSession* session, const char* payloadID, int type,
                                    char*** out) {
  return vorniReadList(session, out, payloadID != nullptr && validConstraintType(type), [&](VorniDataStore& store) -> int {
    // The same columns swapped: this lists the payloads that point at this one.
    return store.queryList(
        out, "SELECT payloadID FROM zelp_payload_constraint WHERE payloadIDb = '%q' AND constraintType = %d",
        payloadID, type);
  });
}

int vornGetUpgradedPayloadsKeysAndValues(VorniSession* session, char*** out) {
  return readUpgradeRowList(session, out);
}

int vornGetCollection(VorniSession* session, const char* collectionID, VornCollectionInfo* out) {
  // *out is cleared before the argument check, so every failure, a refused argument included,
  // leaves null texts and zero times.
  if (out != nullptr) *out = VornCollectionInfo{};
  return vorniRun(session, out != nullptr && collectionID != nullptr, [&](VorniDataStore& store) -> int {
    std::array<char*, 4> row{};
    const int status = vorniReadRow(store, &row,
                                    "SELECT collectionID, collectionPayloadID, tsInstalled, tsModified "
                                    "FROM zelp_collection WHERE collectionID = '%q'",
                                    collectionID);
    if (status != kVorniOK) return status;
    *out = VornCollectionInfo{row[0], row[1], vorniDecimal(row[2]), vorniDecimal(row[3])};
    return kVorniOK;
  });
}

int vornGetPayload(VorniSession* session, const char* payloadID, VornPayloadInfo* out) {
  if (out != nullptr) *out = VornPayloadInfo{};
  return vorniRun(session, out != nullptr && payloadID != nullptr, [&](VorniDataStore& store) -> int {
    std::array<char*, 5> row{};
    const int status = vorniReadRow(store, &row,
                                    "SELECT payloadID, productFamily, productName, version, signature "
                                    "FROM zelp_payload WHERE payloadID = '%q'",
                                    payloadID);
    if (status != kVorniOK) return status;
    *out = VornPayloadInfo{row[0], row[1], row[2], row[3], row[4]};
    return kVorniOK;
  });
}

int vornGetCollectionData(VorniSession* session, const char* collectionID, int domain,
                          const char* key, char** out) {
  // Only the pointers are checked. domain is not range-checked, and a domain without rows gives
  // not found.
  return vorniReadText(session, out, collectionID != nullptr && key != nullptr, [&](VorniDataStore& store) -> int {
    return store.querySingle(
        out, "SELECT value FROM collection_data WHERE collectionID = '%q' AND domain = %d AND key = '%q'",
        collectionID, domain, key);
  });
}

int vornGetPayloadData(VorniSession* session, const char* payloadID, int domain, const char* key,
                       char** out) {
  // The payload-data lookup is shared with the payload database's reader, so both answer the same
  // way.
  return readPayloadDataValue(session, payloadID, domain, key, out);
}

}  // extern "C"
