#include "installdb/nuv/NUVSqliteWrapper.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "installdb/nuv/NUVDatabaseFile.h"
#include "installdb/nuv/NUVSchema.h"
#include "platform/sqlite/SqliteHold.h"

namespace {

constexpr int kBusyTimeoutMilliseconds = 1000;
constexpr int kFurtherRunsWhileBusy = 5;
constexpr int kFurtherClosesWhileBusy = 5;
constexpr auto kWaitBetweenCloses = std::chrono::milliseconds(500);

int countFromSingleCell(void* context, int columnCount, char** cells, char**) {
  if (columnCount == 1 && cells[0] != nullptr)
    *static_cast<long long*>(context) = std::atoll(cells[0]);
  return 0;
}

int noteRow(void* context, int, char**, char**) {
  *static_cast<bool*>(context) = true;
  return 0;
}

// The device and inode of the regular file at the path, reached without any link.
[[nodiscard]] std::optional<std::pair<dev_t, ino_t>> identityOf(const std::string& machinePath) {
  struct stat entry {};
  if (machine::lstat(machinePath, &entry, machine::noFollow()) != 0 || !S_ISREG(entry.st_mode)) {
    return std::nullopt;
  }
  return std::make_pair(entry.st_dev, entry.st_ino);
}

}  // namespace

NUVSqliteWrapper::NUVSqliteWrapper() = default;

// A destructor has nobody to tell: callers that need the outcome call closeDB() first.
NUVSqliteWrapper::~NUVSqliteWrapper() { (void)closeDB(); }

bool NUVSqliteWrapper::initWithDBPath(const char* path, NUVDBOpenMode mode) {
  if (path == nullptr || *path == '\0') {
    lastResult_ = SQLITE_CANTOPEN;
    return false;
  }
  // A connection still held from an earlier open is closed first, like any other.
  if (!closeDB()) return false;
  databasePath_ = path;

  std::optional<NUVDatabaseFile> file = locateNUVDatabaseFile(databasePath_);
  if (!file) {
    lastResult_ = SQLITE_CANTOPEN;
    return false;
  }
  createdByOpen_ = !file->existed;

  const machine::SqliteOpenOptions options{
      mode == NUVDBOpenMode_ReadOnly ? machine::SqliteAccess::ReadOnly : machine::SqliteAccess::ReadWriteCreate,
      kBusyTimeoutMilliseconds};
  lastResult_ = machine::openSqliteDatabase(std::move(file->location), options, &database_);
  if (lastResult_ != SQLITE_OK) return false;
  if (createdByOpen_) createdFile_ = identityOf(databasePath_);

  long long tableCount = -1;
  if (!executeGeneralSQLQueryWithCallbackAndContext("select count(*) from sqlite_master", {},
                                                    countFromSingleCell, &tableCount)) {
    return false;
  }
  return tableCount == 0 ? createCompleteNUVDataBase() : updateNUVDbSchema();
}

bool NUVSqliteWrapper::closeDB() {
  if (!database_) return true;
  // The open may have created the file because none was there. It goes again only while this
  // connection holds it exclusively, and only when it still holds no product rows: an installer
  // that opened or filled it since keeps it. Only the very file this open created goes:
  // whatever took its name since (another file, a folder, a link) stays, and no link on the way
  // is followed. A file that stays behind is an empty database of the current layout, which the
  // installers open like any other, so a deletion that fails changes nothing.
  if (createdFile_ && machine::holdExclusively(database_.get()) == SQLITE_OK && holdsNoProductRows() &&
      identityOf(databasePath_) == createdFile_) {
    (void)machine::unlink(databasePath_, machine::noFollow());
  }

  int result = database_.close();
  for (int attempt = 0; result == SQLITE_BUSY && attempt < kFurtherClosesWhileBusy; ++attempt) {
    std::this_thread::sleep_for(kWaitBetweenCloses);
    result = database_.close();
  }
  lastResult_ = result;
  if (result != SQLITE_OK) return false;
  createdByOpen_ = false;
  createdFile_.reset();
  return true;
}

