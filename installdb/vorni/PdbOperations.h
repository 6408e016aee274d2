// Payload operations on the payload database "pdb.db": removing a payload (the only action
// the cleaner asks for) or registering one. An operation resolves the payload through the
// upgrade table first, refuses to remove a payload on which others still depend, and
// otherwise marks it not installed and deletes it with the payloads upgraded to it. All
// changes go through PdbInterface.h and so land in the session's transaction.
//
// These are C++ functions for the cleaner's engine; processPdbOperation and registerPayload let no
// exception out (a failure inside ends them with false). A session is used by one thread at a
// time.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "installdb/vorni/VorniSession.h"

// Actions of an operation: 0 and 1 register the payload, 2 removes it; others are refused.
enum PayloadOperationAction {
  kOperationRegister = 0,
  kOperationRegisterAgain = 1,
  kOperationRemove = 2,
};

// A dependency row to write when a payload is registered (DependencyType of PdbInterface.h).
struct PdbDependency {
  std::string payloadID;
  std::string payloadIDb;
  int type = 0;
};

struct PdbOperation {
  PdbOperation(std::string productID, std::string payloadID, int action);

  std::string productID;  // the product on whose behalf the operation runs
  std::string payloadID;
  int action;
  // The payload's description for a registration, empty otherwise.
  std::string productFamily;
  std::string productName;
  std::string version;
  std::string signature;
  std::set<std::string> upgrades;   // the payloads this payload upgrades
  std::set<std::string> conflicts;  // the payloads it conflicts with
  std::vector<PdbDependency> dependencies;
  std::map<std::string, std::string> payloadData;  // rows of domain 0
};

struct PdbOperationResult {
  // The status of the last database change attempted; 0 when none failed.
  int status = 0;
  // For a refused registration, the payloads that block it.
  std::set<std::string> blockingPayloads;
  std::set<std::string> otherPayloads;    // not filled by payload operations
  std::set<std::string> holdingPayloads;  // not filled by payload operations
  // For a removal, the payload ID after upgrade resolution.
  std::string resolvedPayloadID;
};

// Resolves `payloadID` one step through the upgrade table: *resolvedID becomes the upgraded
// ID of its one upgrade row, or stays `payloadID` when it has none or the table cannot be
// read. False for an empty ID or two or more upgrade rows (*resolvedID then holds the last).
// The chain is not followed beyond that one step.
[[nodiscard]] bool resolveUpgradedPayloadID(VorniSession* session, const std::string& payloadID,
                                            std::string* resolvedID);

// Appends the payloads that declare a Critical, Required or Recommended dependency on the
// payload (in that order). True when at least one was found; failed reads add nothing.
[[nodiscard]] bool collectDependentPayloads(VorniSession* session, const std::string& payloadID,
                                            std::vector<std::string>* dependants);

// Carries out the operation and fills *result (reset first). A caller counts it done when it
// returns true and result->status is 0. A removal of a payload that others depend on returns
// true with status 0 and changes nothing: a caller that must know looks for dependants
// itself (collectDependentPayloads). False when the operation could not be carried out as
// asked (no session or result, an unresolvable payload, an unknown action, a blocked
// registration).
[[nodiscard]] bool processPdbOperation(VorniSession* session, const PdbOperation& operation,
                                       PdbOperationResult* result);

// Registration (actions 0 and 1; the cleaner never requests them).
// The payloads with an Upgrades row towards the payload; false when the read fails.
[[nodiscard]] bool collectUpgradingPayloads(VorniSession* session, const std::string& payloadID,
                                            std::set<std::string>* upgrading);
// Of `payloadIDs`, those whose upgrade resolution succeeds and gives the ID itself.
void collectNotUpgradedPayloads(VorniSession* session, const std::set<std::string>& payloadIDs,
                                std::set<std::string>* notUpgraded);
// For a payload that resolves to itself and that no payload upgrades, the payloads of
// `upgrades` that it replaces (collectNotUpgradedPayloads); empty otherwise. False when the
// resolution or the read of its upgraders fails.
[[nodiscard]] bool collectPayloadsToReplace(VorniSession* session, const std::string& payloadID,
                                            const std::set<std::string>& upgrades, std::set<std::string>* toReplace);
// Marks a known payload installed; adds a missing one with its rows, marks it installed and
// removes the payloads it replaces. False at the first failure.
[[nodiscard]] bool registerPayload(VorniSession* session, const PdbOperation& operation);
