/*
 * Exposes C entry points that read the install database through a session's store. List readers
 * return id columns from zelp_collection, zelp_collection_payload, zelp_payload_constraint and
 * upgraded_payloads; record readers fill a collection or payload struct; text readers fetch one
 * value from collection_data or payload_data. Each body runs inside vorniGuarded, so an exception
 * becomes a status instead of crossing the C boundary. List and text readers call vorniBeginList
 * or vorniBeginText first, which resets the caller's output and fetches the store, and only then
 * check their own arguments, so the output is defined even when an argument is rejected.
 */
#include <string>
#include <vector>

#include "installdb/PdbInterface.h"
#include "installdb/VornInterface.h"
#include "installdb/VorniDataStore.h"
#include "installdb/VorniSessionAccess.h"

namespace {

// Accepts 0 through kPayloadAnyInstallState inclusive; the top value means no state filter, and
// every reader turns it into a query without the installState condition.
bool validFilter(int installState) { return installState >= 0 && installState <= kPayloadAnyInstallState; }
// Only constraint types 0, 1 and 2 pass; any other value is rejected before a query is built.
bool validConstraintType(int type) { return type >= 0 && type <= 2; }

}  // namespace

extern "C" {

int vornGetCollections(VorniSession* session, char*** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginList(session, out, &store);
    if (status != kVorniOK) return status;
    // Collections come back in install order, oldest tsInstalled first.
    return store->queryList(out, "SELECT collectionID FROM zelp_collection ORDER BY tsInstalled");
  });
}

int vornGetPayloads(VorniSession* session, int installState, char*** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginList(session, out, &store);
    if (status != kVorniOK) return status;
    if (!validFilter(installState)) return kVorniBadArgument;
    if (installState == kPayloadAnyInstallState) {
      // DISTINCT keeps a payload that sits in several collections to one entry: a payload P in
      // collections C1 and C2 yields P once.
      return store->queryList(out, "SELECT DISTINCT payloadID FROM zelp_collection_payload ORDER BY tsInstalled");
    }
    // The state reaches the query through %d only after validFilter, so it lies between 0 and
    // kPayloadAnyInstallState minus one.
    return store->queryList(
        out, "SELECT DISTINCT payloadID FROM zelp_collection_payload WHERE installState = %d ORDER BY tsInstalled",
        installState);
  });
}

int vornGetPayloadCollections(VorniSession* session, int installState, const char* payloadID,
                              char*** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginList(session, out, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr || !validFilter(installState)) return kVorniBadArgument;
    if (installState == kPayloadAnyInstallState) {
      // The id is formatted with %q inside single quotes, the SQLite printf conversion that
      // doubles embedded quotes, so the id stays one literal.
      return store->queryList(
          out, "SELECT collectionID FROM zelp_collection_payload WHERE payloadID = '%q' ORDER BY tsInstalled",
          payloadID);
    }
    return store->queryList(out,
                            "SELECT collectionID FROM zelp_collection_payload WHERE payloadID = '%q' "
                            "AND installState = %d ORDER BY tsInstalled",
                            payloadID, installState);
  });
}

int vornGetPayloadCollectionsAcrossUpgrades(VorniSession* session, int installState,
                                            const char* payloadID, char*** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginList(session, out, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr || !validFilter(installState)) return kVorniBadArgument;
    // Also matches collections holding any payload that was upgraded into payloadID. With an
    // upgraded_payloads row (A, B), asking for B returns the collections of B and of A.
    if (installState == kPayloadAnyInstallState) {
      // payloadID is passed twice because the format uses %q twice, once for the direct match and
      // once for the subquery.
      return store->queryList(out,
                              "SELECT collectionID FROM zelp_collection_payload WHERE payloadID = '%q' "
                              "OR payloadID IN (SELECT payloadIDOriginal FROM upgraded_payloads "
                              "WHERE payloadIDUpgraded = '%q') ORDER BY tsInstalled",
                              payloadID, payloadID);
    }
    // The parentheses group the OR so the installState condition applies to direct and upgraded
    // matches alike.
    return store->queryList(out,
                            "SELECT collectionID FROM zelp_collection_payload WHERE (payloadID = '%q'  "
                            "OR payloadID IN (SELECT payloadIDOriginal FROM upgraded_payloads "
                            "WHERE payloadIDUpgraded = '%q')) AND installState = %d ORDER BY tsInstalled",
                            payloadID, payloadID, installState);
  });
}

int vornGetCollectionPayloads(VorniSession* session, int installState, const char* collectionID,
                              char*** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginList(session, out, &store);
    if (status != kVorniOK) return status;
    if (collectionID == nullptr || !validFilter(installState)) return kVorniBadArgument;
    if (installState == kPayloadAnyInstallState) {
      return store->queryList(out, "SELECT payloadID FROM zelp_collection_payload WHERE collectionID = '%q'",
                              collectionID);
    }
    return store->queryList(out,
                            "SELECT payloadID FROM zelp_collection_payload WHERE collectionID = '%q' "
                            "AND installState = %d ORDER BY tsInstalled",
                            collectionID, installState);
  });
}

