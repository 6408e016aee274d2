// One open installer database of the older generations ("vorn.db", "pdb.db" or
// "Media_db.db") with its schema upgrade, statement formatting and result pool.
//
// Statements are printf-style formats run through SQLite's printf: "%q" inside single quotes
// for texts (every quote doubled), "%d" for int and "%ld" for long values. Formats must be
// string literals and values only `const char*`, `int` or `long`; both are checked when the
// call is compiled, so no caller's text can change what a statement does.
//
// Changes form one transaction per store: the first statement that begins with "INSERT ",
// "UPDATE " or "DELETE " (case-sensitive, the blank included) opens it, and
// commit() ends it. A store destroyed without commit() discards it. In the collection
// database that transaction also holds look-up indexes of the session's own, which commit()
// drops before the COMMIT, so the file's schema stays the maker's.
//
// Ownership: texts and lists that queryList() and querySingle() hand out live in the store's
// pool until the store is destroyed; callers never free them. Not thread-safe: a store is
// used by one thread at a time (other threads open their own sessions).
#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include "installdb/vorni/VorniFlavour.h"
#include "installdb/vorni/VorniPool.h"
#include "installdb/vorni/VorniSchemas.h"
#include "installdb/vorni/VorniStatus.h"
#include "platform/sqlite/SqliteOpen.h"

enum VorniSchemaType {
  kVorniCollectionSchema = 0,  // "vorn.db"
  kVorniPayloadSchema = 1,     // "pdb.db"
  kVorniMediaSchema = 2,       // "Media_db.db"
};

// The values a statement format may take: texts for "%q", int for "%d", long for "%ld".
template <typename T>
concept VorniSqlValue =
    std::same_as<T, const char*> || std::same_as<T, char*> || std::same_as<T, int> || std::same_as<T, long>;

class VorniDataStore {
 public:
  // Stores the arguments and opens the database (dbOpen()), keeping the result as status();
  // when that is 0 and `skipAccess` is false, sets owner and modes of the folder and the file
  // (applyAccess()). `folder` and `fileName` form a machine path. `schemas` is the
  // database's version list; `flavour` selects the default and newest versions of each
  // `schemaType`. A `readOnly` store never creates, upgrades or writes: it opens an existing
  // file as it stands (8 when there is none) and is meant to be closed without a commit.
  // Callers check status() right after construction.
  VorniDataStore(std::string folder, std::string fileName, VorniSchemaList schemas,
                 bool worldWritable, bool skipAccess, int schemaType, bool checkSchema,
                 VorniFlavour flavour = VorniFlavour::MacOS, bool readOnly = false);
  VorniDataStore(const VorniDataStore&) = delete;
  VorniDataStore& operator=(const VorniDataStore&) = delete;
  // Closes the connection without committing, then frees the pool.
  ~VorniDataStore();

  // 0 while open; the result of opening after construction; 1 after dbClose().
  [[nodiscard]] int status() const { return status_; }

  // Sets owner and modes of the folder and the database file (vorniSetDbAccess) and returns
  // the status, which accessStatus() keeps. A failure leaves the store open: access is best
  // effort.
  [[nodiscard]] int applyAccess(bool worldWritable);
  // The status of the last applyAccess(); 0 when none was applied.
  [[nodiscard]] int accessStatus() const { return accessStatus_; }

  // Opens the file (creating it and its folder when missing), sets SQLite's busy time-out
  // to 2000 ms and brings the schema up to the newest version. Returns the status; on
  // failure the store is not open. A database whose first upgrade step cannot be written
  // (read-only, busy) stays open at its stored version; one that is damaged or no database
  // at all does not open (4).
  [[nodiscard]] int dbOpen();
  // Closes the connection. 0 when the store was not open; otherwise the mapped result.
  [[nodiscard]] int dbClose();
  // Commits the open transaction, if any. Returns the COMMIT's status when it fails (the
  // transaction then stays open and is discarded at close), else 0; 0 on a store not open.
  [[nodiscard]] int commit();

  // Runs one statement that returns no rows; stepped rows are skipped. Returns the mapped
  // result of the statement (a trigger's RAISE(ABORT) or a key clash gives 6, busy 14).
  template <std::size_t N, VorniSqlValue... Values>
  [[nodiscard]] int queryNR(const char (&format)[N], Values... values) {
    sqlite3_stmt* statement = nullptr;
    const int prepared = prepareFormatted(&statement, format, values...);
    return runNoRows(prepared, statement);
  }

  // Runs a query and hands out every cell of every row, row by row in column order, as one
  // null-terminated list of pool texts; a NULL cell is handed out as "", so the list keeps
  // one entry per cell. *out first becomes a shared empty list, which it stays on failure.
  // Returns 0, 8 when no row came back, 10 for a null `out`, 3 when the pool is exhausted,
  // or the statement's mapped result.
  template <std::size_t N, VorniSqlValue... Values>
  [[nodiscard]] int queryList(char*** out, const char (&format)[N], Values... values) {
    if (out == nullptr) return kVorniBadArgument;
    *out = emptyList();
    sqlite3_stmt* statement = nullptr;
    const int prepared = prepareFormatted(&statement, format, values...);
    return runList(prepared, statement, out);
  }

