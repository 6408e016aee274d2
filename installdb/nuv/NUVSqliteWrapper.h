// NUVSqliteWrapper: the only code that speaks SQL to ztnuv.db. One wrapper owns one SQLite
// connection: it opens the file read-only or read-write-create, gives a file without a schema
// the current layout, upgrades a version-1 file in place, and builds its statements from
// column-to-value maps.
//
// Every value reaches SQLite as a bound text parameter; table and column names come only from
// the fixed vocabulary of NUVSchema.h, and a builder refuses any other name. Operations report
// success as a bool; the SQLite result code of the most recent open, statement or close is
// read with getLastSqliteError.
//
// The path is a machine path (platform/image). A symbolic link at the database path, or in any
// folder above it, is refused, and the connection keeps to the folder that was checked, for
// the database file and its journal alike (NUVDatabaseFile.h): the process runs as root and
// the folder may be writable by users.
//
// Not thread-safe: one thread at a time (its session's caller). Other processes (the
// installers) may hold the file; a busy time-out of 1000 ms and five further runs of a busy
// statement (five further closes, 500 ms apart) are the only coordination.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installdb/nuv/ResultSet.h"
#include "platform/sqlite/SqliteOpen.h"

// Mode of initWithDBPath: 0 opens read-only; every other value opens read-write and creates a
// missing file.
enum NUVDBOpenMode { NUVDBOpenMode_ReadOnly = 0, NUVDBOpenMode_ReadWriteCreate = 1 };

// 2 sorts descending; every other value ascending.
enum NUVSqliteSortOrder { NUVSqliteSortOrder_Ascending = 1, NUVSqliteSortOrder_Descending = 2 };

// Column name to value text, ordered by byte comparison of the names; a statement built from a
// map lists its columns, and binds its values, in this order.
using NUVColumnMap = std::map<std::string, std::string>;

// The only comparison and joiner texts the builders accept (and every caller passes).
inline constexpr const char* kNUVComparisonEquals = " == ";
inline constexpr const char* kNUVJoinerAnd = " AND ";

// Called once per result row with (context, column count, cell texts (NULL for a NULL cell),
// column names); returns 0 to go on, anything else stops the statement (SQLITE_ABORT).
using NUVRowCallback = int (*)(void* context, int columnCount, char** cells, char** columnNames);

class NUVSqliteWrapper {
 public:
  NUVSqliteWrapper();
  // Calls closeDB; a connection that still cannot be closed is handed to SQLite to close once
  // its last statement ends.
  ~NUVSqliteWrapper();
  NUVSqliteWrapper(const NUVSqliteWrapper&) = delete;
  NUVSqliteWrapper& operator=(const NUVSqliteWrapper&) = delete;

  // Opens the database at the machine path and brings its schema to the current version
  // (creating it in a file that holds no table). True on success. On failure the last result
  // holds the cause: CANTOPEN for an absent path, a link at the path or a missing file in
  // read-only mode; READONLY when a read-only open meets a file that needs its schema written;
  // FORMAT when the file declares a compatibility version above the current schema version;
  // otherwise the code of the statement that failed. A connection object that SQLite handed
  // back for a failed open stays held until closeDB. A connection held from an earlier open is
  // closed first (false when that close fails).
  [[nodiscard]] bool initWithDBPath(const char* path, NUVDBOpenMode mode);
  // True when nothing is held, or the connection closed. A database file that this open
  // created is deleted again first, while the connection holds it exclusively (no other process
  // has it open), when none of its product tables holds a row and the same file is still at the
  // path (the outcome of the deletion does not change the result). False when the close keeps
  // failing; the connection then stays held.
  [[nodiscard]] bool closeDB();
  [[nodiscard]] bool isInitialized() const;
  [[nodiscard]] int getLastSqliteError() const;

  // Runs one fixed statement with `values` bound in order as text parameters; `callback` (may
  // be null) receives each result row. False without a connection (nothing runs), when the
  // statement fails, or when the number of values differs from the statement's parameters.
  [[nodiscard]] bool executeGeneralSQLQueryWithCallbackAndContext(const std::string& statement,
                                                                  const std::vector<std::string>& values,
                                                                  NUVRowCallback callback, void* context);

