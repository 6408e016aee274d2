// The payload database "pdb.db" of the middle installer generations (prefix `pdb`) and the
// media database "Media_db.db" (prefix `mdb`), read and changed through a session of
// VorniSession.h (pdbOpenSession / mdbOpenSession and their NoCreate forms).
//
// Every function returns a VorniStatus: 10 for a null session or a null required pointer
// (before the database is touched), 9 for a session without a store, 8 when a query finds
// nothing (and for a SELECT on a store that is not open). Texts and lists handed out belong
// to the session's pool and stay valid until the session is closed; callers never free them.
// A list is a null-terminated array of texts; after a failure it is an empty list (its first
// entry null), so it can always be walked. Changes run in the session's transaction and are
// written when the session commits; when a function fails half-way, the statements it already
// ran stay in that transaction.
//
// Install states written: 0 (not installed) and 2 (installed). List filters: 0 to 3 select that
// state, 4 every row, anything else is refused with 10. Dependency types (`dependencies`.`type`):
// 0 Conflicts, 1 Upgrades, 2 Requires, 3 Required, 4 Critical, 5 Recommended, 6 loadPatch,
// 7 loadLangPack; a row (A, B, t) records that A declares t towards B.
#pragma once

#include "installdb/vorni/VorniSession.h"

enum PayloadInstallState {
  kPayloadNotInstalled = 0,
  kPayloadInstalled = 2,
  kPayloadAnyInstallState = 4,  // a list filter only; never stored
};

enum DependencyType {
  kDependencyConflicts = 0,
  kDependencyUpgrades = 1,
  kDependencyRequires = 2,
  kDependencyRequired = 3,
  kDependencyCritical = 4,
  kDependencyRecommended = 5,
  kDependencyLoadPatch = 6,
  kDependencyLoadLangPack = 7,
};

// One `payloads` row. Texts belong to the session's pool; a NULL column is handed out as "".
struct PdbPayloadInfo {
  char* payloadID;
  char* productFamily;
  char* productName;
  char* version;
  char* signature;
  int installState;
  int installTime;  // seconds since 1970
};

extern "C" {

// Payload IDs with the filtered install state, oldest installation first.
[[nodiscard]] int pdbGetPayloads(VorniSession* session, int installState, char*** out);
// The IDs the payload declares `type` towards / that declare `type` towards the payload.
// A type outside 0 to 7, or 2 (Requires), is refused with 10.
[[nodiscard]] int pdbGetPayloadDependency(VorniSession* session, const char* payloadID, int type, char*** out);
[[nodiscard]] int pdbGetPayloadDependencyReverse(VorniSession* session, const char* payloadID, int type,
                                                 char*** out);
// Every upgrade row as one flat list: original, upgraded, original, upgraded, ...
[[nodiscard]] int pdbGetUpgradedPayloadsKeysAndValues(VorniSession* session, char*** out);
// The payload's row; *out is cleared first (null texts, zero numbers). 8 without a row, 12
// when the row does not have the seven columns.
[[nodiscard]] int pdbGetPayload(VorniSession* session, const char* payloadID, PdbPayloadInfo* out);
// The value of (payload, domain, key) in `payload_data`; 8 without a row.
[[nodiscard]] int pdbGetPayloadData(VorniSession* session, const char* payloadID, int domain, const char* key,
                                    char** out);
// The payload's install state; *out is 0 whenever no state was read (8: no row).
[[nodiscard]] int pdbGetInstallState(VorniSession* session, const char* payloadID, int* out);

// The value of (payload, domain, key) in the media database's `PayloadData`; 8 without a row.
[[nodiscard]] int mdbGetPayloadData(VorniSession* session, const char* payloadID, int domain, const char* key,
                                    char** out);
// The payload IDs of a suite product.
[[nodiscard]] int mdbGetProductPayloads(VorniSession* session, const char* productID, char*** out);
// The "DEVersion" of a suite product (domain 0 of `PayloadData`), "5" when it has none or the
// value is empty. Without `productID` the product is the first of the `Suites` table (the
// session is then required: 10 without one). With a product, *out receives the version (a
// pool text, or a constant "5") and the status is that of reading the value (0, or 8 when
// the product has no value; 0 without a session); without a product *out is left alone and
// the status says why (8 for an empty `Suites` table).
[[nodiscard]] int mdbGetDEVersion(VorniSession* session, const char** out, const char* productID);

// Registers a payload (INSERT OR REPLACE of its five texts), resets its state to 0 with the
// current time, and adds a Conflicts row for each ID of `conflicts` and an Upgrades row for
// each ID of `upgrades` (null-terminated lists, either may be null). The first failure is
// returned.
[[nodiscard]] int pdbAddPayload(VorniSession* session, const char* payloadID, const char* family,
                                const char* name, const char* version, const char* signature,
                                const char* const* conflicts, const char* const* upgrades);
// Records (payload, other, type), replacing an earlier type of the pair. 10 for a type above 7
// (only the upper bound is checked: a negative type is stored).
[[nodiscard]] int pdbAddPayloadDependency(VorniSession* session, const char* payloadID, int type,
                                          const char* otherPayloadID);
// Sets (payload, domain, key) to `value`; a null `value` deletes the row.
[[nodiscard]] int pdbSetPayloadData(VorniSession* session, const char* payloadID, int domain, const char* key,
                                    const char* value);
// State 0: marks the payload not installed. State 2: refuses with 16 when a payload that is
// present (has a row, whatever its state) conflicts with it in either direction; records the
// upgrade links to and from present payloads; marks it installed. Other states give 10.
[[nodiscard]] int pdbSetInstallState(VorniSession* session, const char* payloadID, int state);
// Deletes the payload and every payload that was upgraded to it (their dependency and data
// rows go with them; the `upgraded_payloads` rows stay).
[[nodiscard]] int pdbRemovePayload(VorniSession* session, const char* payloadID);
// Deletes the upgrade rows that lead to the payload; none is not an error.
[[nodiscard]] int pdbRemoveUpgradePayloads(VorniSession* session, const char* payloadID);
// Deletes the product's `user_actions` rows.
[[nodiscard]] int pdbRemoveUserAction(VorniSession* session, const char* productID);

}  // extern "C"
