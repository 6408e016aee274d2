// The application's report of a database session whose close failed (for the payload and
// collection databases: its commit, so the session's changes are lost), for
// VorniSessionGuard and for the sessions of ztnuv.db.
//
// Thread safety: a log report is safe (it writes one log line); a ledger report is used on
// the ledger's thread.
#pragma once

#include <string_view>

#include "installdb/vorni/VorniSessionGuard.h"
#include "macapp/support/RunLedger.h"

namespace krvt {

// A report that logs "ERROR: Failed to close <database>; its changes may be lost (status <n>)",
// for a reader outside a run.
[[nodiscard]] VorniSessionGuard::FailedCloseReport logFailedClose(std::string_view database);

// A report that notes the failed close in `ledger` ("ERROR: The database <path> cannot be
// changed: the close of a session failed (status <n>)"): the database is unsettled for the rest
// of the run. `ledger` must outlive the report.
[[nodiscard]] VorniSessionGuard::FailedCloseReport noteFailedClose(RunLedger& ledger, FactSource database);

// Closes a session of ztnuv.db (nuvDbCloseSession) and hands a close that fails to `report`:
// logFailedClose for a session that only read, noteFailedClose for one that may have written.
// Returns whether it closed.
[[nodiscard]] bool closeNewestSession(const char* handle, const VorniSessionGuard::FailedCloseReport& report);

}  // namespace krvt
