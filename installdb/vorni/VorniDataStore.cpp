#include "installdb/vorni/VorniDataStore.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "installdb/vorni/VorniFiles.h"
#include "installdb/vorni/VorniSessionAccess.h"

namespace {

// Handed out by queryList() before it can fail, so that a caller may always walk *out.
char* gEmptyList[1] = {nullptr};
char gEmptyText[1] = {'\0'};

struct SqliteFree {
  void operator()(char* text) const { sqlite3_free(text); }
};

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

struct SchemaVersions {
  int defaultVersion;  // assumed when the database holds no version row
  int newestVersion;
};

[[nodiscard]] SchemaVersions schemaVersions(VorniFlavour flavour, int schemaType) {
  if (flavour == VorniFlavour::Windows) {
    switch (schemaType) {
      case kVorniPayloadSchema: return {0, 1};
      case kVorniMediaSchema: return {0, 1};
      default: return {0, 2};
    }
  }
  switch (schemaType) {
    case kVorniPayloadSchema: return {0, 1};
    case kVorniMediaSchema: return {1, 3};
    default: return {0, 2};
  }
}

[[nodiscard]] bool beginsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Exactly these prefixes: case-sensitive, with the blank.
[[nodiscard]] bool opensTransaction(const char* statement) {
  return beginsWith(statement, "INSERT ") || beginsWith(statement, "UPDATE ") ||
         beginsWith(statement, "DELETE ");
}

// Only a missing meta table (SQLite's generic error) or a missing row mean "no version
// recorded"; anything else (not a database, corrupt, busy) must not be read as an old schema.
[[nodiscard]] bool meansNoVersion(int status) { return status == kVorniNotFound || status == kVorniSQLiteError; }

// A first upgrade step that cannot be written leaves the database usable at its stored
// version; one that meets a damaged file does not.
[[nodiscard]] bool firstStepFailureTolerated(int status) {
  return status != kVorniIOError && status != kVorniNoMemory;
}

// The look-up indexes of a collection-database session: memberships and upgrade rows by the
// payload column that the delete trigger and the holder and original look-ups search by.
// The names are this program's own, so they never meet one of the maker's objects.
struct SessionIndex {
  const char* create;
  const char* drop;
};
constexpr SessionIndex kCollectionSessionIndexes[] = {
    {"CREATE INDEX korvo_session_membership_by_payload ON zelp_collection_payload (payloadID)",
     "DROP INDEX korvo_session_membership_by_payload"},
    {"CREATE INDEX korvo_session_upgrade_by_target ON upgraded_payloads (payloadIDUpgraded)",
     "DROP INDEX korvo_session_upgrade_by_target"},
};
constexpr const char* kSavepoint = "SAVEPOINT korvo_change";
constexpr const char* kRollbackToSavepoint = "ROLLBACK TO korvo_change";
constexpr const char* kReleaseSavepoint = "RELEASE korvo_change";

[[nodiscard]] std::string_view cellText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// Steps `statement` to its end, handing each row to `onRow`, which returns false to stop
// (out of memory). Returns the statement's status: 0, or the mapped result of finalizing it.
template <typename OnRow>
[[nodiscard]] int stepRows(sqlite3_stmt* raw, bool* anyRow, OnRow onRow) {
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(raw);
  *anyRow = false;
  int result = SQLITE_DONE;
  if (raw != nullptr) {
    while ((result = sqlite3_step(raw)) == SQLITE_ROW) {
      *anyRow = true;
      if (!onRow(raw)) return kVorniNoMemory;
    }
  }
  const int finalized = sqlite3_finalize(statement.release());
  return result == SQLITE_DONE ? kVorniOK : vorniSQLiteErrorMap(finalized);
}

}  // namespace

VorniDataStore::VorniDataStore(std::string folder, std::string fileName, VorniSchemaList schemas,
                               bool worldWritable, bool skipAccess, int schemaType,
                               bool checkSchema, VorniFlavour flavour, bool readOnly)
    : folder_(std::move(folder)),
      fileName_(std::move(fileName)),
      schemas_(schemas),
      checkSchema_(checkSchema),
      schemaType_(schemaType),
      flavour_(flavour),
      readOnly_(readOnly) {
  status_ = dbOpen();
  // Access is best effort: the store stays open, and accessStatus() keeps the outcome.
  if (status_ == kVorniOK && !skipAccess) (void)applyAccess(worldWritable);
}

