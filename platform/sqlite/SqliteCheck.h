// Whether SQLite can read a database file at all: the one test that tells a database that
// exists but is not a database, or is damaged or cut short, from one that is merely locked,
// refused or missing. The cleaners report such a file with SQLite's text and conclude nothing
// from it.
//
// Thread safety: as SqliteOpen.h.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "platform/image/MachineFs.h"

namespace machine {

// Runs SQLite's quick check over the whole main database of `connection`, which reads every
// page. SQLITE_OK when SQLite finds the file sound. Otherwise SQLite's result (SQLITE_CORRUPT
// when the check itself reports damage), and, when `error` is given, SQLite's text for it in
// *error.
int checkSqliteDatabase(sqlite3* connection, std::string* error = nullptr);

// Opens the database at `machinePath` read-only (resolved with `rules`, never through a link
// at the file itself, never created) and checks it as above. The result and *error are the
// open's when the open fails (SQLITE_CANTOPEN for a missing file), otherwise the check's.
int checkSqliteFile(std::string_view machinePath, const Resolve& rules, std::string* error = nullptr);

// True for the results that say the file's content cannot be read as a database: not a
// database, damaged, or an input/output error on it. A lock, a refusal or a missing file is
// none of them.
bool isUnreadableDatabaseResult(int result);

}  // namespace machine
