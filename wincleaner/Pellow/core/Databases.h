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

#include "platform/sqlite/SqliteOpen.h"

namespace pellow {

struct RunState;

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
    bool step();
    // Column `index` (0-based) of the current row as text ("" for NULL).
    std::string column(int index) const;
    int columnCount() const;

   private:
    friend class Db;
    Statement(Db& db, sqlite3_stmt* statement) : db_(&db), statement_(statement) {}
    Db* db_;
    sqlite3_stmt* statement_;
  };

  // Opens the existing file at a Windows path read-write, never creating it; a link at the
  // file or on the way is refused. Throws DbError.
  static std::unique_ptr<Db> openExisting(const std::string& windowsPath);
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  Statement prepare(std::string_view sql);
  // The first row, or nullopt when there is none.
  std::optional<DbRow> firstRow(std::string_view sql, const std::vector<DbValue>& values = {});
  std::vector<DbRow> allRows(std::string_view sql, const std::vector<DbValue>& values = {});
  // Runs a statement to its end; returns the rows it changed.
  int execute(std::string_view sql, const std::vector<DbValue>& values = {});
  // Commits the open transaction, if any.
  void commit();
  // Drops the open transaction, if any (SQLite may have rolled it back already after a
  // failure); the next change begins a fresh one. Nothing to do on a closed database.
  void rollback();
  // Rolls back what was not committed and closes; later calls throw DbError.
  void close();

  bool isOpen() const { return static_cast<bool>(database_); }
  const std::string& path() const { return path_; }
  // Rows changed through this connection since it was opened.
  int64_t totalChanges() const;

 private:
  Db(std::string path, machine::SqliteDatabase database);
  void beginIfWriting(sqlite3_stmt* statement);
  [[noreturn]] void fail(std::string_view what) const;

  std::string path_;
  // The connection and the checked folder of the file.
  machine::SqliteDatabase database_;
  bool inTransaction_ = false;
};

// The folder of the installer databases: CommonProgramFiles + "\Korvo\vorn".
std::string databaseFolder();

// When the file at `path` exists: opens that same path read-write and logs "Opened DB
// connection with path: <path>". Otherwise
// logs the warning "DB does not exist at: <path>" and returns null. An open failure logs a
// warning and returns null. Never creates a file.
//
// A file that exists but that SQLite cannot read whole (not a database, damaged, cut short) is
// an error of the run: it logs the error "The database <path> cannot be read: <SQLite's
// text>", is noted in state.unreadableDatabases and gives null. Nothing is concluded from it:
// the steps that would decide by its rows, or delete it, leave it as it is.
std::unique_ptr<Db> openDBAtPath(RunState& state, const std::string& path);

// True when openDBAtPath found the database file at `path` (the same text) unreadable in
// this run.
bool foundUnreadable(const RunState& state, const std::string& path);

}  // namespace pellow
