/*
 * Wraps SQLite connections to the installer databases: openDBAtPath and openExisting turn a
 * Windows path into a machine path, open it read-write with links refused, and return a Db that
 * owns the connection. Every statement comes from prepare(), which first refuses a closed
 * connection or a database the run's ledger holds unsettled, then opens a transaction just before
 * the first statement that writes. firstRow, allRows and execute build on prepare() and bind
 * values by position. Failures throw DbError with SQLite's message and extended code; the report
 * helpers log an error and mark the source unsettled, so later opens in the run return null.
 */
#include "wincleaner/Pellow/core/Databases.h"

#include <span>
#include <string_view>

#include "installdb/vorni/VorniFiles.h"
#include "installdb/vorni/VorniTablesRead.h"
#include "platform/image/MachineImage.h"
#include "platform/sqlite/SqliteCheck.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {
namespace {

// These are the tables checked on the first open of a path; the manager's package database gets an
// empty list, so it needs no table.
std::span<const std::string_view> tablesOf(InstallerDatabase kind) {
  switch (kind) {
    case InstallerDatabase::Vorn: return kVornTablesRead;
    case InstallerDatabase::Pdb: return kPdbTablesRead;
    case InstallerDatabase::Media: return kMdbTablesRead;
    case InstallerDatabase::ManagerPackages: return {};
  }
  return {};
}

}  // namespace

FactSource factSourceOf(InstallerDatabase kind) {
  switch (kind) {
    case InstallerDatabase::Vorn: return FactSource::VornDb;
    case InstallerDatabase::Pdb: return FactSource::PdbDb;
    case InstallerDatabase::Media: return FactSource::MediaDb;
    case InstallerDatabase::ManagerPackages: return FactSource::ManagerDb;
  }
  // Reached only with a value outside the enumerators, which is then treated as the manager's
  // database.
  return FactSource::ManagerDb;
}

// The moved-from statement's pointer is set to null, so only the new object finalizes it.
Db::Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Db::Statement::~Statement() {
  if (statement_) sqlite3_finalize(statement_);
}

Db::Statement& Db::Statement::bind(int index, const DbValue& value) {
  int result = SQLITE_OK;
  if (const auto* number = std::get_if<int64_t>(&value)) {
    result = sqlite3_bind_int64(statement_, index, *number);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so `value` need not outlive the call. The
    // explicit size keeps embedded NUL bytes and needs no terminator.
    result = sqlite3_bind_text(statement_, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  } else {
    result = sqlite3_bind_null(statement_, index);
  }
  // fail() throws, so a bind that fails ends the chain of bind() calls.
  if (result != SQLITE_OK) db_->fail("cannot bind parameter " + std::to_string(index));
  return *this;
}

bool Db::Statement::step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // Any other result, such as a busy or constraint failure, throws through the [[noreturn]] fail()
  // with SQLite's extended code.
  db_->fail("statement failed");
}

std::string Db::Statement::column(int index) const {
  const unsigned char* text = sqlite3_column_text(statement_, index);
  if (!text) return {};
  // The length is read after sqlite3_column_text, so it is the byte count of that text, and
  // embedded NUL bytes are copied too.
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement_, index)));
}

int Db::Statement::columnCount() const { return sqlite3_column_count(statement_); }

Db::Db(std::string path, InstallerDatabase kind, machine::SqliteDatabase database)
    : path_(std::move(path)), kind_(kind), database_(std::move(database)) {}

std::unique_ptr<Db> Db::openExisting(const std::string& windowsPath, InstallerDatabase kind) {
  std::string machinePath;
  if (const int status = winplat::toMachinePath(winplat::utf8ToWide(windowsPath), &machinePath); status != 0) {
    throw DbError("cannot open " + windowsPath + ": Windows error " + std::to_string(status));
  }
  // The databases' folder belongs to administrators: a link anywhere on the way is not ours.
  // Never created: a missing file stays missing rather than appearing empty.
  machine::SqliteDatabase database;
  std::string error;
  if (machine::openSqliteDatabase(machinePath, machine::noFollow(), {machine::SqliteAccess::ReadWrite}, &database,
                                  &error) != SQLITE_OK) {
    throw DbError("cannot open " + windowsPath + ": " + error);
  }
  return std::unique_ptr<Db>(new Db(windowsPath, kind, std::move(database)));
}

