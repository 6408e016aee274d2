/*
 * Carries out the payload database's changes behind the extern "C" pdb functions. Each entry point
 * works out whether its required pointers are given, passes that to vorniRun with a lambda holding
 * its statements, and so leaves the store untouched when they are missing. The helpers in the
 * anonymous namespace hold the statements that more than one entry point needs: dependency rows,
 * the install-state update, and the row delete that removeWithOriginals applies to each payload.
 * PayloadInstallRules gives markPayloadInstalled its reads and its final write on the same store.
 */
#include <string>
#include <vector>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/SharedTables.h"
#include "installdb/vorni/VorniDataStore.h"
#include "installdb/vorni/VorniSessionAccess.h"

namespace {

// Walks the null-terminated list and stops at the first failed insert, returning that status; a
// null `others` or an empty list writes nothing and returns OK.
[[nodiscard]] int addDependencies(VorniDataStore& store, const char* payloadID, const char* const* others, int type) {
  for (const char* const* other = others; other != nullptr && *other != nullptr; ++other) {
    const int status = store.queryNR(
        "INSERT OR REPLACE INTO dependencies (payloadID, payloadIDb, type) VALUES ('%q', '%q', %d)",
        payloadID, *other, type);
    if (status != kVorniOK) return status;
  }
  return kVorniOK;
}

// installTime is stamped with vorniNow() on every state change, and pdbGetPayloads orders by that
// column, so a payload moves to the end of the "oldest installation first" list each time its
// state is written.
[[nodiscard]] int writeInstallState(VorniDataStore& store, const char* payloadID, int state) {
  return store.queryNR("UPDATE payloads SET installState ='%d', installTime = '%ld' WHERE PayloadID = '%q'",
                       state, vorniNow(), payloadID);
}

// The payload database's side of marking a payload installed; reads bypass the pool.
class PayloadInstallRules : public InstallRules {
 public:
  PayloadInstallRules(VorniDataStore& store, const char* payloadID) : store_(store), payloadID_(payloadID) {}

  // `reverse` chooses the direction: false lists the IDs this payload declares `type` towards,
  // true the IDs that declare `type` towards it.
  [[nodiscard]] int partners(int type, bool reverse, std::vector<std::string>* payloads) override {
    int columns = 0;
    if (reverse) {
      return store_.queryTexts(payloads, &columns,
                               "SELECT payloadID FROM dependencies WHERE payloadIDb = '%q' AND type=%d",
                               payloadID_, type);
    }
    return store_.queryTexts(payloads, &columns,
                             "SELECT payloadIDb FROM dependencies WHERE payloadID = '%q' AND type=%d",
                             payloadID_, type);
  }

  // A payload counts as there when it has a row, whatever its state.
  [[nodiscard]] int presence(const std::string& payloadID) override {
    // The cells read are dropped; only the status answers the question: OK when a row exists, the
    // not-found status when none does.
    std::vector<std::string> cells;
    int columns = 0;
    return store_.queryTexts(&cells, &columns, "SELECT installState FROM payloads WHERE payloadID = '%q'",
                             payloadID.c_str());
  }

  [[nodiscard]] int writeInstalled() override { return writeInstallState(store_, payloadID_, kPayloadInstalled); }

 private:
  VorniDataStore& store_;
  // Borrowed from the caller, so the rules object must not outlive the payload ID text it was
  // built with.
  const char* payloadID_;
};

[[nodiscard]] int deletePayloadRow(VorniDataStore& store, const char* payloadID) {
  return store.queryNR("DELETE FROM payloads WHERE payloadID = '%q'", payloadID);
}

}  // namespace

