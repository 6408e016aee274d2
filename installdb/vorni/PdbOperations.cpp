#include "installdb/vorni/PdbOperations.h"

#include <vector>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/TextList.h"
#include "installdb/vorni/UpgradePairs.h"
#include "installdb/vorni/VorniDataStore.h"

PdbOperation::PdbOperation(std::string productID, std::string payloadID, int action)
    : productID(std::move(productID)), payloadID(std::move(payloadID)), action(action) {}

bool resolveUpgradedPayloadID(VorniSession* session, const std::string& payloadID,
                              std::string* resolvedID) {
  *resolvedID = payloadID;
  if (payloadID.empty()) return false;
  // Only the payload's own rows are read (through the table's key), not the whole table: the
  // cleaner resolves payload after payload. A table that cannot be read leaves the payload as
  // it is: a removal goes on with the ID it was given.
  std::vector<std::string> upgraded;
  if (session == nullptr || session->store == nullptr ||
      readUpgradesOf(*session->store, payloadID, &upgraded) != kVorniOK) {
    return true;
  }
  *resolvedID = upgraded.back();
  return upgraded.size() == 1;
}

bool collectDependentPayloads(VorniSession* session, const std::string& payloadID,
                              std::vector<std::string>* dependants) {
  for (const int type : {kDependencyCritical, kDependencyRequired, kDependencyRecommended}) {
    char** found = nullptr;
    if (pdbGetPayloadDependencyReverse(session, payloadID.c_str(), type, &found) != kVorniOK) continue;
    for (char** entry = found; *entry != nullptr; ++entry) dependants->emplace_back(*entry);
  }
  return !dependants->empty();
}

namespace {

[[nodiscard]] bool removePayload(VorniSession* session, const PdbOperation& operation, bool hasDependants,
                                 PdbOperationResult* result) {
  if (!resolveUpgradedPayloadID(session, operation.payloadID, &result->resolvedPayloadID)) return false;
  if (hasDependants) return true;
  const char* resolved = result->resolvedPayloadID.c_str();
  result->status = pdbSetInstallState(session, resolved, kPayloadNotInstalled);
  if (result->status != kVorniOK) return true;
  result->status = pdbRemovePayload(session, resolved);
  return true;
}

// The installed payloads that the operation lists as conflicts or that declare a conflict
// with its payload.
void collectBlockingConflicts(VorniSession* session, const PdbOperation& operation,
                              std::set<std::string>* blocking) {
  char** installed = nullptr;
  if (pdbGetPayloads(session, kPayloadInstalled, &installed) != kVorniOK) return;
  char** declaring = nullptr;
  // The registration has failed already; a failed read leaves the empty list, and the
  // blockers named are then those of the operation's own conflicts.
  (void)pdbGetPayloadDependencyReverse(session, operation.payloadID.c_str(), kDependencyConflicts, &declaring);
  addBlockingConflicts(installed, operation.conflicts, declaring, blocking);
}

[[nodiscard]] bool registerOperation(VorniSession* session, const PdbOperation& operation, int stateStatus,
                       int installState, PdbOperationResult* result) {
  if (stateStatus == kVorniOK && installState == kPayloadInstalled) {
    result->status = kVorniOK;
    return true;
  }
  if (!collectUpgradingPayloads(session, operation.payloadID, &result->blockingPayloads)) return false;
  if (!result->blockingPayloads.empty()) return false;
  if (registerPayload(session, operation)) return true;
  collectBlockingConflicts(session, operation, &result->blockingPayloads);
  return false;
}

}  // namespace

bool processPdbOperation(VorniSession* session, const PdbOperation& operation,
                         PdbOperationResult* result) {
  if (result == nullptr) return false;
  *result = PdbOperationResult{};
  if (session == nullptr) {
    result->status = kVorniBadArgument;
    return false;
  }
  try {
    std::string resolved;
    if (!resolveUpgradedPayloadID(session, operation.payloadID, &resolved)) return false;
    int installState = 0;
    const int stateStatus = pdbGetInstallState(session, resolved.c_str(), &installState);
    std::vector<std::string> dependants;
    const bool hasDependants = collectDependentPayloads(session, resolved, &dependants);
    switch (operation.action) {
      case kOperationRemove:
        return removePayload(session, operation, hasDependants, result);
      case kOperationRegister:
      case kOperationRegisterAgain:
        return registerOperation(session, operation, stateStatus, installState, result);
      default:
        return false;
    }
  } catch (...) {
    return false;
  }
}
