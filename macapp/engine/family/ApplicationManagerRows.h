// The application manager's own package rows in its database "nuv.db" ("[Utilities]/Korvo
// Application Manager/nuv.db"). The manager keeps rows of other packages there too; those
// stay.
//
// Main thread only (the folder lookup switches the effective user).
#pragma once

// Deletes the rows of the package "SVM" from the manager's upgrade, installation, applet and
// journal tables, in this order, each statement's result ignored, and commits them. A
// missing database is left missing; one that SQLite cannot read is reported and left as it
// is. Always 0.
int removeApplicationManagerRows();
