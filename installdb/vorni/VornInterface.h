// The collection database "vorn.db" of the oldest installer generation, read and changed
// through a session of vornOpenSession / vornOpenSessionNoCreate (VorniSession.h). A
// collection is what one installation session left behind (a `zelp_collection` row) and the
// payloads it holds, each with its own install state; a payload may be held by several
// collections, and counts as installed somewhere while any of them holds it with state 2.
//
// Statuses, ownership, lists and the transaction are as for the payload database
// (PdbInterface.h): 10 for null pointers and out-of-range filters, types and states before
// the database is touched, 9 for a session without a store, 8 when a query finds nothing,
// 6 when a trigger of the schema refuses a change, 16 for an installed conflicting payload.
// Constraint types: 0 conflicts, 1 upgrades (the readers accept 0 to 2).
#pragma once

#include "installdb/vorni/VorniSession.h"

enum VornConstraintType {
  kVornConstraintConflicts = 0,
  kVornConstraintUpgrades = 1,
};

// Texts belong to the session's pool; a NULL column is handed out as "" (0 for a time).
struct VornCollectionInfo {
  char* collectionID;
  char* collectionPayloadID;
  int tsInstalled;  // seconds since 1970
  int tsModified;
};

struct VornPayloadInfo {
  char* payloadID;
  char* productFamily;
  char* productName;
  char* version;
  char* signature;
};

extern "C" {

// Collection IDs, oldest installation first.
[[nodiscard]] int vornGetCollections(VorniSession* session, char*** out);
// Payload IDs held with the filtered state by any collection.
[[nodiscard]] int vornGetPayloads(VorniSession* session, int installState, char*** out);
// The collections that hold the payload with the filtered state.
[[nodiscard]] int vornGetPayloadCollections(VorniSession* session, int installState, const char* payloadID,
                                            char*** out);
// The collections that hold the payload or a payload upgraded to it (a collection that holds
// both is listed twice).
[[nodiscard]] int vornGetPayloadCollectionsAcrossUpgrades(VorniSession* session, int installState,
                                                          const char* payloadID, char*** out);
// The payloads of a collection with the filtered state.
[[nodiscard]] int vornGetCollectionPayloads(VorniSession* session, int installState, const char* collectionID,
                                            char*** out);
// The IDs the payload declares the constraint `type` (0 to 2) towards.
[[nodiscard]] int vornGetPayloadConstraint(VorniSession* session, const char* payloadID, int type, char*** out);
// The IDs that declare the constraint `type` (0 to 2) towards the payload.
[[nodiscard]] int vornGetPayloadConstraintReverse(VorniSession* session, const char* payloadID, int type,
                                                  char*** out);
// Every upgrade row as one flat list: original, upgraded, original, upgraded, ...
[[nodiscard]] int vornGetUpgradedPayloadsKeysAndValues(VorniSession* session, char*** out);
// The collection's / payload's row; *out is cleared first. 8 without a row.
[[nodiscard]] int vornGetCollection(VorniSession* session, const char* collectionID, VornCollectionInfo* out);
[[nodiscard]] int vornGetPayload(VorniSession* session, const char* payloadID, VornPayloadInfo* out);
// The value of (collection or payload, domain, key); 8 without a row.
[[nodiscard]] int vornGetCollectionData(VorniSession* session, const char* collectionID, int domain,
                                        const char* key, char** out);
[[nodiscard]] int vornGetPayloadData(VorniSession* session, const char* payloadID, int domain, const char* key,
                                     char** out);

// Adds a collection; for an existing ID changes only its main payload and modification time.
[[nodiscard]] int vornAddCollection(VorniSession* session, const char* collectionID,
                                    const char* collectionPayloadID);
// Deletes the payloads that only this collection holds (and that no payload was upgraded
// to), then the collection. Refused with 6 while a payload of it is marked installed.
[[nodiscard]] int vornRemoveCollection(VorniSession* session, const char* collectionID);
// Registers a payload in a collection (state 0; an existing membership keeps its state) with
// its conflict and upgrade constraints (null-terminated lists, either may be null).
[[nodiscard]] int vornAddPayload(VorniSession* session, const char* collectionID, const char* payloadID,
                                 const char* family, const char* name, const char* version,
                                 const char* signature, const char* const* conflicts,
                                 const char* const* upgrades);
// Deletes the payload and every payload that was upgraded to it; refused with 6 while one of
// them is marked installed in a collection. Deleting a payload that has no row succeeds.
[[nodiscard]] int vornRemovePayload(VorniSession* session, const char* payloadID);
// State 0: writes the membership with state 0 (creating it when missing). State 2: refuses
// with 16 when a payload installed somewhere conflicts with it in either direction, records
// the upgrade links, then writes the membership with state 2. Other states give 10.
[[nodiscard]] int vornSetInstallState(VorniSession* session, const char* collectionID, const char* payloadID,
                                      int state);

}  // extern "C"
