/*
 * Builds ztnuv.db files in a machine image for tests. A content builder collects rows as pairs of
 * a table name and a column-to-value map. write() stores them through the project's own database
 * engine, while writeVersion1() creates the older tables and indexes with plain SQL and inserts
 * the same rows without family columns. Raw helpers open the file's host path with SQLite
 * directly, to run arbitrary statements or to read one column back. Every writer first creates the
 * parent folder, and set-up failures throw through setUpFailed with the path and the cause.
 */
#include "testing/NuvDatabaseFixtures.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "installdb/nuv/NUVSchema.h"
#include "installdb/nuv/NUVSqliteWrapper.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"

namespace testing_support {
namespace {

using Row = std::map<std::string, std::string>;

// Marked noreturn, so callers can branch on a failure without a return after it; the message reads
// like "ztnuv.db fixture: cannot open <path>: <cause>".
[[noreturn]] void setUpFailed(const std::string& what, std::string_view path,
                              const std::string& cause) {
  throw std::runtime_error("ztnuv.db fixture: " + what + " " + std::string(path) + ": " + cause);
}

// Cuts the path at its last separator and creates every missing folder above the file with mode
// 0755. For a Windows path either slash counts, so C:\A\B\ztnuv.db gives C:\A\B; other paths split
// only at '/'.
void makeParentFolder(std::string_view machinePath) {
  // A Windows image's path ("C:\...\ztnuv.db") separates with backslashes.
  const size_t separator = machine::isWindowsPath(machinePath) ? machinePath.find_last_of("\\/") : machinePath.rfind('/');
  const std::string folder(machinePath.substr(0, separator));
  if (machine::mkdirs(folder, 0755) != 0)
    setUpFailed("cannot create folder", folder, machine::lastError());
}

// These are the three key columns every row starts from: the product's code, version and family.
// Each builder method copies them and then adds its own columns.
Row productColumns(const NuvProduct& product) {
  return {{NUVSchema::kQUVCode, product.code},
          {NUVSchema::kProductVersion, product.version},
          {NUVSchema::kProcessorFamily, product.family}};
}

// This deleter closes a connection with sqlite3_close_v2 however the scope is left, including
// through a thrown set-up failure.
struct SqliteCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using Connection = std::unique_ptr<sqlite3, SqliteCloser>;

// A plain SQLite connection on the file, opened through the image layer's host path; the
// resolved path stays alive as long as the connection.
struct RawDatabase {
  // Declared before the connection because members are destroyed in reverse order, so the
  // connection is closed before the resolved path is released.
  machine::ResolvedPath resolved;
  Connection connection;
};

// The handle is owned before the result is checked because SQLite may return a connection even
// when opening fails, and that connection must still be closed.
RawDatabase openRaw(std::string_view machinePath, int flags) {
  std::optional<machine::ResolvedPath> resolved = machine::resolve(machinePath);
  if (!resolved) setUpFailed("cannot resolve", machinePath, machine::lastError());
  sqlite3* connection = nullptr;
  const int result = sqlite3_open_v2(resolved->hostPath().c_str(), &connection, flags, nullptr);
  Connection owned(connection);
  if (result != SQLITE_OK) setUpFailed("cannot open", machinePath, sqlite3_errstr(result));
  return RawDatabase{std::move(*resolved), std::move(owned)};
}

// Binds `values` in order, the first value to parameter 1. It then steps the statement until
// SQLite reports done and discards any rows it yields. A failed prepare or step throws with the
// connection's error message.
void executeRaw(sqlite3* connection, const std::string& statement,
                const std::vector<std::string>& values, std::string_view machinePath) {
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(connection, statement.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
    setUpFailed("cannot prepare \"" + statement + "\" on", machinePath, sqlite3_errmsg(connection));
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(prepared, sqlite3_finalize);
  for (size_t index = 0; index < values.size(); ++index) {
    // SQLITE_TRANSIENT makes SQLite copy each text, so the binding does not rely on the strings
    // outliving the call.
    sqlite3_bind_text(prepared, static_cast<int>(index + 1), values[index].c_str(), -1,
                      SQLITE_TRANSIENT);
  }
  int result;
  while ((result = sqlite3_step(prepared)) == SQLITE_ROW) {
  }
  if (result != SQLITE_DONE) {
    setUpFailed("cannot run \"" + statement + "\" on", machinePath, sqlite3_errmsg(connection));
  }
}

// The version-1 indexes; the installers indexed each table by its leading key columns.
const std::vector<std::pair<std::string, std::string>>& version1Indexes() {
  // Built once on first use and returned by reference. Each pair holds an index name and the rest
  // of its CREATE INDEX statement after that name.
  static const std::vector<std::pair<std::string, std::string>> indexes = {
      {"PackageInstallationInfo_index_all",
       "ON package_installation_info ( QUVCode, ProductVersion, PackageName, PackageVersion )"},
      {"PackageInstallationMetaInfo_index_all",
       "ON package_installation_meta_info ( QUVCode, ProductVersion, PackageName, PackageVersion, "
       "Key )"},
      {"ProductInstallationInfo_index_all",
       "ON product_installation_info ( QUVCode, ProductVersion )"},
      {"ProductInstallationMetaInfo_index_all",
       "ON product_installation_meta_info ( QUVCode, ProductVersion, Key )"},
  };
  return indexes;
}

}  // namespace

// Rows keep the order of the builder calls. Each method returns the builder so calls can be
// chained.
NuvDatabaseContent& NuvDatabaseContent::product(const NuvProduct& product, std::string status) {
  Row row = productColumns(product);
  row[NUVSchema::kStatus] = std::move(status);
  rows_.emplace_back(NUVSchema::kProductInstallationInfo, std::move(row));
  return *this;
}

NuvDatabaseContent& NuvDatabaseContent::meta(const NuvProduct& product, std::string key,
                                             std::string value) {
  Row row = productColumns(product);
  row[NUVSchema::kKey] = std::move(key);
  row[NUVSchema::kValue] = std::move(value);
  rows_.emplace_back(NUVSchema::kProductInstallationMetaInfo, std::move(row));
  return *this;
}

NuvDatabaseContent& NuvDatabaseContent::package(const NuvProduct& product, std::string name,
                                                std::string version) {
  Row row = productColumns(product);
  row[NUVSchema::kPackageName] = std::move(name);
  row[NUVSchema::kPackageVersion] = std::move(version);
  rows_.emplace_back(NUVSchema::kPackageInstallationInfo, std::move(row));
  return *this;
}

NuvDatabaseContent& NuvDatabaseContent::packageMeta(const NuvProduct& product, std::string name,
                                                    std::string version, std::string key,
                                                    std::string value) {
  Row row = productColumns(product);
  row[NUVSchema::kPackageName] = std::move(name);
  row[NUVSchema::kPackageVersion] = std::move(version);
  row[NUVSchema::kKey] = std::move(key);
  row[NUVSchema::kValue] = std::move(value);
  rows_.emplace_back(NUVSchema::kPackageInstallationMetaInfo, std::move(row));
  return *this;
}

// The package name and version come first here, then the product whose key columns fill the row,
// then the type.
NuvDatabaseContent& NuvDatabaseContent::packageReference(std::string name, std::string version,
                                                         const NuvProduct& product,
                                                         std::string type) {
  Row row = productColumns(product);
  row[NUVSchema::kPackageName] = std::move(name);
  row[NUVSchema::kPackageVersion] = std::move(version);
  row[NUVSchema::kType] = std::move(type);
  rows_.emplace_back(NUVSchema::kPackageReferenceInfo, std::move(row));
  return *this;
}

// The referenced product fills the ordinary key columns, and the referencing product fills the
// three Referencing columns.
NuvDatabaseContent& NuvDatabaseContent::reference(const NuvProduct& referenced,
                                                  const NuvProduct& referencing, std::string type) {
  Row row = productColumns(referenced);
  row[NUVSchema::kReferencingQUVCode] = referencing.code;
  row[NUVSchema::kReferencingProductVersion] = referencing.version;
  row[NUVSchema::kReferencingProcessorFamily] = referencing.family;
  row[NUVSchema::kType] = std::move(type);
  rows_.emplace_back(NUVSchema::kProductReferenceInfo, std::move(row));
  return *this;
}

NuvDatabaseContent& NuvDatabaseContent::userAction(const NuvProduct& product, std::string action,
                                                   std::string time) {
  Row row = productColumns(product);
  row[NUVSchema::kAction] = std::move(action);
  row[NUVSchema::kTimeOfAction] = std::move(time);
  rows_.emplace_back(NUVSchema::kUserActionInfo, std::move(row));
  return *this;
}

// Goes through the engine rather than plain SQL, so the file gets the layout the engine itself
// creates. All rows are inserted inside one transaction and commit together.
void NuvDatabaseContent::write(std::string_view machinePath) const {
  makeParentFolder(machinePath);
  // An existing file is one the engine did not create, so its close keeps it even when the
  // fixture holds no row.
  if (!machine::lexists(machinePath)) {
    const int descriptor = machine::open(machinePath, O_CREAT | O_WRONLY, 0644);
    if (descriptor < 0) setUpFailed("cannot create", machinePath, machine::lastError());
    ::close(descriptor);
  }
  NUVSqliteWrapper engine;
  const std::string path(machinePath);
  if (!engine.initWithDBPath(path.c_str(), NUVDBOpenMode_ReadWriteCreate)) {
    setUpFailed("cannot open", machinePath, sqlite3_errstr(engine.getLastSqliteError()));
  }
  const auto run = [&](const std::string& statement) {
    if (!engine.executeGeneralSQLQueryWithCallbackAndContext(statement, {}, nullptr, nullptr)) {
      setUpFailed("cannot run \"" + statement + "\" on", machinePath,
                  sqlite3_errstr(engine.getLastSqliteError()));
    }
  };
  run("BEGIN TRANSACTION");
  for (const auto& [table, row] : rows_) {
    if (!engine.insertOrReplaceRecordWithMapIntoTable(row, table.c_str())) {
      setUpFailed("cannot add a row of " + table + " to", machinePath,
                  sqlite3_errstr(engine.getLastSqliteError()));
    }
  }
  run("COMMIT TRANSACTION");
  if (!engine.closeDB())
    setUpFailed("cannot close", machinePath, sqlite3_errstr(engine.getLastSqliteError()));
}

// Builds the older layout by hand inside one transaction. It creates the current tables except
// nuv_meta, each without any column isProcessorFamilyColumn accepts, then the indexes not named in
// omittedIndexes, then the rows. The connection closes when `database` leaves scope.
void NuvDatabaseContent::writeVersion1(std::string_view machinePath,
                                       const std::vector<std::string>& omittedIndexes) const {
  makeParentFolder(machinePath);
  RawDatabase database = openRaw(machinePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite3* connection = database.connection.get();
  executeRaw(connection, "BEGIN TRANSACTION", {}, machinePath);
  for (const NUVSchema::TableDefinition& table : NUVSchema::currentTables()) {
    if (table.name == NUVSchema::kNuvMeta) continue;
    NUVSchema::TableDefinition version1{table.name, {}};
    for (const NUVSchema::ColumnDefinition& column : table.columns) {
      if (!NUVSchema::isProcessorFamilyColumn(column.name)) version1.columns.push_back(column);
    }
    executeRaw(connection, NUVSchema::createTableStatement(version1, version1.name), {},
               machinePath);
  }
  for (const auto& [name, definition] : version1Indexes()) {
    bool omitted = false;
    // A linear scan of the omitted names; a name that matches no index has no effect.
    for (const std::string& omittedName : omittedIndexes) omitted = omitted || omittedName == name;
    if (!omitted)
      executeRaw(connection, "CREATE INDEX " + name + " " + definition, {}, machinePath);
  }
  // Each row becomes its own INSERT OR REPLACE, with columns in the map's sorted order and one '?'
  // per kept value. For example, a row with columns A, B and a family column gives "INSERT OR
  // REPLACE INTO t ( A, B ) VALUES ( ?, ? )" with two bound values.
  for (const auto& [table, row] : rows_) {
    std::string columns;
    std::string parameters;
    std::vector<std::string> values;
    for (const auto& [column, value] : row) {
      if (NUVSchema::isProcessorFamilyColumn(column)) continue;
      columns += (columns.empty() ? "" : ", ") + column;
      parameters += parameters.empty() ? "?" : ", ?";
      values.push_back(value);
    }
    executeRaw(
        connection,
        "INSERT OR REPLACE INTO " + table + " ( " + columns + " ) VALUES ( " + parameters + " )",
        values, machinePath);
  }
  executeRaw(connection, "COMMIT TRANSACTION", {}, machinePath);
}

// No transaction surrounds the statements, so under SQLite's autocommit each statement that
// succeeds is kept even if a later one throws. A missing file is created.
void executeOnNuvDatabase(std::string_view machinePath,
                          const std::vector<std::string>& statements) {
  makeParentFolder(machinePath);
  RawDatabase database = openRaw(machinePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  for (const std::string& statement : statements) {
    executeRaw(database.connection.get(), statement, {}, machinePath);
  }
}

// Opens read-only, so a missing file fails instead of being created. Collects the first column of
// every row, in row order.
std::vector<std::string> queryNuvDatabase(std::string_view machinePath,
                                          const std::string& statement) {
  RawDatabase database = openRaw(machinePath, SQLITE_OPEN_READONLY);
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(database.connection.get(), statement.c_str(), -1, &prepared, nullptr) !=
      SQLITE_OK) {
    setUpFailed("cannot prepare \"" + statement + "\" on", machinePath,
                sqlite3_errmsg(database.connection.get()));
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(prepared, sqlite3_finalize);
  std::vector<std::string> values;
  int result;
  while ((result = sqlite3_step(prepared)) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(prepared, 0);
    values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
  }
  if (result != SQLITE_DONE) {
    setUpFailed("cannot query \"" + statement + "\" on", machinePath,
                sqlite3_errmsg(database.connection.get()));
  }
  return values;
}

// pairs is products / 2 in integer division, so 7 products give 3 pairs, which is 6 products in
// all.
void generateLargeNuvDatabase(const LargeNuvDatabaseShape& shape, std::string_view machinePath) {
  NuvDatabaseContent content;
  const int pairs = shape.products / 2;
  const auto addProduct = [&](const NuvProduct& product, const std::string& name) {
    content.product(product)
        .meta(product, "Name", name)
        .userAction(product, "Install", "2026-01-01T00:00:00");
    for (int meta = 1; meta < shape.metaRowsPerProduct; ++meta) {
      content.meta(product, "Meta" + std::to_string(meta), "value " + std::to_string(meta));
    }
    for (int package = 0; package < shape.packagesPerProduct; ++package) {
      const std::string packageName = product.code + "_pkg" + std::to_string(package);
      content.package(product, packageName, "1.0")
          .packageMeta(product, packageName, "1.0", "Size", "1024");
    }
  };
  for (int index = 0; index < pairs; ++index) {
    const NuvProduct top{"TOP" + std::to_string(index), "1.0.0"};
    const NuvProduct dependent{"DEP" + std::to_string(index), "1.0.0"};
    addProduct(top, "Top product " + std::to_string(index));
    addProduct(dependent, "Dependent product " + std::to_string(index));
    content.reference(dependent, top);
    // The index + 1 < pairs check stops the last even dependent from naming a top product that
    // does not exist. With 3 pairs, DEP0 is a dependency of TOP0 and TOP1, DEP1 only of TOP1, and
    // DEP2 only of TOP2.
    if (index % 2 == 0 && index + 1 < pairs) {
      content.reference(dependent, NuvProduct{"TOP" + std::to_string(index + 1), "1.0.0"});
    }
  }
  content.write(machinePath);
}

}  // namespace testing_support
