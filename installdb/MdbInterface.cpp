/*
 * Gives C callers reads of a suite's payload data, its payload list and its DE version, each run
 * inside vorniGuarded and returning a Vorni status. The text and list readers start through
 * vorniBeginText or vorniBeginList before checking their arguments. mdbGetDEVersion falls back to
 * kDefaultDEVersion whenever no non-empty value is stored.
 */
#include <string>

#include "installdb/PdbInterface.h"
#include "installdb/VorniDataStore.h"
#include "installdb/VorniSessionAccess.h"

namespace {

// The version the maker's installers assume for a suite that records none.
constexpr const char* kDefaultDEVersion = "5";

}  // namespace

extern "C" {

int mdbGetPayloadData(VorniSession* session, const char* payloadID, int domain, const char* key,
                      char** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginText(session, out, &store);
    if (status != kVorniOK) return status;
    if (payloadID == nullptr || key == nullptr) return kVorniBadArgument;
    return store->querySingle(
        out, "SELECT value FROM PayloadData WHERE PayloadID = '%q' AND domain = %d AND key = '%q'",
        payloadID, domain, key);
  });
}

int mdbGetProductPayloads(VorniSession* session, const char* productID, char*** out) {
  return vorniGuarded([&]() -> int {
    VorniDataStore* store = nullptr;
    const int status = vorniBeginList(session, out, &store);
    if (status != kVorniOK) return status;
    if (productID == nullptr) return kVorniBadArgument;
    return store->queryList(out, "SELECT PayloadID FROM SuitePayloads WHERE ProductID = '%q'", productID);
  });
}

// With no productID, the first ProductID of the Suites table stands for the suite; a null session
// then has nothing to read and is refused.
int mdbGetDEVersion(VorniSession* session, const char** out, const char* productID) {
  return vorniGuarded([&]() -> int {
    if (out == nullptr) return kVorniBadArgument;
    std::string product;
    int status = kVorniOK;
    if (productID != nullptr) {
      product = productID;
    } else if (session == nullptr) {
      return kVorniBadArgument;
    } else {
      VorniDataStore* store = nullptr;
      status = vorniSessionStore(session, &store);
      if (status != kVorniOK) return status;
      char** products = nullptr;
      status = store->queryList(&products, "SELECT DISTINCT ProductID FROM Suites");
      if (status != kVorniOK) return status;
      product = products[0];
    }
    const char* version = kDefaultDEVersion;
    // A given productID with a null session still yields the default, with status OK.
    if (session != nullptr) {
      VorniDataStore* store = nullptr;
      status = vorniSessionStore(session, &store);
      if (status != kVorniOK) {
        *out = version;
        return status;
      }
      char* value = nullptr;
      status = store->querySingle(
          &value, "SELECT value FROM PayloadData WHERE PayloadID = '%q' AND domain = %d AND key = '%q'",
          product.c_str(), 0, "DEVersion");
      // A failed or empty lookup keeps the default, but its status is still returned alongside it.
      if (status == kVorniOK && value != nullptr && value[0] != '\0') version = value;
    }
    *out = version;
    return status;
  });
}

}  // extern "C"
