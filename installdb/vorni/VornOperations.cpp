/*
 * Carries out the cleaner's collection operations on "vorn.db" through the C calls of
 * VornInterface.h. processVornOperation resets the result and checks the session and collection
 * ID, then takes one of two paths. A whole-collection operation removes or adds the collection. A
 * payload operation first resolves the payload through its upgrades and gathers the collections
 * holding it installed, then either takes it out of the collection or registers it. The lookup
 * helpers report a failed read as false rather than as an empty answer, because their results
 * decide which rows are deleted.
 */
#include "installdb/vorni/VornOperations.h"

#include <vector>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/TextList.h"
#include "installdb/vorni/UpgradePairs.h"
#include "installdb/vorni/VornInterface.h"
#include "installdb/vorni/VorniDataStore.h"

VornOperation::VornOperation(std::string collectionID, std::string payloadID, int action)
    : collectionID(std::move(collectionID)), payloadID(std::move(payloadID)), action(action),
      wholeCollection(false) {}

// payloadID stays empty here, so the payload-only fields are unused for this form.
VornOperation::VornOperation(std::string collectionID, int action)
    : collectionID(std::move(collectionID)), action(action), wholeCollection(true) {}

bool resolveUpgradedVornPayloadID(VorniSession* session, const std::string& payloadID,
                                  std::string* resolvedID) {
  return resolveUpgradedPayloadID(session, payloadID, resolvedID);
}

bool collectPayloadCollectionsAcrossUpgrades(VorniSession* session, const std::string& payloadID,
                                             std::set<std::string>* collections) {
  // The set is cleared up front, so a false return never leaves stale holders from an earlier
  // call.
  collections->clear();
  if (payloadID.empty()) return false;
  // A read that fails is no "held by no collection": the holders decide whether the payload
  // row goes, and a holder missed would lose another collection's membership with it.
  const auto addHolders = [&](const std::string& id) {
    char** holders = nullptr;
    const int status = vornGetPayloadCollections(session, kPayloadInstalled, id.c_str(), &holders);
    return addListed(status, holders, collections);
  };
  if (!addHolders(payloadID)) return false;
  // Without a store the upgrade table cannot be read, so the direct holders gathered so far are
  // the whole answer.
  if (session == nullptr || session->store == nullptr) return true;
  std::vector<std::string> originals;
  const int read = readOriginalsUpgradedTo(*session->store, payloadID, &originals);
  // Not found means nothing was upgraded to the payload, which is not a failure.
  if (read == kVorniNotFound) return true;
  if (read != kVorniOK) return false;
  for (const std::string& original : originals) {
    // A collection that holds both the payload and one of its originals lands in the set once,
    // unlike vornGetPayloadCollectionsAcrossUpgrades, which lists it twice.
    if (!addHolders(original)) return false;
  }
  return true;
}

bool loadVornUpgradeMap(VorniSession* session, std::map<std::string, std::string>* upgrades) {
  upgrades->clear();
  if (session == nullptr || session->store == nullptr) return false;
  std::vector<std::string> cells;
  int columns = 0;
  const int status = session->store->queryTexts(
      &cells, &columns, "SELECT payloadIDOriginal,payloadIDUpgraded FROM upgraded_payloads");
  if (status == kVorniNotFound) return true;
  if (status != kVorniOK) return false;
  // The cells come row by row, two per row, so for six cells the pairs are (0,1), (2,3) and (4,5).
  // The bound cell + 1 < size drops an unpaired trailing cell. emplace keeps the first value for a
  // repeated original.
  for (std::size_t cell = 0; cell + 1 < cells.size(); cell += 2) upgrades->emplace(cells[cell], cells[cell + 1]);
  return true;
}

bool findPayloadInCollection(VorniSession* session, const VornOperation& operation,
                             const std::string& payloadID, std::string* foundID) {
  foundID->clear();
  if (session == nullptr || session->store == nullptr) return false;
  // Of the upgrade map only the originals that lead to the payload matter; this runs once per
  // payload removed, so they are read alone rather than the whole table.
  std::vector<std::string> originalList;
  const int read = readOriginalsUpgradedTo(*session->store, payloadID, &originalList);
  // The originals are read before the empty-ID check, so a failed read gives false even when the
  // IDs are empty.
  if (read != kVorniOK && read != kVorniNotFound) return false;
  if (operation.collectionID.empty() || payloadID.empty()) return true;
  const std::set<std::string> originals(originalList.begin(), originalList.end());
  std::vector<std::string> members;
  int columns = 0;
  // Any answer but OK, including not found for a collection with no members, gives false.
  if (session->store->queryTexts(&members, &columns,
                                 "SELECT payloadID FROM zelp_collection_payload WHERE collectionID = '%q'",
                                 operation.collectionID.c_str()) != kVorniOK) {
    return false;
  }
  for (const std::string& member : members) {
    // The first member matching either the payload or an original wins. For example, with members
    // A then B and A upgraded to B, a lookup of B finds A.
    if (member == payloadID || originals.count(member) != 0) {
      *foundID = member;
      break;
    }
  }
  return !foundID->empty();
}

