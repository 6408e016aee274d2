// Ending a session of the older generations' databases without its changes: a removal that
// failed part-way leaves nothing of itself in the database.
//
// Not thread-safe: the session and the ledger are the caller's.
#pragma once

#include "installdb/vorni/VorniSessionGuard.h"
#include "macapp/support/RunLedger.h"

namespace krvt {

// Closes the session `guard` holds, on `database`, without committing
// (vorniCloseReadOnlySession commits nothing), so SQLite rolls its transaction back as the
// connection closes and the file stays as it was. The guard holds no session afterwards. A
// close that fails is noted in `ledger`.
void discardSession(RunLedger& ledger, FactSource database, VorniSessionGuard& guard);

}  // namespace krvt