  // "INSERT OR REPLACE INTO <table>( <columns> ) VALUES ( ?, ... )". Refuses (false, nothing
  // runs) an absent table name or an empty map.
  [[nodiscard]] bool insertOrReplaceRecordWithMapIntoTable(const NUVColumnMap& values, const char* table);
  // "DELETE FROM <table> WHERE <column> == ? AND ...". Refuses an absent table name or an
  // empty map, so a delete never removes every row of a table.
  [[nodiscard]] bool deleteRecordWithMapFromDb(const NUVColumnMap& where, const char* table);
  // "SELECT * FROM <table>[ WHERE ...]". The caller pre-fills `values` with the wanted column
  // names; each cell of a column named there (NULL read as "") replaces its value, so with
  // several rows the last row's cells remain. Refuses an absent table name.
  [[nodiscard]] bool getMapValuesWithMapAndPredicatesFromTable(const NUVColumnMap& where,
                                                               const std::string& comparison,
                                                               const std::string& joiner, const char* table,
                                                               NUVColumnMap* values);
  // "SELECT <the set's column names> FROM <table>[ WHERE ...][ ORDER BY <column> ASC|DESC ]";
  // one record per row, NULL cells stored as "". `orderColumn` may be null.
  [[nodiscard]] bool getResultSetFromTableWithMapAndPredicatesOrderBy(const NUVColumnMap& where,
                                                                      const std::string& comparison,
                                                                      const std::string& joiner,
                                                                      const char* table, const char* orderColumn,
                                                                      NUVSqliteSortOrder sortOrder,
                                                                      ResultSet* resultSet);
  [[nodiscard]] bool getResultSetFromTableWithMapAndPredicates(const NUVColumnMap& where,
                                                               const std::string& comparison,
                                                               const std::string& joiner, const char* table,
                                                               ResultSet* resultSet);

  // Statement builders. Each writes its text and returns true, or returns false (text
  // untouched) for a name outside the vocabulary or a comparison or joiner other than " == "
  // and " AND ". Values never appear in the text: each stands as one "?" parameter.
  //
  // "" for an empty map, else " WHERE <column> == ? AND ..." in map order.
  [[nodiscard]] bool constructWhereSQLQueryFromMap(const NUVColumnMap& where, std::string* clause);
  [[nodiscard]] bool constructWhereSQLQueryFromMapAndPredicates(const NUVColumnMap& where,
                                                                const std::string& comparison,
                                                                const std::string& joiner, std::string* clause);
  // " * " for no names, else " <name>, <name> ".
  [[nodiscard]] bool constructSelectStringFromMap(const std::vector<std::string>& columnNames,
                                                  std::string* selectList);
  // "( <columns> ) VALUES ( ?, ... )".
  [[nodiscard]] bool constructInssertStringFromMap(const NUVColumnMap& values, std::string* text);
  // "<verb> INTO <table>( <columns> ) VALUES ( ?, ... )"; the only verb is "INSERT OR REPLACE".
  [[nodiscard]] bool constructInsertORReplaceRecordSQLQueryWithMapForTable(const NUVColumnMap& values,
                                                                           const char* table,
                                                                           const std::string& verb,
                                                                           std::string* statement);

  // Schema operations (see NUVSchema.h for the layouts).
  //
  // Creates the eight tables and the version rows in one transaction.
  [[nodiscard]] bool createCompleteNUVDataBase();
  // Brings an existing schema to the current version: nothing for the current version or a
  // newer one (the file is not written); a version-0 file first gets its nuv_meta table; then
  // the upgrade steps. Fails with FORMAT for a compatibility version above the current schema
  // version or a negative version.
  [[nodiscard]] bool updateNUVDbSchema();
  // Reads the stored versions; both 0 when nuv_meta does not exist (only "no such table"
  // counts as that), 0 for a missing row or a non-numeric value. False when a read fails.
  [[nodiscard]] bool getNUVDbSchemaVersion(int* version, int* compatibilityVersion);
  // Runs the steps from the stored version (1 for 0) to the current one, each in its own
  // transaction that also writes the new version, so a failed step leaves the old version
  // and the next open retries it.
  [[nodiscard]] bool upgradeSchemaToLatestVersion(int storedVersion);
  // Writes ("schema_version", "2") and then ("schema_compatibility_version", "1") into
  // nuv_meta; the result is that of the last statement run.
  [[nodiscard]] bool updateCurrentVersion();

 private:
  [[nodiscard]] int runStatementOnce(const std::string& statement, const std::vector<std::string>& values,
                                     NUVRowCallback callback, void* context, bool* deliveredRows);
  [[nodiscard]] bool lastFailureWasMissingTable() const;
  [[nodiscard]] bool holdsNoProductRows();
  // Ends a transaction; when the end fails, rolls it back and keeps the end's result.
  [[nodiscard]] bool endTransaction(const char* endStatement, const char* rollbackStatement);
  // Rolls back after a failed statement and keeps that statement's result. Always false.
  [[nodiscard]] bool rollBackFailedTransaction(const char* rollbackStatement);
  // The statements, then the version rows, in one transaction; stops at the first failure,
  // which is rolled back and whose result is kept.
  [[nodiscard]] bool runStatementsAndUpdateVersion(const std::vector<std::string>& statements,
                                                   const char* beginStatement, const char* endStatement,
                                                   const char* rollbackStatement);
  [[nodiscard]] bool buildSelect(const NUVColumnMap& where, const std::string& comparison,
                                 const std::string& joiner, const char* table, const std::string& selectUpToTable,
                                 std::string* statement);

  // The connection and the checked folder of the database file, which SQLite reaches
  // through the folder's descriptor.
  machine::SqliteDatabase database_;
  int lastResult_ = SQLITE_OK;
  bool createdByOpen_ = false;
  std::string databasePath_;
  // Device and inode of the file this open created, the only file the close may delete.
  std::optional<std::pair<dev_t, ino_t>> createdFile_;
  std::string lastErrorMessage_;
};