int VorniDataStore::applyAccess(bool worldWritable) {
  accessStatus_ = vorniSetDbAccess(folder_, fileName_, worldWritable);
  return accessStatus_;
}

// A destructor has nobody to tell; the sessions close their stores with dbClose() first.
VorniDataStore::~VorniDataStore() { (void)dbClose(); }

char** VorniDataStore::emptyList() { return gEmptyList; }

char* VorniDataStore::emptyText() { return gEmptyText; }

int VorniDataStore::closeConnection() {
  const int closed = database_.close();
  database_.reset();
  sessionIndexes_.clear();
  return closed;
}

int VorniDataStore::dbOpen() {
  if (database_) return status_;
  std::string path;
  if (!vorniPathAppend(folder_, fileName_, path)) return kVorniBadArgument;
  if (!vorniFileExists(path)) {
    if (vorniPathExists(path)) return kVorniNotOpen;
    if (readOnly_) return kVorniNotFound;
    const int created = vorniCreatePath(folder_);
    if (created != kVorniOK) return created;
  }
  std::optional<machine::ResolvedPath> location = machine::resolve(path, vorniResolveRules(), false);
  if (!location) return kVorniAccessDenied;
  // The pragmas below read the schema without waiting: a database that another process holds
  // locked reports busy at once. The time-out covers the session's own statements.
  const machine::SqliteOpenOptions options{
      readOnly_ ? machine::SqliteAccess::ReadOnly : machine::SqliteAccess::ReadWriteCreate, 0};
  const int opened = machine::openSqliteDatabase(std::move(*location), options, &database_);
  // On a failed open or set-up the failure reported is that one; a connection that does not
  // close at once is closed by SQLite once its statements are finalized.
  if (opened != SQLITE_OK) {
    (void)closeConnection();
    return vorniSQLiteErrorMap(opened);
  }
  // The schemas declare references that are never enforced, and a replaced membership row
  // must not run the delete trigger; some SQLite builds default either setting on. The
  // maker's tables have no index on the payload columns that the triggers and readers
  // search by, so every payload removed scans the membership table: a cache that holds it
  // (16 MiB at most, taken as pages are read) keeps those scans off the disk.
  const int pragmas = sqlite3_exec(database_.get(), "PRAGMA foreign_keys=OFF; PRAGMA recursive_triggers=OFF; PRAGMA cache_size=-16384;",
                                   nullptr, nullptr, nullptr);
  if (pragmas != SQLITE_OK) {
    (void)closeConnection();
    return vorniSQLiteErrorMap(pragmas);
  }
  sqlite3_busy_timeout(database_.get(), machine::kSqliteBusyTimeoutMilliseconds);
  status_ = kVorniOK;
  if (!checkSchema_) return kVorniOK;
  return upgradeSchema();
}

// Every failure below closes the store and reports its own status rather than the close's.
int VorniDataStore::upgradeSchema() {
  const SchemaVersions versions = schemaVersions(flavour_, schemaType_);
  int version = versions.defaultVersion;
  int compatibilityVersion = versions.defaultVersion;
  int compatibilityStatus = kVorniOK;
  char* text = nullptr;
  const int versionStatus = querySingle(&text, "SELECT value FROM pcd_meta WHERE key = 'schema_version'");
  if (versionStatus == kVorniOK) {
    version = vorniDecimal(text);
    compatibilityStatus =
        querySingle(&text, "SELECT value FROM pcd_meta WHERE key = 'schema_compatibility_version'");
    if (compatibilityStatus == kVorniOK) {
      compatibilityVersion = vorniDecimal(text);
    } else if (!meansNoVersion(compatibilityStatus)) {
      (void)dbClose();
      return compatibilityStatus;
    }
  } else if (!meansNoVersion(versionStatus)) {
    (void)dbClose();
    return versionStatus;
  }
  if (versions.newestVersion < compatibilityVersion) {
    (void)dbClose();
    return kVorniTooNew;
  }
  if (version >= versions.newestVersion) {
    if (compatibilityStatus == kVorniOK) return kVorniOK;
    (void)dbClose();
    return compatibilityStatus;
  }
  // A reader takes an older schema as it stands; what it lacks reads as missing rows.
  if (readOnly_) return kVorniOK;
  for (int step = version + 1; step <= versions.newestVersion; ++step) {
    const int stepStatus = loadSchema(step);
    if (stepStatus == kVorniOK) continue;
    if (step == version + 1 && firstStepFailureTolerated(failedSchemaStatementStatus_)) {
      return kVorniOK;
    }
    const int reported = step == version + 1 ? failedSchemaStatementStatus_ : stepStatus;
    (void)dbClose();
    return reported;
  }
  return kVorniOK;
}

