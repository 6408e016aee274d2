/*
 * Reads the payload database for C callers: payload lists filtered by install state, dependency
 * lists in either direction, upgrade pairs, one payload's row, stored data values and install
 * state. The list and text readers start with vorniBeginList or vorniBeginText and fill their out
 * argument through the store's queryList or querySingle. pdbGetPayload copies its texts into the
 * store's pool. Each reader runs inside vorniGuarded and returns a Vorni status.
 */
#include <string>
#include <vector>

#include "installdb/PdbInterface.h"
#include "installdb/VorniDataStore.h"
#include "installdb/VorniSessionAccess.h"

namespace {

// Accepts 0 through kPayloadAnyInstallState; the top value means no filter.
bool validFilter(int installState) { return installState >= 0 && installState <= kPayloadAnyInstallState; }

// Requires (2) rows can be stored, but the maker's readers refuse to list them.
bool readableDependencyType(int type) {
  return type >= kDependencyConflicts && type <= kDependencyLoadLangPack && type != kDependencyRequires;
}

// Nulls every field so a failed read leaves no earlier or partial results in the caller's struct.
void clearPayloadInfo(PdbPayloadInfo* info) {
  info->payloadID = nullptr;
  info->productFamily = nullptr;
  info->productName = nullptr;
  info->version = nullptr;
  info->signature = nullptr;
  info->installState = 0;
  info->installTime = 0;
}

}  // namespace

extern "C" {

int pdbGetPayloads(VorniSession* session, int installState, char*** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginList(session, out, &store);
    if (status != kVorniOK) return status;
    if (!validFilter(installState)) return kVorniBadArgument;
    // Both queries order by installTime, so payloads come out in install order, and DISTINCT lists
    // each ID once.
    if (installState == kPayloadAnyInstallState) {
      return store->queryList(out, "SELECT DISTINCT PayloadID FROM payloads ORDER BY installTime");
    }
    return store->queryList(
        out, "SELECT DISTINCT PayloadID FROM payloads WHERE installState = %d ORDER BY installTime",
        installState);
  });
}

int pdbGetPayloadDependency(VorniSession* session, const char* payloadID, int type, char*** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginList(session, out, &store);
    if (status != kVorniOK) return status;
    // A Requires type is refused here even though pdbAddPayloadDependency stores it.
    if (payloadID == nullptr || !readableDependencyType(type)) return kVorniBadArgument;
    return store->queryList(out, "SELECT payloadIDb FROM dependencies WHERE payloadID = '%q' AND type = %d",
                            payloadID, type);
  });
}

int pdbGetPayloadDependencyReverse(VorniSession* session, const char* payloadID, int type,
                                   char*** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginList(session, out, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr || !readableDependencyType(type)) return kVorniBadArgument;
    return store->queryList(out, "SELECT payloadID FROM dependencies WHERE payloadIDb = '%q' AND type = %d",
                            payloadID, type);
  });
}

int pdbGetUpgradedPayloadsKeysAndValues(VorniSession* session, char*** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginList(session, out, &store);
    if (status != kVorniOK) return status;
    // Selects both columns of each upgrade pair into one list.
    return store->queryList(out, "SELECT payloadIDOriginal,payloadIDUpgraded FROM upgraded_payloads");
  });
}

int pdbGetPayload(VorniSession* session, const char* payloadID, PdbPayloadInfo* out) {
  return vorniGuarded([&]() -> int {
    // The struct is cleared before the session is checked, so every failure after this leaves it
    // empty.
    if (out == nullptr) return kVorniBadArgument;
    clearPayloadInfo(out);
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr) return kVorniBadArgument;
    std::vector<std::string> cells;
    int columns = 0;
    const int read = store->queryTexts(
        &cells, &columns,
        "SELECT payloadID, productFamily, productName, version, signature, installState, "
        "installTime FROM payloads WHERE PayloadID = '%q'",
        payloadID);
    if (read != kVorniOK) return read;
    // Seven columns are required because cells are indexed up to 6 below: the texts take cells 0
    // to 4 and the two numbers take cells 5 and 6.
    if (columns != 7) return kVorniSQLiteError;
    char** texts[] = {&out->payloadID, &out->productFamily, &out->productName, &out->version,
                      &out->signature};
    // Text fields are copied into the pool; one failed copy clears all of them and reports
    // kVorniNoMemory.
    for (int column = 0; column < 5; ++column) {
      *texts[column] = store->pool().copyText(cells[column]);
      if (*texts[column] == nullptr) {
        clearPayloadInfo(out);
        return kVorniNoMemory;
      }
    }
    // The last two cells arrive as text and are parsed with vorniDecimal.
    out->installState = vorniDecimal(cells[5].c_str());
    out->installTime = vorniDecimal(cells[6].c_str());
    return kVorniOK;
  });
}

int pdbGetPayloadData(VorniSession* session, const char* payloadID, int domain, const char* key,
                      char** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginText(session, out, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr || key == nullptr) return kVorniBadArgument;
    return store->querySingle(
        out, "SELECT value FROM payload_data WHERE payloadID = '%q' AND domain = %d AND key = '%q'",
        payloadID, domain, key);
  });
}

int pdbGetInstallState(VorniSession* session, const char* payloadID, int* out) {
  return vorniGuarded([&]() -> int {
    // out is zeroed first, so it holds 0 unless the row is found.
    if (out == nullptr) return kVorniBadArgument;
    *out = 0;
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr) return kVorniBadArgument;
    char* state = nullptr;
    const int read = store->querySingle(&state, "SELECT installState FROM payloads WHERE payloadID = '%q'", payloadID);
    // Only a found row sets out; any other status is returned as is.
    if (read == kVorniOK) *out = vorniDecimal(state);
    return read;
  });
}

}  // extern "C"
