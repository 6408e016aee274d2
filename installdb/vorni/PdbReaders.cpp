/*
 * Reads the payload database for the pdb getters. List readers go through vorniReadList, which
 * takes the argument check and a lambda running the query; the row and single-value readers use
 * vorniRun the same way. Upgrade rows and payload_data values are read by the helpers of
 * SharedTables.h.
 */
#include <array>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/SharedTables.h"
#include "installdb/vorni/VorniDataStore.h"
#include "installdb/vorni/VorniSessionAccess.h"

namespace {

// Requires (2) rows can be stored but are never listed, as the installers' own readers
// list none either.
[[nodiscard]] bool readableDependencyType(int type) {
  // Accepts 0 to 7 except 2: for example 2, -1 and 8 make the check fail, and the reader then
  // returns 10 with an empty list.
  return type >= kDependencyConflicts && type <= kDependencyLoadLangPack && type != kDependencyRequires;
}

}  // namespace

extern "C" {

int pdbGetPayloads(VorniSession* session, int installState, char*** out) {
  // vorniValidStateFilter accepts 0 to 4; 4 takes the query without a WHERE clause.
  return vorniReadList(session, out, vorniValidStateFilter(installState), [&](VorniDataStore& store) -> int {
    if (installState == kPayloadAnyInstallState) {
      // DISTINCT keeps an ID once; rows come in installTime order, oldest first.
      return store.queryList(out, "SELECT DISTINCT PayloadID FROM payloads ORDER BY installTime");
    }
    return store.queryList(out, "SELECT DISTINCT PayloadID FROM payloads WHERE installState = %d ORDER BY installTime",
                           installState);
  });
}

int pdbGetPayloadDependency(VorniSession* session, const char* payloadID, int type, char*** out) {
  return vorniReadList(session, out, payloadID != nullptr && readableDependencyType(type), [&](VorniDataStore& store) -> int {
    return store.queryList(out, "SELECT payloadIDb FROM dependencies WHERE payloadID = '%q' AND type = %d",
                           payloadID, type);
  });
}

int pdbGetPayloadDependencyReverse(VorniSession* session, const char* payloadID, int type,
                                   char*** out) {
  return vorniReadList(session, out, payloadID != nullptr && readableDependencyType(type), [&](VorniDataStore& store) -> int {
    return store.queryList(out, "SELECT payloadID FROM dependencies WHERE payloadIDb = '%q' AND type = %d",
                           payloadID, type);
  });
}

int pdbGetUpgradedPayloadsKeysAndValues(VorniSession* session, char*** out) {
  return readUpgradeRowList(session, out);
}

int pdbGetPayload(VorniSession* session, const char* payloadID, PdbPayloadInfo* out) {
  // Cleared before the check, so even a refused call (10) leaves null texts and zero numbers.
  if (out != nullptr) *out = PdbPayloadInfo{};
  return vorniRun(session, out != nullptr && payloadID != nullptr, [&](VorniDataStore& store) -> int {
    // One cell for each of the seven selected columns, in the order of the SELECT.
    std::array<char*, 7> row{};
    const int status = vorniReadRow(store, &row,
                                    "SELECT payloadID, productFamily, productName, version, signature, "
                                    "installState, installTime FROM payloads WHERE PayloadID = '%q'",
                                    payloadID);
    if (status != kVorniOK) return status;
    *out = PdbPayloadInfo{row[0], row[1], row[2], row[3], row[4], vorniDecimal(row[5]), vorniDecimal(row[6])};
    return kVorniOK;
  });
}

int pdbGetPayloadData(VorniSession* session, const char* payloadID, int domain, const char* key,
                      char** out) {
  return readPayloadDataValue(session, payloadID, domain, key, out);
}

int pdbGetInstallState(VorniSession* session, const char* payloadID, int* out) {
  // Set before anything else, so *out reads 0 after any failure, a missing row included.
  if (out != nullptr) *out = 0;
  return vorniRun(session, out != nullptr && payloadID != nullptr, [&](VorniDataStore& store) -> int {
    char* state = nullptr;
    const int read = store.querySingle(&state, "SELECT installState FROM payloads WHERE payloadID = '%q'", payloadID);
    // Written only after a successful read.
    if (read == kVorniOK) *out = vorniDecimal(state);
    return read;
  });
}

}  // extern "C"
