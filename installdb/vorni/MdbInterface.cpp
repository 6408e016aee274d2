/*
 * C entry points that read the media database through a VorniSession. mdbGetPayloadData and
 * mdbGetProductPayloads pass vorniReadText or vorniReadList an argument check and a lambda that
 * runs one query on the session's VorniDataStore. mdbGetDEVersion uses vorniGuarded and reuses
 * mdbGetPayloadData, falling back to kDefaultDEVersion when no version is recorded.
 */
#include <string>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/VorniDataStore.h"
#include "installdb/vorni/VorniSessionAccess.h"

namespace {

// The version the maker's installers assume for a suite that records none.
constexpr const char* kDefaultDEVersion = "5";

}  // namespace

extern "C" {

int mdbGetPayloadData(VorniSession* session, const char* payloadID, int domain, const char* key,
                      char** out) {
  // The third argument is the argument check; payloadID and key are quoted into the SQL through
  // %q, and domain goes in through %d.
  return vorniReadText(session, out, payloadID != nullptr && key != nullptr, [&](VorniDataStore& store) -> int {
    return store.querySingle(out, "SELECT value FROM PayloadData WHERE PayloadID = '%q' AND domain = %d AND key = '%q'",
                             payloadID, domain, key);
  });
}

int mdbGetProductPayloads(VorniSession* session, const char* productID, char*** out) {
  return vorniReadList(session, out, productID != nullptr, [&](VorniDataStore& store) -> int {
    return store.queryList(out, "SELECT PayloadID FROM SuitePayloads WHERE ProductID = '%q'", productID);
  });
}

// Without productID, the first ProductID from Suites is used. A null session still yields the
// default with kVorniOK. Otherwise a missing or empty DEVersion sets out to the default but
// returns the payload read's own status, so a caller can get the default together with a non-OK
// status.
int mdbGetDEVersion(VorniSession* session, const char** out, const char* productID) {
  return vorniGuarded([&]() -> int {
    if (out == nullptr) return kVorniBadArgument;
    std::string product;
    if (productID != nullptr) {
      product = productID;
    } else {
      char* first = nullptr;
      const int listed = vorniRun(session, true, [&](VorniDataStore& store) -> int {
        return store.querySingle(&first, "SELECT DISTINCT ProductID FROM Suites");
      });
      // A failed Suites lookup returns before out is set.
      if (listed != kVorniOK) return listed;
      product = first;
    }
    // The caller that has no media session (its open failed) still gets the default.
    if (session == nullptr) {
      *out = kDefaultDEVersion;
      return kVorniOK;
    }
    char* value = nullptr;
    const int status = mdbGetPayloadData(session, product.c_str(), 0, "DEVersion", &value);
    *out = status == kVorniOK && value != nullptr && value[0] != '\0' ? value : kDefaultDEVersion;
    return status;
  });
}

}  // extern "C"