  // Runs a query and hands out the first cell of the first row as a pool text ("" for a
  // NULL cell). *out becomes "" first and null once the statement is prepared. Returns 0, 8
  // (no row, *out null), 10 for a null `out`, or the statement's mapped result.
  template <std::size_t N, VorniSqlValue... Values>
  [[nodiscard]] int querySingle(char** out, const char (&format)[N], Values... values) {
    if (out == nullptr) return kVorniBadArgument;
    *out = emptyText();
    sqlite3_stmt* statement = nullptr;
    const int prepared = prepareFormatted(&statement, format, values...);
    return runSingle(prepared, statement, out);
  }

  // As queryList(), but the cells are copied into `cells` (owned by the caller) instead of
  // the pool, and *columns receives the statement's column count: the library's own reads
  // use it, so that work done per payload does not keep memory until the session closes.
  template <std::size_t N, VorniSqlValue... Values>
  [[nodiscard]] int queryTexts(std::vector<std::string>* cells, int* columns, const char (&format)[N],
                               Values... values) {
    if (cells == nullptr || columns == nullptr) return kVorniBadArgument;
    cells->clear();
    *columns = 0;
    sqlite3_stmt* statement = nullptr;
    const int prepared = prepareFormatted(&statement, format, values...);
    return runTexts(prepared, statement, cells, columns);
  }

  // Runs `work` (returning a status) inside a savepoint of the store's transaction, which is
  // opened first when none is: when `work` fails, everything it changed is rolled back, while
  // the changes made before it stay in the transaction. Returns the status of `work`, or that
  // of opening the savepoint, or that of releasing it after `work` succeeded.
  template <typename Work>
  [[nodiscard]] int inSavepoint(Work work) {
    const int begun = beginSavepoint();
    if (begun != kVorniOK) return begun;
    int status = kVorniSQLiteError;
    try {
      status = work();
    } catch (...) {
      // The exception is what the caller learns; the savepoint is undone as far as it can be.
      (void)endSavepoint(false);
      throw;
    }
    const int ended = endSavepoint(status == kVorniOK);
    // Work that succeeded counts only once its savepoint is released into the transaction.
    return status != kVorniOK ? status : ended;
  }

  // Applies version `version` of the schema list inside one transaction. Returns 1 without a
  // connection or when a statement fails (the transaction is rolled back), 10 for a version
  // below 1, 5 when the list lacks a version up to `version`, else the COMMIT's status (a
  // failed COMMIT rolls the step back as well).
  [[nodiscard]] int loadSchema(int version);

  // The pool of this store, for readers that copy their results themselves.
  [[nodiscard]] VorniPool& pool() { return pool_; }

  // The shared empty list that list readers hand out before they can fail.
  [[nodiscard]] static char** emptyList();

 private:
  [[nodiscard]] static char* emptyText();
  // Formats and prepares one statement (the only place that takes a value list). Returns 0
  // with the statement in *out (null for a text without one), or the status.
  [[nodiscard]] int prepareFormatted(sqlite3_stmt** out, const char* format, ...);
  [[nodiscard]] int prepare(sqlite3_stmt** out, const char* format, va_list values);
  // Run a statement that prepareFormatted() returned `prepared` for: a failed preparation's
  // status is returned as it is. The statement is finalized in every case.
  [[nodiscard]] int runNoRows(int prepared, sqlite3_stmt* statement);
  [[nodiscard]] int runList(int prepared, sqlite3_stmt* statement, char*** out);
  [[nodiscard]] int runSingle(int prepared, sqlite3_stmt* statement, char** out);
  [[nodiscard]] int runTexts(int prepared, sqlite3_stmt* statement, std::vector<std::string>* cells, int* columns);
  [[nodiscard]] int execute(const char* statement);
  // Opens the store's transaction with the session's look-up indexes (see
  // createSessionIndexes()). Returns the status of the BEGIN, or of opening the transaction
  // again after a failed index creation ended it.
  [[nodiscard]] int beginTransaction();
  // The maker's collection database has no index on the payload columns of its membership
  // and upgrade tables, which its delete trigger and the holder and original look-ups search
  // by, so each payload removed scans both tables. An index created inside the session's transaction, and
  // dropped before that commits, never reaches the file: a commit, a rollback or a crash all
  // leave the maker's schema as it was. Failing to create it only costs time. Returns 0, or
  // the status of a BEGIN that fails after a failure ended the transaction.
  [[nodiscard]] int createSessionIndexes();
  // Drops what createSessionIndexes() made, before the transaction commits.
  [[nodiscard]] int dropSessionIndexes();
  [[nodiscard]] int beginSavepoint();
  // Rolls the savepoint back unless `keep`, then releases it: the first failing status, or 0.
  [[nodiscard]] int endSavepoint(bool keep);
  [[nodiscard]] int upgradeSchema();
  // Closes the connection and forgets the session's indexes; returns SQLite's result of the
  // close. A connection that does not close (a statement still open) is handed to
  // sqlite3_close_v2, which closes it once its statements are finalized.
  [[nodiscard]] int closeConnection();

  int status_ = kVorniNotOpen;
  // The connection and the checked folder that SQLite's host path names.
  machine::SqliteDatabase database_;
  // Suppresses the implicit transaction while set; no operation of the store sets it.
  bool suppressTransaction_ = false;
  VorniPool pool_;
  std::string folder_;
  std::string fileName_;
  VorniSchemaList schemas_;
  bool checkSchema_;
  int schemaType_;
  VorniFlavour flavour_;
  bool readOnly_;
  // The statements that drop the indexes of createSessionIndexes() that the open transaction
  // holds.
  std::vector<const char*> sessionIndexes_;
  // The status of the statement that made the last loadSchema() fail.
  int failedSchemaStatementStatus_ = 0;
  int accessStatus_ = 0;
};