namespace {

[[nodiscard]] bool removeWholeCollection(VorniSession* session, const VornOperation& operation,
                           VornOperationResult* result) {
  result->status = vornRemoveCollection(session, operation.collectionID.c_str());
  if (result->status == kVorniOK) return true;
  // The refusal stays the result's status: listing what holds the collection does not make
  // the collection removed.
  char** installed = nullptr;
  // This read also fails with not found when no installed payload is left, and false is returned
  // then.
  if (vornGetCollectionPayloads(session, kPayloadInstalled, operation.collectionID.c_str(), &installed) != kVorniOK) {
    return false;
  }
  for (char** entry = installed; *entry != nullptr; ++entry) {
    std::string resolved;
    // Installed payloads are recorded under the ID they resolve to, so an original and its upgrade
    // appear as one entry.
    if (!resolveUpgradedVornPayloadID(session, *entry, &resolved)) return false;
    result->holdingPayloads.insert(resolved);
  }
  return true;
}

[[nodiscard]] bool removePayloadFromCollection(VorniSession* session, const VornOperation& operation,
                                 const std::string& resolved, const std::set<std::string>& holders,
                                 VornOperationResult* result) {
  if (!findPayloadInCollection(session, operation, operation.payloadID, &result->foundPayloadID)) return false;
  const std::string& found = result->foundPayloadID;
  // A payload absent from the collection never gets here, because findPayloadInCollection returns
  // false for an empty found ID.
  result->status = vornSetInstallState(session, operation.collectionID.c_str(), found.c_str(), kPayloadNotInstalled);
  // holders was gathered before the membership went to 0. With no holder, nothing is deleted. With
  // more than one, the payload stays for the others.
  if (result->status == kVorniOK && holders.size() == 1) {
    result->status = vornRemovePayload(session, found.c_str());
    // The collection listed an original. Once it is deleted, the payload it resolves to is deleted
    // as well. Each call overwrites status, so the last refusal is the one reported, and true is
    // returned either way.
    if (result->status == kVorniOK && resolved != found) {
      result->status = vornRemovePayload(session, resolved.c_str());
    }
  }
  return true;
}

// The installed payloads that the operation lists as conflicts or that declare a conflict
// constraint towards its payload.
void collectBlockingConflicts(VorniSession* session, const VornOperation& operation,
                              std::set<std::string>* blocking) {
  char** installed = nullptr;
  // With no installed payload, or a failed read, no blocker is named.
  if (vornGetPayloads(session, kPayloadInstalled, &installed) != kVorniOK) return;
  char** declaring = nullptr;
  // The registration has failed already; a failed read leaves the empty list, and the
  // blockers named are then those of the operation's own conflicts.
  (void)vornGetPayloadConstraintReverse(session, operation.payloadID.c_str(), kVornConstraintConflicts, &declaring);
  addBlockingConflicts(installed, operation.conflicts, declaring, blocking);
}

[[nodiscard]] bool registerInCollection(VorniSession* session, const VornOperation& operation,
                          const std::set<std::string>& holders, VornOperationResult* result) {
  // The collection already holds the payload, or a payload upgraded to it, installed, so
  // registering it again changes nothing.
  if (holders.count(operation.collectionID) != 0) {
    result->status = kVorniOK;
    return true;
  }
  VornCollectionInfo collection;
  // A missing collection skips this check. Only the collection's main payload is refused while
  // another payload declares an upgrade towards it. That refusal returns false with status still
  // 0.
  if (vornGetCollection(session, operation.collectionID.c_str(), &collection) == kVorniOK &&
      operation.payloadID == collection.collectionPayloadID) {
    if (!collectUpgradingVornPayloads(session, operation.payloadID, &result->blockingPayloads)) return false;
    if (!result->blockingPayloads.empty()) return false;
  }
  if (registerVornPayload(session, operation)) return true;
  collectBlockingConflicts(session, operation, &result->blockingPayloads);
  return false;
}

// Accepts the three actions from kOperationRegister to kOperationRemove.
[[nodiscard]] bool validAction(int action) { return action >= kOperationRegister && action <= kOperationRemove; }

}  // namespace

bool processVornOperation(VorniSession* session, const VornOperation& operation,
                          VornOperationResult* result) {
  if (result == nullptr) return false;
  *result = VornOperationResult{};
  if (session == nullptr || operation.collectionID.empty()) {
    result->status = kVorniBadArgument;
    return false;
  }
  // Allocations in strings and sets can throw. The catch turns any exception into false, leaving
  // status as the last step set it.
  try {
    if (operation.wholeCollection) {
      // An action out of range returns false with status 0.
      if (!validAction(operation.action)) return false;
      if (operation.action == kOperationRemove) return removeWholeCollection(session, operation, result);
      // Any action but removal adds the collection. True is returned whatever status holds.
      result->status = vornAddCollection(session, operation.collectionID.c_str(),
                                         operation.collectionPayloadID.c_str());
      return true;
    }
    std::string resolved;
    // Header: false only for an empty payload ID. So a payload operation with no payload ID stops
    // here.
    if (!resolveUpgradedVornPayloadID(session, operation.payloadID, &resolved)) return false;
    std::set<std::string> holders;
    if (!collectPayloadCollectionsAcrossUpgrades(session, resolved, &holders)) return false;
    // The action is checked only after the reads, which change nothing in the database.
    if (!validAction(operation.action)) return false;
    if (operation.action == kOperationRemove) {
      return removePayloadFromCollection(session, operation, resolved, holders, result);
    }
    return registerInCollection(session, operation, holders, result);
  } catch (...) {
    return false;
  }
}