extern "C" {

int pdbAddPayload(VorniSession* session, const char* payloadID, const char* family,
                  const char* name, const char* version, const char* signature,
                  const char* const* conflicts, const char* const* upgrades) {
  // All five texts are required; `conflicts` and `upgrades` may be null.
  const bool given = payloadID != nullptr && family != nullptr && name != nullptr && version != nullptr &&
                     signature != nullptr;
  return vorniRun(session, given, [&](VorniDataStore& store) -> int {
    int result = store.queryNR(
        "INSERT OR REPLACE INTO payloads (payloadID, productFamily, productName, version, signature) "
        "VALUES ('%q', '%q', '%q', '%q', '%q')",
        payloadID, family, name, version, signature);
    if (result != kVorniOK) return result;
    // The state reset is a separate UPDATE after the insert, so a registered payload always starts
    // at state 0 with a fresh time.
    result = store.queryNR("UPDATE payloads SET installState = '%d', installTime = '%ld' where PayloadID = '%q'",
                           static_cast<int>(kPayloadNotInstalled), vorniNow(), payloadID);
    // A constraint status from the reset is let through and the dependency rows are still written;
    // any other failure ends here.
    if (result != kVorniOK && result != kVorniConstraint) return result;
    result = addDependencies(store, payloadID, conflicts, kDependencyConflicts);
    if (result != kVorniOK) return result;
    return addDependencies(store, payloadID, upgrades, kDependencyUpgrades);
  });
}

int pdbAddPayloadDependency(VorniSession* session, const char* payloadID, int type,
                            const char* otherPayloadID) {
  // Type 7 is the highest accepted; 8 makes `given` false, and vorniRun then returns 10 without
  // running the lambda.
  const bool given = payloadID != nullptr && otherPayloadID != nullptr && type <= kDependencyLoadLangPack;
  return vorniRun(session, given, [&](VorniDataStore& store) -> int {
    return store.queryNR("INSERT OR REPLACE INTO dependencies (payloadID, payloadIDb, type) VALUES ('%q', '%q', %d)",
                         payloadID, otherPayloadID, type);
  });
}

int pdbSetPayloadData(VorniSession* session, const char* payloadID, int domain, const char* key,
                      const char* value) {
  return vorniRun(session, payloadID != nullptr && key != nullptr, [&](VorniDataStore& store) -> int {
    // A null value removes the triple instead of storing a NULL value.
    if (value == nullptr) {
      return store.queryNR("DELETE FROM payload_data WHERE PayloadID = '%q' AND domain = %d AND key = '%q'",
                           payloadID, domain, key);
    }
    return store.queryNR(
        "INSERT OR REPLACE INTO payload_data (PayloadID, domain, key, value) VALUES ('%q', %d, '%q', '%q')",
        payloadID, domain, key, value);
  });
}

int pdbSetInstallState(VorniSession* session, const char* payloadID, int state) {
  // Only 0 and 2 are accepted; 1, 3 and the list filter 4 give 10.
  const bool given = payloadID != nullptr && (state == kPayloadNotInstalled || state == kPayloadInstalled);
  return vorniRun(session, given, [&](VorniDataStore& store) -> int {
    // Not installed is a plain row update; installed goes through markPayloadInstalled, which does
    // the conflict check and upgrade links before writing the state.
    if (state == kPayloadNotInstalled) return writeInstallState(store, payloadID, state);
    PayloadInstallRules rules(store, payloadID);
    return markPayloadInstalled(store, payloadID, rules);
  });
}

int pdbRemovePayload(VorniSession* session, const char* payloadID) {
  // deletePayloadRow is the delete applied to the payload and to each original upgraded to it.
  return vorniRun(session, payloadID != nullptr,
                  [&](VorniDataStore& store) -> int { return removeWithOriginals(store, payloadID, deletePayloadRow); });
}

int pdbRemoveUpgradePayloads(VorniSession* session, const char* payloadID) {
  return vorniRun(session, payloadID != nullptr, [&](VorniDataStore& store) -> int {
    const int result = store.queryNR("DELETE FROM upgraded_payloads WHERE payloadIDUpgraded = '%q'", payloadID);
    // No matching row is turned into success, so this can be called for any payload.
    return result == kVorniNotFound ? kVorniOK : result;
  });
}

int pdbRemoveUserAction(VorniSession* session, const char* productID) {
  return vorniRun(session, productID != nullptr, [&](VorniDataStore& store) -> int {
    // Unlike pdbRemoveUpgradePayloads, a not-found status here is returned as it is.
    return store.queryNR("DELETE FROM user_actions WHERE product_id = '%q' ", productID);
  });
}

}  // extern "C"