bool NUVSqliteWrapper::isInitialized() const { return static_cast<bool>(database_); }

int NUVSqliteWrapper::getLastSqliteError() const { return lastResult_; }

bool NUVSqliteWrapper::executeGeneralSQLQueryWithCallbackAndContext(
    const std::string& statement, const std::vector<std::string>& values, NUVRowCallback callback,
    void* context) {
  if (!database_) return false;
  bool deliveredRows = false;
  int result = runStatementOnce(statement, values, callback, context, &deliveredRows);
  // SQLite reports busy before it hands out the first row; a statement that already
  // delivered rows is never run twice.
  for (int run = 0; result == SQLITE_BUSY && !deliveredRows && run < kFurtherRunsWhileBusy; ++run) {
    result = runStatementOnce(statement, values, callback, context, &deliveredRows);
  }
  lastResult_ = result;
  return result == SQLITE_OK;
}

int NUVSqliteWrapper::runStatementOnce(const std::string& statement,
                                       const std::vector<std::string>& values,
                                       NUVRowCallback callback, void* context,
                                       bool* deliveredRows) {
  sqlite3* connection = database_.get();
  sqlite3_stmt* prepared = nullptr;
  const char* tail = nullptr;
  int result = sqlite3_prepare_v2(connection, statement.c_str(),
                                  static_cast<int>(statement.size() + 1), &prepared, &tail);
  if (result != SQLITE_OK) {
    lastErrorMessage_ = sqlite3_errmsg(connection);
    sqlite3_finalize(prepared);
    return result;
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(prepared, sqlite3_finalize);
  if (prepared == nullptr || (tail != nullptr && tail[std::strspn(tail, " \t\r\n")] != '\0')) {
    lastErrorMessage_ = "not exactly one statement";
    return SQLITE_MISUSE;
  }
  if (sqlite3_bind_parameter_count(prepared) != static_cast<int>(values.size())) {
    lastErrorMessage_ = "parameter count differs from the values given";
    return SQLITE_RANGE;
  }
  for (size_t index = 0; index < values.size(); ++index) {
    result = sqlite3_bind_text(prepared, static_cast<int>(index + 1), values[index].c_str(),
                               static_cast<int>(values[index].size()), SQLITE_TRANSIENT);
    if (result != SQLITE_OK) {
      lastErrorMessage_ = sqlite3_errmsg(connection);
      return result;
    }
  }

  std::vector<char*> cells;
  std::vector<char*> names;
  while ((result = sqlite3_step(prepared)) == SQLITE_ROW) {
    *deliveredRows = true;
    if (callback == nullptr) continue;
    const int columnCount = sqlite3_column_count(prepared);
    cells.assign(columnCount, nullptr);
    names.assign(columnCount, nullptr);
    for (int column = 0; column < columnCount; ++column) {
      cells[column] = reinterpret_cast<char*>(
          const_cast<unsigned char*>(sqlite3_column_text(prepared, column)));
      names[column] = const_cast<char*>(sqlite3_column_name(prepared, column));
    }
    if (callback(context, columnCount, cells.data(), names.data()) != 0) {
      lastErrorMessage_ = "stopped by the row callback";
      return SQLITE_ABORT;
    }
  }
  if (result != SQLITE_DONE) {
    lastErrorMessage_ = sqlite3_errmsg(connection);
    return result;
  }
  return SQLITE_OK;
}

bool NUVSqliteWrapper::lastFailureWasMissingTable() const {
  return lastResult_ == SQLITE_ERROR && lastErrorMessage_.rfind("no such table", 0) == 0;
}

bool NUVSqliteWrapper::holdsNoProductRows() {
  for (std::string_view table : NUVSchema::productTableNames()) {
    bool found = false;
    const std::string statement = "SELECT 1 FROM " + std::string(table) + " LIMIT 1";
    if (!executeGeneralSQLQueryWithCallbackAndContext(statement, {}, noteRow, &found)) {
      if (lastFailureWasMissingTable()) continue;
      return false;
    }
    if (found) return false;
  }
  return true;
}
