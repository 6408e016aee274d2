#include "installdb/vorni/VorniStatus.h"

#include <sqlite3.h>

int vorniSQLiteErrorMap(int sqliteResult) {
  // Extended codes carry the primary code in their low byte (a trigger's RAISE(ABORT) is
  // reported as 1811, SQLITE_CONSTRAINT_TRIGGER).
  switch (sqliteResult & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kVorniOK;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return kVorniAccessDenied;
    case SQLITE_BUSY:
      return kVorniBusy;
    case SQLITE_NOMEM:
      return kVorniNoMemory;
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_NOTADB:
      return kVorniIOError;
    case SQLITE_NOTFOUND:
    case SQLITE_EMPTY:
      return kVorniNotFound;
    case SQLITE_CONSTRAINT:
      return kVorniConstraint;
    default:
      return kVorniSQLiteError;
  }
}
