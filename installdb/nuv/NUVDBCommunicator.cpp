/*
 * Implements opening, closing, status mapping and single-value reads over an owned
 * NUVSqliteWrapper engine. init resolves the database path and opens the engine once, caching the
 * outcome in openStatus_. Reads build an equality where-map with insertIntoQueryMap, run it
 * through readRows, and turn engine failures into statuses through failureStatus. poolText copies
 * text handed to callers into memoryPool_, so it lives as long as the communicator.
 */
#include "installdb/nuv/NUVDBCommunicator.h"

#include <iterator>

#include "installdb/nuv/NUVSchema.h"
#include "installdb/nuv/NUVStringCopy.h"
#include "installdb/nuv/NuvPlatform.h"

namespace NUVWrapper {
namespace {

// getProductMetaInfo uses a key number directly as an index here, so key number k reads rows whose
// Key is the k-th text; for example, 3 reads "BaseVersion".
constexpr const char* kMetaKeyTexts[] = {
    "AppLaunch",    "InstallLang",          "LatestInstalledVersion",  "BaseVersion",
    "Platform",     "ConflictingProcesses", "ConflictingProcessesXML", "Name",
    "BuildVersion",
};

}  // namespace

// The engine is created eagerly, so every member, the destructor included, dereferences engine_
// without a null check.
NUVDBCommunicator::NUVDBCommunicator() : engine_(std::make_unique<NUVSqliteWrapper>()) {}

// A destructor has nobody to tell: finalize() is the close whose outcome a session reports.
NUVDBCommunicator::~NUVDBCommunicator() { (void)engine_->closeDB(); }

AshcombeStatus NUVDBCommunicator::init(DBOpenMode mode) {
  // A repeat call ignores its mode and neither reopens nor retries; it only returns the cached
  // outcome.
  if (engine_->isInitialized()) return openStatus_;
  // A folder that cannot be made shows as the open's own failure just below.
  if (!nuvDatabasePath(databasePath_)) return AshcombeStatus_CannotOpen;
  const NUVDBOpenMode openMode =
      mode == DBOpenMode_ReadOnly ? NUVDBOpenMode_ReadOnly : NUVDBOpenMode_ReadWriteCreate;
  // On failure the engine's last SQLite code becomes the cached status; for example, SQLITE_BUSY
  // is stored as AshcombeStatus_Busy.
  openStatus_ = engine_->initWithDBPath(databasePath_.c_str(), openMode) ? AshcombeStatus_Success
                                                                         : failureStatus();
  return openStatus_;
}

AshcombeStatus NUVDBCommunicator::finalize() {
  return engine_->closeDB() ? AshcombeStatus_Success : AshcombeStatus_CloseFailed;
}

// SQLITE_ROW and SQLITE_DONE are step results that mean progress, so they count as success like
// SQLITE_OK. Matching is on exact values, so an unlisted code, including any extended code, falls
// to AshcombeStatus_SqliteError.
AshcombeStatus NUVDBCommunicator::mapSqliteErrorToAshcombeStatus(int sqliteResult) {
  switch (sqliteResult) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return AshcombeStatus_Success;
    case SQLITE_NOMEM:
      return AshcombeStatus_OutOfMemory;
    case SQLITE_IOERR:
    case SQLITE_FULL:
      return AshcombeStatus_IOError;
    case SQLITE_CORRUPT:
      return AshcombeStatus_Corrupt;
    case SQLITE_CONSTRAINT:
      return AshcombeStatus_Constraint;
    case SQLITE_NOTFOUND:
    case SQLITE_EMPTY:
      return AshcombeStatus_NotFound;
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return AshcombeStatus_AccessDenied;
    case SQLITE_BUSY:
      return AshcombeStatus_Busy;
    case SQLITE_READONLY:
      return AshcombeStatus_ReadOnly;
    case SQLITE_CANTOPEN:
      return AshcombeStatus_CannotOpen;
    case SQLITE_NOTADB:
      return AshcombeStatus_NotADatabase;
    case SQLITE_MISMATCH:
      return AshcombeStatus_Mismatch;
    case SQLITE_FORMAT:
      return AshcombeStatus_Format;
    default:
      return AshcombeStatus_SqliteError;
  }
}

ZTProcessorFamily NUVDBCommunicator::toProcessorFamilyEnum(const std::string& storedFamily) {
  if (storedFamily == "32Bit") return ZTProcessorFamily_32Bit;
  if (storedFamily == "64Bit") return ZTProcessorFamily_64Bit;
  return ZTProcessorFamily_None;
}