int VorniDataStore::dbClose() {
  if (status_ != kVorniOK || !database_) return kVorniOK;
  const int closed = closeConnection();
  status_ = kVorniNotOpen;
  return vorniSQLiteErrorMap(closed);
}

int VorniDataStore::commit() {
  if (status_ != kVorniOK || !database_) return kVorniOK;
  if (sqlite3_get_autocommit(database_.get()) == 0) {
    // The session's indexes go first; a transaction that still held one would change the
    // maker's schema, so it is not committed then.
    const int dropped = dropSessionIndexes();
    if (dropped != kVorniOK) return dropped;
    const int committed = execute("COMMIT");
    if (committed != kVorniOK) return committed;
  }
  std::string path;
  if (vorniPathAppend(folder_, fileName_, path)) vorniFlushFileBuffers(path);
  return kVorniOK;
}

int VorniDataStore::loadSchema(int version) {
  failedSchemaStatementStatus_ = kVorniOK;
  if (!database_) return kVorniNotOpen;
  if (version < 1) return kVorniBadArgument;
  if (schemas_ == nullptr) return kVorniSchemaVersionMissing;
  for (int entry = 0; entry < version; ++entry) {
    if (schemas_[entry] == nullptr) return kVorniSchemaVersionMissing;
  }
  // A BEGIN that fails means a transaction is already open; running the steps in it would
  // make the ROLLBACK below discard the caller's changes too.
  const int begun = execute("BEGIN");
  if (begun != kVorniOK) return begun;
  for (VorniSchemaVersion statement = schemas_[version - 1]; *statement != nullptr; ++statement) {
    const int status = execute(*statement);
    if (status != kVorniOK) {
      failedSchemaStatementStatus_ = status;
      // All statements are finalized, so a ROLLBACK that fails finds no transaction: SQLite
      // ended it with the failing statement, and the step is undone either way.
      (void)execute("ROLLBACK");
      return kVorniNotOpen;
    }
  }
  // A COMMIT refused while another connection reads leaves the step's transaction open; the
  // session's own changes would join it and its commit at close would write a half-tried
  // upgrade. The step is undone instead, so the database stays at its stored version.
  const int committed = execute("COMMIT");
  if (committed != kVorniOK) {
    failedSchemaStatementStatus_ = committed;
    (void)execute("ROLLBACK");  // as above
  }
  return committed;
}

int VorniDataStore::beginTransaction() {
  const int begun = execute("BEGIN");
  if (begun != kVorniOK) return begun;
  return createSessionIndexes();
}

int VorniDataStore::createSessionIndexes() {
  sessionIndexes_.clear();
  if (schemaType_ != kVorniCollectionSchema) return kVorniOK;
  for (const SessionIndex& index : kCollectionSessionIndexes) {
    // Without the table (a database without schema) there is nothing to index.
    if (execute(index.create) == kVorniOK) {
      sessionIndexes_.push_back(index.drop);
    } else if (sqlite3_get_autocommit(database_.get()) != 0) {
      // Some failures (out of memory, I/O) end the whole transaction, and the indexes with
      // it; the session's changes must still form one, so it is opened again, and without
      // it no change may be made: each would be committed on its own.
      sessionIndexes_.clear();
      const int reopened = execute("BEGIN");
      if (reopened != kVorniOK) return reopened;
    }
  }
  return kVorniOK;
}

int VorniDataStore::dropSessionIndexes() {
  while (!sessionIndexes_.empty()) {
    const int dropped = execute(sessionIndexes_.back());
    if (dropped != kVorniOK) return dropped;
    sessionIndexes_.pop_back();
  }
  return kVorniOK;
}

int VorniDataStore::beginSavepoint() {
  if (status_ == kVorniOK && database_ && sqlite3_get_autocommit(database_.get()) != 0 && !suppressTransaction_) {
    const int begun = beginTransaction();
    if (begun != kVorniOK) return begun;
  }
  return execute(kSavepoint);
}

