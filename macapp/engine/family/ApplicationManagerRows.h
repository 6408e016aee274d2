// The application manager's own package rows in its database "nuv.db" ("[Utilities]/Korvo
// Application Manager/nuv.db"). The manager keeps rows of other packages there too; those
// stay.
//
// Main thread only (the folder lookup switches the effective user).
#pragma once

#include "macapp/support/RunLedger.h"

// Deletes the rows of the package "SVM" from the manager's upgrade, installation, applet and
// journal tables, in this order, in one transaction. A missing database, and a missing table,
// holds none of them (a missing database is left missing). True when none of the manager's
// rows is left. False when the database is unsettled in the ledger (not tried again), cannot
// be opened or read, or a deletion or the commit fails (another process holds it, a trigger
// refuses): the failure is noted in the ledger, and the transaction is rolled back, so the
// database stays as it was.
[[nodiscard]] bool removeApplicationManagerRows(krvt::RunLedger& ledger);
