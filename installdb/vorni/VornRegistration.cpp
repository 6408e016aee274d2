/*
 * Records a payload as installed in a collection and, when the payload is new, retires the
 * collections that it replaces. registerVornPayload adds the payload with its conflict and upgrade
 * lists and marks it installed. It then calls retireReplacedCollections, which stops early when
 * the payload is itself outdated. Otherwise collectReplacedCollections gathers each installed
 * collection headed by a payload that the new one upgrades, with all of its members. Each helper
 * returns false at the first failed call and does not undo earlier writes.
 */
#include <vector>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/TextList.h"
#include "installdb/vorni/VornInterface.h"
#include "installdb/vorni/VornOperations.h"

bool collectUpgradingVornPayloads(VorniSession* session, const std::string& payloadID,
                                  std::set<std::string>* upgrading) {
  char** found = nullptr;
  const int status = vornGetPayloadConstraintReverse(session, payloadID.c_str(), kVornConstraintUpgrades, &found);
  return addListed(status, found, upgrading);
}

bool collectReplacedCollections(VorniSession* session, const VornOperation& operation,
                                std::map<std::string, std::set<std::string>>* replaced) {
  for (const std::string& upgraded : operation.upgrades) {
    char** holders = nullptr;
    const int status = vornGetPayloadCollections(session, kPayloadInstalled, upgraded.c_str(), &holders);
    // A payload that sits in no installed collection has nothing to replace; any other failed
    // lookup aborts the whole walk.
    if (status == kVorniNotFound) continue;
    if (status != kVorniOK) return false;
    for (char** holder = holders; *holder != nullptr; ++holder) {
      VornCollectionInfo collection;
      // Only a collection headed by the upgraded payload is replaced; one that merely lists it as
      // a member, or that cannot be read, is skipped.
      if (vornGetCollection(session, *holder, &collection) != kVorniOK ||
          upgraded != collection.collectionPayloadID) {
        continue;
      }
      char** payloads = nullptr;
      const int listed = vornGetCollectionPayloads(session, kPayloadAnyInstallState, *holder, &payloads);
      if (!addListed(listed, payloads, &(*replaced)[*holder])) return false;
    }
  }
  return true;
}

bool retireReplacedCollections(VorniSession* session, const VornOperation& operation,
                               std::set<std::string>* retiredPayloads) {
  std::string resolved;
  if (!resolveUpgradedVornPayloadID(session, operation.payloadID, &resolved)) return false;
  std::set<std::string> upgrading;
  if (!collectUpgradingVornPayloads(session, operation.payloadID, &upgrading)) return false;
  // A payload that resolves to another ID, or that some payload upgrades, is itself outdated, so
  // it replaces nothing and the call succeeds.
  if (resolved != operation.payloadID || !upgrading.empty()) return true;
  std::map<std::string, std::set<std::string>> replaced;
  if (!collectReplacedCollections(session, operation, &replaced)) return false;
  for (const auto& [collection, payloads] : replaced) {
    for (const std::string& payload : payloads) {
      // Members go to not-installed before the collection is removed, because its delete trigger
      // deletes the membership rows and the schema aborts that delete for any row whose
      // installState is nonzero.
      if (vornSetInstallState(session, collection.c_str(), payload.c_str(), kPayloadNotInstalled) != kVorniOK) {
        return false;
      }
    }
    if (vornRemoveCollection(session, collection.c_str()) != kVorniOK) return false;
    retiredPayloads->insert(payloads.begin(), payloads.end());
  }
  return true;
}

bool registerVornPayload(VorniSession* session, const VornOperation& operation) {
  try {
    const char* collection = operation.collectionID.c_str();
    const char* id = operation.payloadID.c_str();
    VornPayloadInfo known;
    const int status = vornGetPayload(session, id, &known);
    // A payload already known is only marked installed here: its constraints are not rewritten and
    // no collection is retired.
    if (status == kVorniOK) return vornSetInstallState(session, collection, id, kPayloadInstalled) == kVorniOK;
    if (status != kVorniNotFound) return false;
    const std::vector<const char*> conflicts = nullTerminatedList(operation.conflicts);
    const std::vector<const char*> upgrades = nullTerminatedList(operation.upgrades);
    if (vornAddPayload(session, collection, id, operation.productFamily.c_str(), operation.productName.c_str(),
                       operation.version.c_str(), operation.signature.c_str(), conflicts.data(),
                       upgrades.data()) != kVorniOK ||
        vornSetInstallState(session, collection, id, kPayloadInstalled) != kVorniOK) {
      return false;
    }
    std::set<std::string> retired;
    return retireReplacedCollections(session, operation, &retired);
  } catch (...) {
    return false;
  }
}