void NUVDBCommunicator::insertIntoQueryMap(NUVColumnMap& map, const char* productCode,
                                           const char* productVersion, ZTProcessorFamily family,
                                           const char* packageName, const char* packageVersion,
                                           const char* key, const char* referencingProductCode,
                                           const char* referencingProductVersion,
                                           ZTProcessorFamily referencingFamily) {
  // A null text is left out of the map rather than stored as an empty value.
  const auto addText = [&map](const char* column, const char* value) {
    if (value != nullptr) map[column] = value;
  };
  // Any other family value, ZTProcessorFamily_None included, writes nothing for that column.
  const auto addFamily = [&map](const char* column, ZTProcessorFamily value) {
    if (value == ZTProcessorFamily_32Bit) map[column] = "32Bit";
    if (value == ZTProcessorFamily_64Bit) map[column] = "64Bit";
  };
  addText(NUVSchema::kQUVCode, productCode);
  addText(NUVSchema::kProductVersion, productVersion);
  addFamily(NUVSchema::kProcessorFamily, family);
  addText(NUVSchema::kPackageName, packageName);
  addText(NUVSchema::kPackageVersion, packageVersion);
  addText(NUVSchema::kKey, key);
  addText(NUVSchema::kReferencingQUVCode, referencingProductCode);
  addText(NUVSchema::kReferencingProductVersion, referencingProductVersion);
  addFamily(NUVSchema::kReferencingProcessorFamily, referencingFamily);
}

AshcombeStatus NUVDBCommunicator::getProductMetaInfo(const char* productCode,
                                                     const char* productVersion,
                                                     ZTProcessorFamily family,
                                                     ProductMetaInfoKey key, std::string* value) {
  // Numbers outside the table, negative ones included, become "" so the text overload still runs
  // with a non-null key instead of rejecting it.
  const bool named = key >= 0 && key < static_cast<int>(std::size(kMetaKeyTexts));
  return getProductMetaInfo(productCode, productVersion, family, named ? kMetaKeyTexts[key] : "",
                            value);
}

AshcombeStatus NUVDBCommunicator::getProductMetaInfo(const char* productCode,
                                                     const char* productVersion,
                                                     ZTProcessorFamily family, const char* key,
                                                     std::string* value) {
  // Without a key the read would return whichever meta value of the product came last.
  if (productCode == nullptr || productVersion == nullptr || key == nullptr || value == nullptr ||
      !isAddressableFamily(family)) {
    return AshcombeStatus_InvalidArgument;
  }
  // Matches the product triple plus Key; the package and reference columns stay out of the map.
  NUVColumnMap where;
  insertIntoQueryMap(where, productCode, productVersion, family, nullptr, nullptr, key, nullptr,
                     nullptr, ZTProcessorFamily_None);
  // Only the Value column is requested, which is why column 0 below holds the value.
  ResultSet rows({NUVSchema::kValue});
  const AshcombeStatus status = readRows(NUVSchema::kProductInstallationMetaInfo, where, &rows);
  if (status != AshcombeStatus_Success) return status;
  // readRows succeeded, so row 0 exists, and the set was made with this one column.
  (void)rows.getValueAtRowAndColumn(0, 0, value);
  return AshcombeStatus_Success;
}

bool NUVDBCommunicator::isAddressableFamily(ZTProcessorFamily family) {
  return family == ZTProcessorFamily_32Bit || family == ZTProcessorFamily_64Bit;
}

AshcombeStatus NUVDBCommunicator::failureStatus() const {
  const AshcombeStatus status = mapSqliteErrorToAshcombeStatus(engine_->getLastSqliteError());
  // A failure must never read as success, whatever code the engine was left with.
  return status == AshcombeStatus_Success ? AshcombeStatus_SqliteError : status;
}

AshcombeStatus NUVDBCommunicator::readRows(const char* table, const NUVColumnMap& where,
                                           ResultSet* rows) {
  // Each map entry is compared with equality and the comparisons are joined with AND, so a row
  // must match all of them.
  if (!engine_->getResultSetFromTableWithMapAndPredicates(where, kNUVComparisonEquals,
                                                          kNUVJoinerAnd, table, rows)) {
    return failureStatus();
  }
  // An empty but successful read becomes NotFound, so callers can take Success to mean at least
  // one row.
  return rows->getNumberOfRows() == 0 ? AshcombeStatus_NotFound : AshcombeStatus_Success;
}

// Null means the copy failed and nothing was pooled. If recording the copy throws, addToMemoryPool
// frees it before rethrowing.
const char* NUVDBCommunicator::poolText(const std::string& text) {
  char* copy = nullptr;
  if (!nuvCopyString(text.c_str(), &copy)) return nullptr;
  memoryPool_.addToMemoryPool(copy);
  return copy;
}

}  // namespace NUVWrapper
