// The installer databases of the console cleaner: a small SQLite wrapper and the one way the
// program opens a database file.
//
// Values reach SQL only as bound parameters. A transaction is opened before the first
// statement that writes; commit() ends it, close() (and the destructor) rolls back whatever
// was not committed. Failures throw DbError with SQLite's text.
//
// Not thread-safe; one connection per database file.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/sqlite/SqliteCheck.h"
#include "platform/sqlite/SqliteOpen.h"
#include "wincleaner/Pellow/core/RunLedger.h"

namespace pellow {

struct RunState;

class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& text, int result = SQLITE_ERROR) : std::runtime_error(text), result_(result) {}
  // SQLite's result for the failure (primary or extended).
  [[nodiscard]] int result() const { return result_; }

 private:
  int result_;
};

// The installer databases the cleaner opens itself, each checked for the tables its steps read.
// The application manager's package database has none that decide anything: a statement on a
// table that is not there finds none of the manager's rows.
enum class InstallerDatabase { Vorn, Pdb, Media, ManagerPackages };

// The run's ledger entry of a database the cleaner opens itself.
[[nodiscard]] FactSource factSourceOf(InstallerDatabase kind);

// A bound value: NULL, an integer or a text.
using DbValue = std::variant<std::monostate, int64_t, std::string>;
// A row's columns as text (NULL as "").
using DbRow = std::vector<std::string>;

class Db {
 public:
  class Statement {
   public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();
    // Binds parameter `index` (1-based). Throws DbError.
    Statement& bind(int index, const DbValue& value);
    // Steps once: true with a row, false when done. Throws DbError.
    [[nodiscard]] bool step();
    // Column `index` (0-based) of the current row as text ("" for NULL).
    [[nodiscard]] std::string column(int index) const;
    [[nodiscard]] int columnCount() const;

   private:
    friend class Db;
    Statement(Db& db, sqlite3_stmt* statement) : db_(&db), statement_(statement) {}
    Db* db_;
    sqlite3_stmt* statement_;
  };

  // Opens the existing file at a Windows path read-write as the database `kind`, never creating
  // it; a link at the file or on the way is refused. Throws DbError.
  [[nodiscard]] static std::unique_ptr<Db> openExisting(const std::string& windowsPath, InstallerDatabase kind);
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // Throws DbError, without asking SQLite, once the run's ledger holds this database unsettled
  // (a database opened by openDBAtPath): it is not used again in the run, and each attempt on a
  // held file would cost the busy time-out.
  Statement prepare(std::string_view sql);
  // The first row, or nullopt when there is none.
  [[nodiscard]] std::optional<DbRow> firstRow(std::string_view sql, const std::vector<DbValue>& values = {});
  [[nodiscard]] std::vector<DbRow> allRows(std::string_view sql, const std::vector<DbValue>& values = {});
  // Runs a statement to its end; returns the rows it changed.
  int execute(std::string_view sql, const std::vector<DbValue>& values = {});
  // Opens a transaction that holds the file exclusively until it is committed or rolled back:
  // no other process reads or writes it meanwhile. For a group of changes whose other effects
  // (files removed from the machine) must not start while another process uses the database.
  // Nothing to do inside an open transaction. Throws DbError ("database is locked" when another
  // process holds the file past the busy time-out).
  void beginExclusive();
  // Commits the open transaction, if any.
  void commit();
  // Drops the open transaction, if any (SQLite may have rolled it back already after a
  // failure); the next change begins a fresh one. Nothing to do on a closed database.
  void rollback();
  // Rolls back what was not committed and closes; later calls throw DbError.
  void close();

  [[nodiscard]] bool isOpen() const { return static_cast<bool>(database_); }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] InstallerDatabase kind() const { return kind_; }
  // The run's ledger entry of this database.
  [[nodiscard]] FactSource source() const { return factSourceOf(kind_); }
  // Rows changed through this connection since it was opened.
  [[nodiscard]] int64_t totalChanges() const;

 private:
  friend std::unique_ptr<Db> openDBAtPath(RunState& state, const std::string& path, InstallerDatabase kind);
  Db(std::string path, InstallerDatabase kind, machine::SqliteDatabase database);
  void beginIfWriting(sqlite3_stmt* statement);
  [[noreturn]] void fail(std::string_view what) const;
  // Throws DbError when the connection is closed (`what` names the attempt), or once the run's
  // ledger holds this database unsettled.
  void failUnlessUsable(std::string_view what) const;

  std::string path_;
  InstallerDatabase kind_;
  // The run's ledger, for a database opened by openDBAtPath.
  const RunLedger* ledger_ = nullptr;
  // The connection and the checked folder of the file.
  machine::SqliteDatabase database_;
  bool inTransaction_ = false;
};

// The folder of the installer databases: "Korvo\vorn" below the machine's shell folder for
// common program files (CSIDL_PROGRAM_FILES_COMMON), the one definition that the installers'
// data store and Brackle.exe read them by as well (vorniDatabaseFolder). "" when the machine
// names no such folder: every database path then fails as unusable.
[[nodiscard]] std::string databaseFolder();

// What is at the database path `path` (a Windows path) before anything opens it: Missing when
// nothing is there (nor at a folder on its way), Usable for a regular file (its content is not
// looked at), Unusable, with the cause, for anything else or a look-up that fails. Only Missing
// means "no database".
[[nodiscard]] machine::DatabaseUse databaseFileAt(const std::string& path, std::string* cause);

// Only a file that does not exist at `path` means "no database": logs the warning "DB does not
// exist at: <path>" and returns null. Otherwise opens that same path read-write (never
// creating it) and checks the connection it opened: SQLite reads the whole file, once per path
// in a run (state.checkedDatabases), and the tables of `kind` are there. A usable database is
// logged "Opened DB connection with path: <path>" and returned.
//
// Anything else (something other than a regular file at the path, an open that fails, a file
// SQLite cannot read, a lock held past the busy time-out, a missing table) is an error of the
// run: reportUnusableDatabase, and null. A database unsettled in the run (found unusable, or a
// record of it could not be removed) is not opened again: "The database <path> is not used
// again in this run", and null.
[[nodiscard]] std::unique_ptr<Db> openDBAtPath(RunState& state, const std::string& path, InstallerDatabase kind);

// Logs the error "The database <path> cannot be read: <cause>" and notes `source` in the run's
// ledger. For a database the run found unusable, or one whose query failed.
void reportUnusableDatabase(RunState& state, FactSource source, const std::string& path, const std::string& cause);
void reportUnusableDatabase(RunState& state, const Db& db, const std::string& cause);

}  // namespace pellow
