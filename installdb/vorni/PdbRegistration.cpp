/*
 * Registers a payload the database does not know yet. It first works out which payloads it
 * replaces, then writes its row with its conflict and upgrade rows, its domain-0 data and the
 * operation's dependency rows, marks it installed, and only then removes the replaced payloads.
 * Each step ends registration with false at its first failed call, and statements already run stay
 * in the session's transaction. A payload replaces the listed upgrades that are not themselves
 * upgraded, and only when it resolves to itself and nothing upgrades it.
 */
#include <vector>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/PdbOperations.h"
#include "installdb/vorni/TextList.h"

namespace {

[[nodiscard]] bool addMissingPayload(VorniSession* session, const PdbOperation& operation) {
  std::set<std::string> toReplace;
  // Decided before anything is written; a failed resolution or upgrader read ends registration
  // before the payload is added.
  if (!collectPayloadsToReplace(session, operation.payloadID, operation.upgrades, &toReplace)) return false;
  const char* id = operation.payloadID.c_str();
  // The vectors hold the operation's texts plus a closing null, as pdbAddPayload walks them; they
  // must live until that call returns.
  const std::vector<const char*> conflicts = nullTerminatedList(operation.conflicts);
  const std::vector<const char*> upgrades = nullTerminatedList(operation.upgrades);
  if (pdbAddPayload(session, id, operation.productFamily.c_str(), operation.productName.c_str(),
                    operation.version.c_str(), operation.signature.c_str(), conflicts.data(),
                    upgrades.data()) != kVorniOK) {
    return false;
  }
  for (const auto& [key, value] : operation.payloadData) {
    // Every data pair of the operation goes into domain 0.
    if (pdbSetPayloadData(session, id, 0, key.c_str(), value.c_str()) != kVorniOK) return false;
  }
  for (const PdbDependency& dependency : operation.dependencies) {
    if (pdbAddPayloadDependency(session, dependency.payloadID.c_str(), dependency.type,
                                dependency.payloadIDb.c_str()) != kVorniOK) {
      return false;
    }
  }
  // Marked installed only after its rows are written, so the conflict check reads the Conflicts
  // rows just added; a refusal (16) ends registration with false.
  if (pdbSetInstallState(session, id, kPayloadInstalled) != kVorniOK) return false;
  // Replaced payloads are removed only once the new payload is installed.
  for (const std::string& replaced : toReplace) {
    if (pdbRemovePayload(session, replaced.c_str()) != kVorniOK) return false;
  }
  return true;
}

}  // namespace

bool collectUpgradingPayloads(VorniSession* session, const std::string& payloadID,
                              std::set<std::string>* upgrading) {
  char** found = nullptr;
  const int status = pdbGetPayloadDependencyReverse(session, payloadID.c_str(), kDependencyUpgrades, &found);
  return addListed(status, found, upgrading);
}

void collectNotUpgradedPayloads(VorniSession* session, const std::set<std::string>& payloadIDs,
                                std::set<std::string>* notUpgraded) {
  for (const std::string& id : payloadIDs) {
    std::string resolved;
    // Kept only when resolution succeeds and gives the ID back: an ID with one upgrade row that
    // points elsewhere, or with two or more rows, is left out.
    if (resolveUpgradedPayloadID(session, id, &resolved) && resolved == id) notUpgraded->insert(id);
  }
}

bool collectPayloadsToReplace(VorniSession* session, const std::string& payloadID,
                              const std::set<std::string>& upgrades, std::set<std::string>* toReplace) {
  std::string resolved;
  if (!resolveUpgradedPayloadID(session, payloadID, &resolved)) return false;
  // A payload that resolves to another ID replaces nothing: true with an empty set.
  if (resolved != payloadID) return true;
  std::set<std::string> upgrading;
  if (!collectUpgradingPayloads(session, payloadID, &upgrading)) return false;
  // A payload that another upgrades replaces nothing either.
  if (!upgrading.empty()) return true;
  collectNotUpgradedPayloads(session, upgrades, toReplace);
  return true;
}

bool registerPayload(VorniSession* session, const PdbOperation& operation) {
  try {
    PdbPayloadInfo info;
    const int status = pdbGetPayload(session, operation.payloadID.c_str(), &info);
    // A payload that already has a row is only marked installed again; its stored texts, data and
    // dependency rows are not rewritten from the operation.
    if (status == kVorniOK) return pdbSetInstallState(session, operation.payloadID.c_str(), kPayloadInstalled) == kVorniOK;
    // Any read failure other than a missing row ends with false instead of adding the payload.
    if (status != kVorniNotFound) return false;
    return addMissingPayload(session, operation);
  } catch (...) {
    return false;
  }
}
