#include "wincleaner/Pellow/core/Databases.h"

#include <sys/stat.h>

#include "platform/image/MachineImage.h"
#include "platform/win/Environment.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/PathChecks.h"
#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {
namespace {

constexpr int kBusyTimeoutMs = 2000;

}  // namespace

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
    result = sqlite3_bind_text(statement_, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  } else {
    result = sqlite3_bind_null(statement_, index);
  }
  if (result != SQLITE_OK) db_->fail("cannot bind parameter " + std::to_string(index));
  return *this;
}

bool Db::Statement::step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  db_->fail("statement failed");
}

std::string Db::Statement::column(int index) const {
  const unsigned char* text = sqlite3_column_text(statement_, index);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement_, index)));
}

int Db::Statement::columnCount() const { return sqlite3_column_count(statement_); }

Db::Db(std::string path, sqlite3* connection, machine::ResolvedPath location)
    : path_(std::move(path)), connection_(connection), location_(std::move(location)) {}

std::unique_ptr<Db> Db::openExisting(const std::string& windowsPath) {
  std::string machinePath;
  if (const int status = winplat::toMachinePath(winplat::utf8ToWide(windowsPath), &machinePath); status != 0) {
    throw DbError("cannot open " + windowsPath + ": Windows error " + std::to_string(status));
  }
  // The databases' folder belongs to administrators: a link anywhere on the way is not ours.
  std::optional<machine::ResolvedPath> location = machine::resolve(machinePath, machine::noFollow(), false);
  if (!location) throw DbError("cannot open " + windowsPath + ": " + machine::lastError());
  sqlite3* connection = nullptr;
  // Without SQLITE_OPEN_CREATE: a missing file stays missing rather than appearing empty.
  const int result = sqlite3_open_v2(location->hostPath().c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr);
  if (result != SQLITE_OK) {
    std::string error = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(result);
    sqlite3_close_v2(connection);
    throw DbError("cannot open " + windowsPath + ": " + error);
  }
  sqlite3_busy_timeout(connection, kBusyTimeoutMs);
  return std::unique_ptr<Db>(new Db(windowsPath, connection, std::move(*location)));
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
  text += connection_ ? std::string(": ") + sqlite3_errmsg(connection_) : std::string(": database is closed");
  throw DbError(text);
}

void Db::beginIfWriting(sqlite3_stmt* statement) {
  if (sqlite3_stmt_readonly(statement) || !sqlite3_get_autocommit(connection_)) return;
  if (sqlite3_exec(connection_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot begin a transaction");
  inTransaction_ = true;
}

Db::Statement Db::prepare(std::string_view sql) {
  if (!connection_) fail("cannot prepare");
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    fail("cannot prepare \"" + std::string(sql) + "\"");
  }
  Statement prepared(*this, statement);
  if (statement) beginIfWriting(statement);
  return prepared;
}

namespace {
void bindAll(Db::Statement& statement, const std::vector<DbValue>& values) {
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
  return sqlite3_changes(connection_);
}

void Db::commit() {
  if (!connection_) fail("cannot commit");
  if (!sqlite3_get_autocommit(connection_)) {
    if (sqlite3_exec(connection_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot commit");
  }
  inTransaction_ = false;
}

void Db::rollback() {
  if (!connection_) return;
  if (!sqlite3_get_autocommit(connection_)) sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
  inTransaction_ = false;
}

void Db::close() {
  if (!connection_) return;
  rollback();
  sqlite3_close_v2(connection_);
  connection_ = nullptr;
  inTransaction_ = false;
  location_.reset();
}

int64_t Db::totalChanges() const { return connection_ ? sqlite3_total_changes64(connection_) : 0; }

std::string databaseFolder() {
  const std::optional<std::wstring> common = winplat::environmentValue(L"CommonProgramFiles");
  return winplat::wideToUtf8(common.value_or(L"")) + "\\Korvo\\vorn";
}

std::unique_ptr<Db> openDBAtPath(RunState& state, const std::string& path) {
  if (!isFile(path)) {
    state.log.write(fillIn("DB does not exist at: %s", {path}), Kind::Warning);
    return nullptr;
  }
  try {
    std::unique_ptr<Db> db = Db::openExisting(path);
    state.log.write(fillIn("Opened DB connection with path: %s", {path}));
    return db;
  } catch (const DbError& error) {
    state.log.write(fillIn("Failed to open DB at: %s: %s", {path, error.what()}), Kind::Warning);
    return nullptr;
  }
}

}  // namespace pellow