// Forward lookup: the payloads recorded as payloadIDb against the given payloadID with this
// constraint type.
int vornGetPayloadConstraint(VorniSession* session, const char* payloadID, int type, char*** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginList(session, out, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr || !validConstraintType(type)) return kVorniBadArgument;
    return store->queryList(
        out, "SELECT payloadIDb FROM zelp_payload_constraint WHERE payloadID = '%q' AND constraintType = %d",
        payloadID, type);
  });
}

// Reverse of vornGetPayloadConstraint: the payloads whose constraint of this type names the given
// payload as payloadIDb.
int vornGetPayloadConstraintReverse(VorniSession* session, const char* payloadID, int type,
                                    char*** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginList(session, out, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr || !validConstraintType(type)) return kVorniBadArgument;
    return store->queryList(
        out, "SELECT payloadID FROM zelp_payload_constraint WHERE payloadIDb = '%q' AND constraintType = %d",
        payloadID, type);
  });
}

// Reads both columns of every upgraded_payloads row, original id first and upgraded id second,
// with no filter.
int vornGetUpgradedPayloadsKeysAndValues(VorniSession* session, char*** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginList(session, out, &store);
    if (status != kVorniOK) return status;
    return store->queryList(out, "SELECT payloadIDOriginal,payloadIDUpgraded FROM upgraded_payloads");
  });
}

int vornGetCollection(VorniSession* session, const char* collectionID, VornCollectionInfo* out) {
  return vorniGuarded([&]() -> int {
    // out is checked and cleared before the session lookup, so it holds nulls and zeros after any
    // later failure.
    if (out == nullptr) return kVorniBadArgument;
    *out = VornCollectionInfo{nullptr, nullptr, 0, 0};
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (collectionID == nullptr) return kVorniBadArgument;
    std::vector<std::string> cells;
    int columns = 0;
    const int read = store->queryTexts(&cells, &columns,
                                       "SELECT collectionID, collectionPayloadID, tsInstalled, tsModified "
                                       "FROM zelp_collection WHERE collectionID = '%q'",
                                       collectionID);
    if (read != kVorniOK) return read;
    // Any column count other than the four selected is reported as a SQLite error.
    if (columns != 4) return kVorniSQLiteError;
    // The strings in cells die when the lambda returns, so both ids are copied into the store's
    // pool before being handed out.
    char* id = store->pool().copyText(cells[0]);
    char* payloadID = store->pool().copyText(cells[1]);
    if (id == nullptr || payloadID == nullptr) return kVorniNoMemory;
    *out = VornCollectionInfo{id, payloadID, vorniDecimal(cells[2].c_str()), vorniDecimal(cells[3].c_str())};
    return kVorniOK;
  });
}

int vornGetPayload(VorniSession* session, const char* payloadID, VornPayloadInfo* out) {
  return vorniGuarded([&]() -> int {
    if (out == nullptr) return kVorniBadArgument;
    *out = VornPayloadInfo{nullptr, nullptr, nullptr, nullptr, nullptr};
    VorniDataStore* store = nullptr;
    const int status = vorniSessionStore(session, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr) return kVorniBadArgument;
    std::vector<std::string> cells;
    int columns = 0;
    const int read = store->queryTexts(&cells, &columns,
                                       "SELECT payloadID, productFamily, productName, version, signature "
                                       "FROM zelp_payload WHERE payloadID = '%q'",
                                       payloadID);
    if (read != kVorniOK) return read;
    if (columns != 5) return kVorniSQLiteError;
    // The fields fill a local copy, and out is assigned only after every copy succeeded, so a
    // failure halfway leaves out zeroed.
    VornPayloadInfo info{};
    // The pointer table lets one loop copy column i into field i; its order must match the
    // SELECT's column order.
    char** texts[] = {&info.payloadID, &info.productFamily, &info.productName, &info.version, &info.signature};
    for (int column = 0; column < 5; ++column) {
      *texts[column] = store->pool().copyText(cells[column]);
      if (*texts[column] == nullptr) return kVorniNoMemory;
    }
    *out = info;
    return kVorniOK;
  });
}

// The id and key must be non-null, while domain is passed through %d unchecked.
int vornGetCollectionData(VorniSession* session, const char* collectionID, int domain,
                          const char* key, char** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginText(session, out, &store);
    if (status != kVorniOK) return status;
    if (collectionID == nullptr || key == nullptr) return kVorniBadArgument;
    // querySingle writes the one value it reads into *out, which vorniBeginText has already set to
    // null.
    return store->querySingle(
        out, "SELECT value FROM collection_data WHERE collectionID = '%q' AND domain = %d AND key = '%q'",
        collectionID, domain, key);
  });
}

int vornGetPayloadData(VorniSession* session, const char* payloadID, int domain, const char* key,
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

}  // extern "C"
