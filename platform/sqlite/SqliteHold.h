// Holding a database file for its deletion. The cleaners delete an installer database only
// while no other process has it open: a process that reads it (a shared lock) or writes it
// would go on with a file the run took away, and what it then writes is lost. So a database
// file is deleted only while the run holds it exclusively, and it stays when that hold cannot
// be had.
//
// Thread safety: as SqliteOpen.h.
#pragma once

#include <string>
#include <string_view>

#include "platform/image/MachineFs.h"
#include "platform/sqlite/SqliteCheck.h"
#include "platform/sqlite/SqliteOpen.h"

namespace machine {

// Opens the database at `machinePath` read-write (resolved with `rules`, never through a link
// at the file itself, never created), reads its schema and takes an exclusive lock on it,
// waiting up to `busyTimeoutMilliseconds` for other processes to let it go. Missing when
// nothing is at the path. Usable with the holding connection in *out: while it stays open no
// other process reads or writes the file, whatever its journal mode, and the caller deletes the
// file then, and closes the connection afterwards (which gives the lock up and writes nothing,
// neither into the file nor into its write-ahead log). Unusable with *out empty and the cause
// in *cause: "database is locked" when another process is in a transaction on it (for a
// database with a write-ahead log, when another process has it open at all), or the cause of
// openUsableDatabase (not a regular file, no database).
[[nodiscard]] DatabaseUse holdDatabaseExclusively(std::string_view machinePath, const Resolve& rules,
                                                  SqliteDatabase* out, std::string* cause,
                                                  int busyTimeoutMilliseconds = kSqliteBusyTimeoutMilliseconds);

// The same hold, taken on `connection`: a read-write connection the caller opened itself and
// whose statements are all finished. Waits up to the connection's busy time-out. SQLITE_OK
// while held, until the connection closes (which writes nothing); otherwise SQLite's result
// (SQLITE_BUSY, "database is locked", when another process has the file open as above).
[[nodiscard]] int holdExclusively(sqlite3* connection);

}  // namespace machine
