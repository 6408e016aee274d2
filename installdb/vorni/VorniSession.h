// Sessions on the older installer generations' databases: "vorn.db" (collections of the
// oldest generation), "pdb.db" (payloads of the middle generations) and "Media_db.db" (what
// an installation medium holds), in the folder "vorn" of the maker's root folder
// (vorniDbPath()). Opening a session brings the database's schema up to the newest version.
//
// Every function returns a VorniStatus (VorniStatus.h) and lets no exception out.
// Ownership: the caller that opens a session closes it, also after a failure of its own
// work; texts and lists handed out through a session belong to its pool and stay valid
// until the session is closed. Changes made through a session form one transaction, which
// its close (or pdbSessionCommit) commits. A session is used by one thread at a time.
#pragma once

#include "installdb/vorni/VorniStatus.h"

class VorniDataStore;

// The record behind a session handle. C++ callers run their own SELECT statements through
// `store` (queryList, querySingle).
struct VorniSession {
  VorniDataStore* store;
  // 0 for a collection-database session, 4 for payload- and media-database sessions.
  int dbKind;
};

extern "C" {

// Open functions: store null in *out first; on success store the new session there and return
// 0; on failure leave *out null, keep nothing allocated and return the status: 10 for a null
// `out`, 1 when the root folder cannot be found or the folder path cannot be built, else the
// store's status (for example 11 when the folder must be created without root rights, 13
// for a database of a newer schema, 4 for a damaged file). Owner and modes of the folder and
// the file are then set as best effort: a failure leaves the session open and its status in
// session->store->accessStatus().
[[nodiscard]] int vornOpenSession(VorniSession** out);
[[nodiscard]] int pdbOpenSession(VorniSession** out);
// Also sets owner and modes of "Media_db.db" after the open.
[[nodiscard]] int mdbOpenSession(VorniSession** out);

// As above, but 8 when the root folder cannot be found or the database file is not a regular
// file (missing, a folder, a link): nothing is created.
[[nodiscard]] int vornOpenSessionNoCreate(VorniSession** out);
[[nodiscard]] int pdbOpenSessionNoCreate(VorniSession** out);
[[nodiscard]] int mdbOpenSessionNoCreate(VorniSession** out);

// Read-only sessions on an existing "pdb.db" or "Media_db.db", for programs that only read
// the order of a product: the file is opened as it stands (no folder or file created, no
// schema upgrade, no owner or access change). 8 when the root folder or the file is missing;
// otherwise as the open functions above. Closed with vorniCloseReadOnlySession only, which
// commits nothing and makes no backup of "vorn.db".
[[nodiscard]] int pdbOpenSessionReadOnly(VorniSession** out);
[[nodiscard]] int mdbOpenSessionReadOnly(VorniSession** out);
// 10 for null, else the status of closing the connection; the handle is invalid afterwards.
[[nodiscard]] int vorniCloseReadOnlySession(VorniSession* session);

// Commit, close and free the session (whatever the outcome: the handle is invalid afterwards).
// Returns 10 for null; the COMMIT's status when it failed (the session's changes are then
// lost); otherwise the status of closing the connection (0 for a session without store).
[[nodiscard]] int vornCloseSession(VorniSession* session);
[[nodiscard]] int mdbCloseSession(VorniSession* session);
// As above, committing with pdbSessionCommit (which also refreshes the backup of "vorn.db").
[[nodiscard]] int pdbCloseSession(VorniSession* session);

// Commits the payload session's transaction; after a successful commit copies "vorn.db" to
// its standing backup (vornBackup(), whose result is not reported). Returns 10 for null, the
// COMMIT's status when it fails (then no backup is made), else 0.
[[nodiscard]] int pdbSessionCommit(VorniSession* session);

// Copies "vorn.db" to root + "backup" + "vorn.db" as a consistent snapshot, replacing the
// previous copy only when the new one is complete. Returns 8 when the root folder or the
// source is missing, 4 when the copy fails, otherwise the status of creating the "backup"
// folder (0 when it existed or was created).
[[nodiscard]] int vornBackup();

}  // extern "C"