int VorniDataStore::endSavepoint(bool keep) {
  const int rolledBack = keep ? kVorniOK : execute(kRollbackToSavepoint);
  const int released = execute(kReleaseSavepoint);
  return rolledBack != kVorniOK ? rolledBack : released;
}

int VorniDataStore::execute(const char* statement) {
  sqlite3_stmt* prepared = nullptr;
  const int status = prepareFormatted(&prepared, "%s", statement);
  return runNoRows(status, prepared);
}

int VorniDataStore::prepare(sqlite3_stmt** out, const char* format, va_list values) {
  *out = nullptr;
  std::unique_ptr<char, SqliteFree> statement(sqlite3_vmprintf(format, values));
  if (statement == nullptr) return kVorniNoMemory;
  if (status_ != kVorniOK || !database_) {
    return beginsWith(statement.get(), "SELECT") ? kVorniNotFound : status_;
  }
  if (sqlite3_get_autocommit(database_.get()) != 0 && !suppressTransaction_ && opensTransaction(statement.get())) {
    const int begun = beginTransaction();
    if (begun != kVorniOK) return begun;
  }
  const int prepared = sqlite3_prepare_v2(database_.get(), statement.get(), -1, out, nullptr);
  if (prepared != SQLITE_OK) {
    *out = nullptr;
    return vorniSQLiteErrorMap(prepared);
  }
  return kVorniOK;
}

int VorniDataStore::prepareFormatted(sqlite3_stmt** out, const char* format, ...) {
  va_list values;
  va_start(values, format);
  const int prepared = prepare(out, format, values);
  va_end(values);
  return prepared;
}

int VorniDataStore::runNoRows(int prepared, sqlite3_stmt* statement) {
  if (prepared != kVorniOK) return prepared;
  bool anyRow = false;
  return stepRows(statement, &anyRow, [](sqlite3_stmt*) { return true; });
}

int VorniDataStore::runList(int prepared, sqlite3_stmt* statement, char*** out) {
  if (prepared != kVorniOK) return prepared;
  std::vector<char*> entries;
  bool anyRow = false;
  const int stepped = stepRows(statement, &anyRow, [&](sqlite3_stmt* row) {
    const int columns = sqlite3_column_count(row);
    for (int column = 0; column < columns; ++column) {
      char* copy = pool_.copyText(cellText(row, column));
      if (copy == nullptr) return false;
      entries.push_back(copy);
    }
    return true;
  });
  if (stepped != kVorniOK) return stepped;
  if (!anyRow) return kVorniNotFound;
  char** list = static_cast<char**>(pool_.malloc((entries.size() + 1) * sizeof(char*)));
  if (list == nullptr) return kVorniNoMemory;
  std::memcpy(list, entries.data(), entries.size() * sizeof(char*));
  list[entries.size()] = nullptr;
  *out = list;
  return kVorniOK;
}

int VorniDataStore::runSingle(int prepared, sqlite3_stmt* statement, char** out) {
  if (prepared != kVorniOK) return prepared;
  *out = nullptr;
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> owned(statement);
  if (statement == nullptr) return kVorniNotFound;
  const int stepped = sqlite3_step(statement);
  if (stepped == SQLITE_ROW) {
    char* copy = pool_.copyText(cellText(statement, 0));
    if (copy == nullptr) return kVorniNoMemory;
    *out = copy;
    return kVorniOK;
  }
  const int finalized = sqlite3_finalize(owned.release());
  return stepped == SQLITE_DONE ? kVorniNotFound : vorniSQLiteErrorMap(finalized);
}

int VorniDataStore::runTexts(int prepared, sqlite3_stmt* statement, std::vector<std::string>* cells,
                             int* columns) {
  if (prepared != kVorniOK) return prepared;
  if (statement != nullptr) *columns = sqlite3_column_count(statement);
  bool anyRow = false;
  const int stepped = stepRows(statement, &anyRow, [&](sqlite3_stmt* row) {
    for (int column = 0; column < *columns; ++column) cells->emplace_back(cellText(row, column));
    return true;
  });
  if (stepped != kVorniOK) {
    cells->clear();
    return stepped;
  }
  return anyRow ? kVorniOK : kVorniNotFound;
}
