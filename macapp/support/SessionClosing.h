// Opening and ending a session of the older generations' databases as the run's ledger wants
// it: only a database that the run can use is opened, a removal that failed part-way leaves
// nothing of itself in the database, and a payload session's close does not copy a vorn.db
// that the run found unsettled (its lock would cost the busy time-out again, and what it holds
// is unknown).
//
// Not thread-safe: the session and the ledger are the caller's.
#pragma once

#include "installdb/vorni/VorniSessionGuard.h"
#include "macapp/support/RunLedger.h"

namespace krvt {

// Opens `database` into `guard` with `open` when `ledger` judges it usable, and returns whether
// it is open. A database that is not there is no installation of its generation, and one that
// is there and cannot be used tells none (its error is logged once for the run): neither is
// opened. A usable one whose open fails is noted in `ledger` as a failed open.
[[nodiscard]] bool openUsableSession(RunLedger& ledger, FactSource database, VorniSessionGuard& guard,
                                     VorniSessionGuard::OpenFunction open);

// Closes the session `guard` holds, on `database`, without committing
// (vorniCloseReadOnlySession commits nothing), so SQLite rolls its transaction back as the
// connection closes and the file stays as it was. The guard holds no session afterwards. A
// close that fails is noted in `ledger`.
void discardSession(RunLedger& ledger, FactSource database, VorniSessionGuard& guard);

// The close of a pdb.db session (opened with pdbOpenSessionNoCreate) for a guard made now:
// pdbCloseSession, which commits and then refreshes the standing backup of vorn.db, while
// vorn.db is settled in `ledger`; otherwise a close that commits and makes no such copy.
[[nodiscard]] VorniSessionGuard::CloseFunction payloadSessionClose(const RunLedger& ledger);

}  // namespace krvt