Db::~Db() {
  try {
    close();
  } catch (const DbError&) {
    // Closing cannot fail in a way a destructor could act on.
  }
}

void Db::fail(std::string_view what) const {
  std::string text(what);
  // A closed connection has no handle to ask, so the error carries SQLITE_MISUSE.
  if (!database_) throw DbError(text + ": database is closed", SQLITE_MISUSE);
  throw DbError(text + ": " + sqlite3_errmsg(database_.get()), sqlite3_extended_errcode(database_.get()));
}

void Db::beginIfWriting(sqlite3_stmt* statement) {
  // A read-only statement begins nothing, and neither does one prepared while a transaction is
  // already open (autocommit off). Successive writes therefore share one transaction until
  // commit().
  if (sqlite3_stmt_readonly(statement) || !sqlite3_get_autocommit(database_.get())) return;
  if (sqlite3_exec(database_.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot begin a transaction");
  inTransaction_ = true;
}

void Db::failUnlessUsable(std::string_view what) const {
  if (!database_) fail(what);
  // Only openDBAtPath sets ledger_, so a connection from openExisting skips this check. The
  // SQLITE_ABORT error is thrown without touching the file.
  if (ledger_ != nullptr && !ledger_->isSettled(source())) {
    throw DbError(path_ + " is not used again in this run: " + std::string(ledger_->cause(source())), SQLITE_ABORT);
  }
}

Db::Statement Db::prepare(std::string_view sql) {
  failUnlessUsable("cannot prepare");
  sqlite3_stmt* statement = nullptr;
  // The view's size is passed, so `sql` need not end in NUL. Only its first statement is compiled.
  if (sqlite3_prepare_v2(database_.get(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    fail("cannot prepare \"" + std::string(sql) + "\"");
  }
  // The Statement is built before beginIfWriting, so if BEGIN fails and throws, its destructor
  // still finalizes the prepared statement.
  Statement prepared(*this, statement);
  // SQL holding only whitespace or comments prepares to a null statement, and no transaction
  // begins.
  if (statement) beginIfWriting(statement);
  return prepared;
}

namespace {
void bindAll(Db::Statement& statement, const std::vector<DbValue>& values) {
  // Values bind by position: values[0] goes to ?1, values[1] to ?2.
  for (size_t index = 0; index < values.size(); ++index) statement.bind(static_cast<int>(index + 1), values[index]);
}

DbRow rowOf(const Db::Statement& statement) {
  DbRow row;
  const int columns = statement.columnCount();
  row.reserve(static_cast<size_t>(columns));
  for (int column = 0; column < columns; ++column) row.push_back(statement.column(column));
  return row;
}
}  // namespace

std::optional<DbRow> Db::firstRow(std::string_view sql, const std::vector<DbValue>& values) {
  Statement statement = prepare(sql);
  bindAll(statement, values);
  // Only one row is stepped; the statement is finalized on return without reading the rest.
  if (!statement.step()) return std::nullopt;
  return rowOf(statement);
}

std::vector<DbRow> Db::allRows(std::string_view sql, const std::vector<DbValue>& values) {
  Statement statement = prepare(sql);
  bindAll(statement, values);
  std::vector<DbRow> rows;
  while (statement.step()) rows.push_back(rowOf(statement));
  return rows;
}

int Db::execute(std::string_view sql, const std::vector<DbValue>& values) {
  Statement statement = prepare(sql);
  bindAll(statement, values);
  while (statement.step()) {
  }
  // sqlite3_changes counts the rows changed by the most recent INSERT, UPDATE or DELETE on this
  // connection.
  return sqlite3_changes(database_.get());
}

void Db::beginExclusive() {
  // The same refusal as a statement's: a database the run holds unsettled is not written.
  failUnlessUsable("cannot hold " + path_);
  if (!sqlite3_get_autocommit(database_.get())) return;
  if (sqlite3_exec(database_.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail("cannot hold " + path_);
  }
  inTransaction_ = true;
}

void Db::commit() {
  if (!database_) fail("cannot commit");
  // Checking autocommit first means a commit after SQLite has already rolled back, or with nothing
  // begun, only clears inTransaction_.
  if (!sqlite3_get_autocommit(database_.get())) {
    if (sqlite3_exec(database_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot commit");
  }
  inTransaction_ = false;
}

void Db::rollback() {
  if (!database_) return;
  // The result of ROLLBACK is not checked, so rollback() never throws, which close() and the
  // destructor rely on.
  if (!sqlite3_get_autocommit(database_.get())) sqlite3_exec(database_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  inTransaction_ = false;
}

void Db::close() {
  if (!database_) return;
  // The rollback runs while the handle is still open; reset() then closes the connection.
  rollback();
  database_.reset();
  inTransaction_ = false;
}

// A closed connection reports 0.
int64_t Db::totalChanges() const { return database_ ? sqlite3_total_changes64(database_.get()) : 0; }

void reportUnusableDatabase(RunState& state, FactSource source, const std::string& path, const std::string& cause) {
  state.log.write(fillIn("The database %s cannot be read: %s", {path, cause}), Kind::Error);
  noteUnsettled(state, source, cause);
}

void reportUnusableDatabase(RunState& state, const Db& db, const std::string& cause) {
  reportUnusableDatabase(state, db.source(), db.path(), cause);
}

machine::DatabaseUse databaseFileAt(const std::string& path, std::string* cause) {
  std::string machinePath;
  if (const int status = winplat::toMachinePath(winplat::utf8ToWide(path), &machinePath); status != 0) {
    *cause = "Windows error " + std::to_string(status);
    // A path that cannot be converted is Unusable, never Missing, so it is not taken as "no
    // database".
    return machine::DatabaseUse::Unusable;
  }
  // The databases' folder belongs to administrators: a link anywhere on the way is not ours.
  return machine::databaseFileAt(machinePath, machine::noFollow(), cause);
}

std::string databaseFolder() {
  std::string folder;
  // When vorniDatabaseFolder reports failure, the folder is "", and every path built on it fails
  // as unusable.
  return vorniDatabaseFolder(folder) ? folder : std::string();
}

std::unique_ptr<Db> openDBAtPath(RunState& state, const std::string& path, InstallerDatabase kind) {
  // Reported once: what the run could not use, or could not remove records from, stays unused,
  // whichever flow asks again.
  const FactSource source = factSourceOf(kind);
  // This check comes before any file access, so a database found unusable earlier is not touched
  // again. It is logged as a plain entry, not a second error.
  if (isUnsettled(state, source)) {
    state.log.write(fillIn("The database %s is not used again in this run", {path}));
    return nullptr;
  }
  std::string machinePath;
  if (const int status = winplat::toMachinePath(winplat::utf8ToWide(path), &machinePath); status != 0) {
    reportUnusableDatabase(state, source, path, "Windows error " + std::to_string(status));
    return nullptr;
  }
  // The databases' folder belongs to administrators: a link anywhere on the way is not ours.
  // Never created: a missing file stays missing rather than appearing empty.
  machine::SqliteDatabase database;
  std::string cause;
  // The full read of the file is asked for only when the path string is not yet in
  // state.checkedDatabases.
  const machine::DatabaseChecks checks{!state.checkedDatabases.contains(path), tablesOf(kind)};
  switch (machine::openUsableDatabase(machinePath, machine::noFollow(), {machine::SqliteAccess::ReadWrite}, checks,
                                      &database, &cause)) {
    case machine::DatabaseUse::Missing:
      state.log.write(fillIn("DB does not exist at: %s", {path}), Kind::Warning);
      return nullptr;
    case machine::DatabaseUse::Unusable:
      reportUnusableDatabase(state, source, path, cause);
      return nullptr;
    case machine::DatabaseUse::Usable:
      break;
  }
  // The path is recorded only after a usable open, so a missing file is checked fully again on a
  // later attempt.
  state.checkedDatabases.insert(path);
  state.log.write(fillIn("Opened DB connection with path: %s", {path}));
  std::unique_ptr<Db> db(new Db(path, kind, std::move(database)));
  // Setting the ledger here links prepare() and beginExclusive() to the run's unsettled sources.
  db->ledger_ = &state.ledger;
  return db;
}

}  // namespace pellow
