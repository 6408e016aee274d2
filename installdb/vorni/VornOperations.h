// Collection operations on the collection database "vorn.db": removing a payload from a
// collection, removing a whole collection, or (never requested by the cleaner) registering a
// payload or adding a collection. All changes go through VornInterface.h and so land in the
// session's transaction.
//
// These are C++ functions for the cleaner's engine; processVornOperation and registerVornPayload let no
// exception out (a failure inside ends them with false). A session is used by one thread at a
// time.
#pragma once

#include <map>
#include <set>
#include <string>

#include "installdb/vorni/PdbOperations.h"
#include "installdb/vorni/VorniSession.h"

struct VornOperation {
  // A payload in a collection.
  VornOperation(std::string collectionID, std::string payloadID, int action);
  // The collection itself.
  VornOperation(std::string collectionID, int action);

  std::string collectionID;
  std::string payloadID;  // empty for an operation on the whole collection
  int action;             // PayloadOperationAction: 2 remove, 0 and 1 register or add
  bool wholeCollection;
  // The payload's description for a registration.
  std::string productFamily;
  std::string productName;
  std::string version;
  std::string signature;
  std::set<std::string> upgrades;
  std::set<std::string> conflicts;
  std::string collectionPayloadID;  // the collection's main payload when a collection is added
};

struct VornOperationResult {
  // The status of the last database change attempted; 0 when none failed.
  int status = 0;
  std::set<std::string> blockingPayloads;  // for a refused registration
  std::set<std::string> otherPayloads;     // never filled
  // For a refused whole-collection removal: the installed payloads that hold it, resolved
  // through their upgrades.
  std::set<std::string> holdingPayloads;
  // The ID under which the payload is listed in the collection.
  std::string foundPayloadID;
};

// Carries out the operation and fills *result (reset first). A caller counts it done when it
// returns true and result->status is 0.
// - Removal of a payload: the payload is looked up in the collection under its own ID or the
//   ID of a payload upgraded to it (false when it is listed under neither); that membership
//   goes to state 0; when no other collection holds the payload installed, it is deleted
//   (and the payload it resolves to, when different).
// - Removal of a whole collection: deletes it with the payloads only it holds. When the
//   database refuses (a payload is still marked installed), status keeps the refusal (6),
//   holdingPayloads lists the installed payloads and the result is true; false when they
//   cannot be listed.
// - An empty collection ID is refused with status 10 and false.
[[nodiscard]] bool processVornOperation(VorniSession* session, const VornOperation& operation,
                                        VornOperationResult* result);

// resolveUpgradedPayloadID (PdbOperations.h) over the upgrade table of "vorn.db", which holds
// one row per original: false only for an empty ID.
[[nodiscard]] bool resolveUpgradedVornPayloadID(VorniSession* session, const std::string& payloadID,
                                                std::string* resolvedID);

// The collections that hold the payload, or a payload upgraded to it, with state 2. False for
// an empty ID or a session that cannot be read, and when a read fails (the set is then
// incomplete and decides nothing).
[[nodiscard]] bool collectPayloadCollectionsAcrossUpgrades(VorniSession* session, const std::string& payloadID,
                                                           std::set<std::string>* collections);

// The ID under which the operation's collection lists `payloadID`: its own, or that of a
// payload upgraded to it (one step), whichever comes first in the collection's list. True when
// found; also true, with an empty *foundID, for an empty collection or payload ID. False when
// the upgrade table or the collection cannot be read.
[[nodiscard]] bool findPayloadInCollection(VorniSession* session, const VornOperation& operation,
                                           const std::string& payloadID, std::string* foundID);

// Every upgrade row as a map from original to upgraded ID; false when the rows cannot be read
// (no rows gives an empty map and true).
[[nodiscard]] bool loadVornUpgradeMap(VorniSession* session, std::map<std::string, std::string>* upgrades);

// Registration (actions 0 and 1; the cleaner never requests them).
// The payloads with an upgrade constraint towards the payload; false when the read fails.
[[nodiscard]] bool collectUpgradingVornPayloads(VorniSession* session, const std::string& payloadID,
                                                std::set<std::string>* upgrading);
// For the payloads that the operation's payload upgrades: the collections whose main payload
// they are and that hold them installed, each with all its payloads.
[[nodiscard]] bool collectReplacedCollections(VorniSession* session, const VornOperation& operation,
                                              std::map<std::string, std::set<std::string>>* replaced);
// For a payload that resolves to itself and that nothing upgrades: sets every payload of each
// replaced collection to state 0, removes the collection and collects those payloads.
[[nodiscard]] bool retireReplacedCollections(VorniSession* session, const VornOperation& operation,
                                             std::set<std::string>* retiredPayloads);
// Adds a missing payload to the collection with its constraints, marks it installed and
// retires the collections it replaces; a known payload is only marked installed.
[[nodiscard]] bool registerVornPayload(VorniSession* session, const VornOperation& operation);
