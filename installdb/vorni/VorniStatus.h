// Status codes of the older installer generations' data store and of every `vorn`, `pdb` and
// `mdb` function. Each of those functions returns an `int` of this set; 0 is success.
#pragma once

enum VorniStatus {
  kVorniOK = 0,
  // The store is not open; also: the database path exists but is not a regular file, the
  // root folder could not be found, a schema step's statement failed, a database is missing
  // (uninstall order only).
  kVorniNotOpen = 1,
  kVorniNoMemory = 3,
  // Input/output error, corrupt file, disk full, not a database; a folder that could not be
  // created; a backup copy that failed.
  kVorniIOError = 4,
  kVorniSchemaVersionMissing = 5,
  // Constraint violation, including every RAISE(ABORT) of the schemas' triggers.
  kVorniConstraint = 6,
  // A query gave no row, a database file is missing for a NoCreate open, the backup source is
  // missing, a SELECT on a store that is not open.
  kVorniNotFound = 8,
  kVorniNoStore = 9,
  // A null pointer, a state, filter or type out of range, a path longer than allowed.
  kVorniBadArgument = 10,
  // SQLite's permission, read-only, cannot-open and authorisation results; folder creation
  // without root rights; a database path that leads through a symbolic link.
  kVorniAccessDenied = 11,
  kVorniSQLiteError = 12,
  // The database's compatibility version is newer than the newest version this store knows.
  kVorniTooNew = 13,
  kVorniBusy = 14,
  kVorniConflict = 16,
};

// Folds an SQLite result code (primary or extended) into a VorniStatus.
[[nodiscard]] int vorniSQLiteErrorMap(int sqliteResult);
