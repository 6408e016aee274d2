// Schema bring-up of NUVSqliteWrapper: creation of a fresh database, reading the stored
// version, and the upgrade from version 1.
#include <climits>
#include <cstdlib>

#include "installdb/nuv/NUVSchema.h"
#include "installdb/nuv/NUVSqliteWrapper.h"

namespace {

constexpr const char* kBeginCreate = "BEGIN TRANSACTION \"CREATE DB\"";
constexpr const char* kEndCreate = "END TRANSACTION \"CREATE DB\"";
constexpr const char* kRollbackCreate = "ROLLBACK TRANSACTION \"CREATE DB\"";
constexpr const char* kBeginStep = "BEGIN TRANSACTION ";
constexpr const char* kEndStep = "END TRANSACTION ";
constexpr const char* kRollbackStep = "ROLLBACK TRANSACTION ";

// Leading decimal digits as the C conversion reads them; out-of-range values are clamped
// instead of being undefined.
[[nodiscard]] int leadingDecimal(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

bool NUVSqliteWrapper::rollBackFailedTransaction(const char* rollbackStatement) {
  const int failingResult = lastResult_;
  const std::string failingMessage = lastErrorMessage_;
  // The failure being rolled back is the one reported. A rollback that fails too leaves the
  // transaction to the close, which discards it; a later BEGIN on this connection fails.
  (void)executeGeneralSQLQueryWithCallbackAndContext(rollbackStatement, {}, nullptr, nullptr);
  lastResult_ = failingResult;
  lastErrorMessage_ = failingMessage;
  return false;
}

bool NUVSqliteWrapper::endTransaction(const char* endStatement, const char* rollbackStatement) {
  // A commit that fails (a reader keeps the file busy) leaves the transaction open: reporting
  // success would keep the connection writing into a transaction that is never committed.
  if (executeGeneralSQLQueryWithCallbackAndContext(endStatement, {}, nullptr, nullptr)) return true;
  return rollBackFailedTransaction(rollbackStatement);
}

bool NUVSqliteWrapper::runStatementsAndUpdateVersion(const std::vector<std::string>& statements,
                                                     const char* beginStatement,
                                                     const char* endStatement,
                                                     const char* rollbackStatement) {
  if (!executeGeneralSQLQueryWithCallbackAndContext(beginStatement, {}, nullptr, nullptr))
    return false;
  for (const std::string& statement : statements) {
    if (!executeGeneralSQLQueryWithCallbackAndContext(statement, {}, nullptr, nullptr)) {
      return rollBackFailedTransaction(rollbackStatement);
    }
  }
  if (!updateCurrentVersion()) return rollBackFailedTransaction(rollbackStatement);
  return endTransaction(endStatement, rollbackStatement);
}

bool NUVSqliteWrapper::createCompleteNUVDataBase() {
  return runStatementsAndUpdateVersion(NUVSchema::createCompleteDatabaseStatements(), kBeginCreate,
                                       kEndCreate, kRollbackCreate);
}

bool NUVSqliteWrapper::updateCurrentVersion() {
  const NUVColumnMap version = {
      {NUVSchema::kKey, NUVSchema::kSchemaVersionKey},
      {NUVSchema::kValue, std::to_string(NUVSchema::kCurrentSchemaVersion)}};
  if (!insertOrReplaceRecordWithMapIntoTable(version, NUVSchema::kNuvMeta)) return false;
  const NUVColumnMap compatibility = {
      {NUVSchema::kKey, NUVSchema::kSchemaCompatibilityVersionKey},
      {NUVSchema::kValue, std::to_string(NUVSchema::kSchemaCompatibilityVersion)}};
  return insertOrReplaceRecordWithMapIntoTable(compatibility, NUVSchema::kNuvMeta);
}

bool NUVSqliteWrapper::getNUVDbSchemaVersion(int* version, int* compatibilityVersion) {
  if (version == nullptr || compatibilityVersion == nullptr) return false;
  if (!executeGeneralSQLQueryWithCallbackAndContext("select count(*) from nuv_meta", {}, nullptr,
                                                    nullptr)) {
    // Only a missing table means a file from before nuv_meta; a busy or damaged file must not
    // be taken for one and "upgraded".
    if (!lastFailureWasMissingTable()) return false;
    *version = 0;
    *compatibilityVersion = 0;
    return true;
  }
  NUVColumnMap versionValue = {{NUVSchema::kValue, ""}};
  if (!getMapValuesWithMapAndPredicatesFromTable({{NUVSchema::kKey, NUVSchema::kSchemaVersionKey}},
                                                 kNUVComparisonEquals, kNUVJoinerAnd,
                                                 NUVSchema::kNuvMeta, &versionValue)) {
    return false;
  }
  NUVColumnMap compatibilityValue = {{NUVSchema::kValue, ""}};
  if (!getMapValuesWithMapAndPredicatesFromTable(
          {{NUVSchema::kKey, NUVSchema::kSchemaCompatibilityVersionKey}}, kNUVComparisonEquals,
          kNUVJoinerAnd, NUVSchema::kNuvMeta, &compatibilityValue)) {
    return false;
  }
  *version = leadingDecimal(versionValue[NUVSchema::kValue]);
  *compatibilityVersion = leadingDecimal(compatibilityValue[NUVSchema::kValue]);
  return true;
}

bool NUVSqliteWrapper::updateNUVDbSchema() {
  int version = 0;
  int compatibilityVersion = 0;
  if (!getNUVDbSchemaVersion(&version, &compatibilityVersion)) return false;
  // A later installer's layout that declares older readers incompatible, or a version that
  // no installer writes: reading or deleting rows in it could damage what it means.
  if (compatibilityVersion > NUVSchema::kCurrentSchemaVersion || version < 0) {
    lastResult_ = SQLITE_FORMAT;
    lastErrorMessage_ = "unsupported schema version";
    return false;
  }
  // A newer layout that stays readable is used as it is; writing our version over it would
  // mislead the installer that wrote it.
  if (version >= NUVSchema::kCurrentSchemaVersion) return true;

  if (!executeGeneralSQLQueryWithCallbackAndContext(kBeginCreate, {}, nullptr, nullptr))
    return false;
  // The version rows are written by the upgrade step itself, in the step's transaction: a
  // mark committed here would survive a failed step and hide the old tables for good.
  // Neither a failed creation nor a failed commit is the open's verdict: a nuv_meta without
  // version rows (an earlier step failed after making it) refuses a second creation, and the
  // step below writes its rows into it; without nuv_meta the step fails, with its own cause.
  if (version == 0 && !executeGeneralSQLQueryWithCallbackAndContext(
                          NUVSchema::createNuvMetaStatement(), {}, nullptr, nullptr)) {
    (void)rollBackFailedTransaction(kRollbackCreate);
  } else {
    (void)endTransaction(kEndCreate, kRollbackCreate);
  }
  return upgradeSchemaToLatestVersion(version);
}

bool NUVSqliteWrapper::upgradeSchemaToLatestVersion(int storedVersion) {
  const int firstStep = storedVersion == 0 ? 1 : storedVersion;
  if (firstStep >= NUVSchema::kCurrentSchemaVersion) return true;
  if (firstStep != 1) {
    lastResult_ = SQLITE_FORMAT;
    lastErrorMessage_ = "no upgrade step from this schema version";
    return false;
  }
  return runStatementsAndUpdateVersion(NUVSchema::upgradeFromVersion1Statements(), kBeginStep,
                                       kEndStep, kRollbackStep);
}
