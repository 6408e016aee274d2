/*
 * Builds every schema statement from one table list: currentTables() holds each table's columns,
 * declared types and key flags. createTableStatement turns one entry into SQL; the fresh-database,
 * nuv_meta and upgrade builders all go through it. The upgrade copies each product table into a
 * "_new" twin under the same definition, fills in the family columns, then swaps the twin in. The
 * known-name checks scan the same list.
 */
#include "installdb/nuv/NUVSchema.h"

#include <algorithm>

namespace NUVSchema {
namespace {

// The declared type of the code, version, family and name columns.
constexpr std::string_view kCode = "varchar(36)";

// Version-1 indexes, dropped before the tables are rebuilt; the installers named them.
constexpr std::string_view kVersion1Indexes[] = {
    "PackageInstallationInfo_index_all",
    "PackageInstallationMetaInfo_index_all",
    "ProductInstallationInfo_index_all",
    "ProductInstallationMetaInfo_index_all",
};

// The step from version 1 rebuilds the tables in this order.
constexpr std::string_view kUpgradeOrder[] = {
    kProductInstallationInfo, kProductInstallationMetaInfo,
    kPackageInstallationInfo, kPackageInstallationMetaInfo,
    kProductReferenceInfo,    kPackageReferenceInfo,
    kUserActionInfo,
};

// Every name passed here (nuv_meta and each entry of kUpgradeOrder) is in currentTables(), so the
// search always finds a table.
[[nodiscard]] const TableDefinition& tableNamed(std::string_view name) {
  const auto& tables = currentTables();
  return *std::find_if(tables.begin(), tables.end(),
                       [name](const TableDefinition& table) { return table.name == name; });
}

// Separates the names with ", " and gives "" for an empty list; {"Key", "Value"} becomes "Key,
// Value".
[[nodiscard]] std::string joined(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::string_view name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

}  // namespace

const std::vector<TableDefinition>& currentTables() {
  // Built once, on the first call; the order of this list is the creation order.
  static const std::vector<TableDefinition> tables = {
      {kProductInstallationInfo,
       {{kQUVCode, kCode, true},
        {kProductVersion, kCode, true},
        {kProcessorFamily, kCode, true},
        {kStatus, "INT", false}}},
      {kPackageInstallationInfo,
       {{kQUVCode, kCode, true},
        {kProductVersion, kCode, true},
        {kProcessorFamily, kCode, true},
        {kPackageName, kCode, true},
        {kPackageVersion, kCode, true}}},
      {kProductInstallationMetaInfo,
       {{kQUVCode, kCode, true},
        {kProductVersion, kCode, true},
        {kProcessorFamily, kCode, true},
        {kKey, "TEXT", true},
        {kValue, "TEXT", false}}},
      {kPackageInstallationMetaInfo,
       {{kQUVCode, kCode, true},
        {kProductVersion, kCode, true},
        {kProcessorFamily, kCode, true},
        {kPackageName, kCode, true},
        {kPackageVersion, kCode, true},
        {kKey, "TEXT", true},
        {kValue, "TEXT", false}}},
      {kProductReferenceInfo,
       {{kQUVCode, kCode, true},
        {kProductVersion, kCode, true},
        {kProcessorFamily, kCode, true},
        {kReferencingQUVCode, kCode, true},
        {kReferencingProductVersion, kCode, true},
        {kReferencingProcessorFamily, kCode, true},
        {kType, "varchar", false}}},
      {kPackageReferenceInfo,
       {{kPackageName, kCode, true},
        {kPackageVersion, kCode, true},
        {kQUVCode, kCode, true},
        {kProductVersion, kCode, true},
        {kProcessorFamily, kCode, true},
        {kType, "TEXT", false}}},
      {kUserActionInfo,
       {{kQUVCode, kCode, true},
        {kProductVersion, kCode, true},
        {kProcessorFamily, kCode, true},
        {kAction, "TEXT", true},
        {kTimeOfAction, "TEXT", true}}},
      {kNuvMeta, {{kKey, "TEXT", true}, {kValue, "TEXT", false}}},
  };
  return tables;
}

std::vector<std::string_view> productTableNames() {
  std::vector<std::string_view> names;
  for (const TableDefinition& table : currentTables()) {
    if (table.name != kNuvMeta) names.push_back(table.name);
  }
  return names;
}

bool isProcessorFamilyColumn(std::string_view column) {
  return column == kProcessorFamily || column == kReferencingProcessorFamily;
}

// Each column is followed by ", ", so the constraint clause closes the list, with the key columns
// in declared order. For nuv_meta this gives "CREATE TABLE nuv_meta ( Key TEXT, Value TEXT,
// constraint pk PRIMARY KEY ( Key) )". `createdName` lets the upgrade create a "_new" copy with
// the same columns.
std::string createTableStatement(const TableDefinition& table, std::string_view createdName) {
  std::string statement = "CREATE TABLE ";
  statement += createdName;
  statement += " ( ";
  std::vector<std::string_view> keyColumns;
  for (const ColumnDefinition& column : table.columns) {
    statement += column.name;
    statement += ' ';
    statement += column.declaredType;
    statement += ", ";
    if (column.inPrimaryKey) keyColumns.push_back(column.name);
  }
  statement += "constraint pk PRIMARY KEY ( ";
  statement += joined(keyColumns);
  statement += ") )";
  return statement;
}

std::vector<std::string> createCompleteDatabaseStatements() {
  std::vector<std::string> statements;
  for (const TableDefinition& table : currentTables()) {
    statements.push_back(createTableStatement(table, table.name));
  }
  return statements;
}

std::string createNuvMetaStatement() {
  return createTableStatement(tableNamed(kNuvMeta), kNuvMeta);
}

// Produces 4 DROP INDEX statements, then for each of the 7 tables a CREATE, an INSERT, one UPDATE
// per family column, a DROP and a RENAME. That is 4 + 7 × 4 + 8 UPDATEs, since
// product_reference_info has two family columns and the other six tables one each: 40 statements.
std::vector<std::string> upgradeFromVersion1Statements() {
  std::vector<std::string> statements;
  for (std::string_view index : kVersion1Indexes) {
    statements.push_back("DROP INDEX " + std::string(index));
  }
  for (std::string_view name : kUpgradeOrder) {
    const TableDefinition& table = tableNamed(name);
    const std::string newName = std::string(name) + "_new";
    std::vector<std::string_view> version1Columns;
    std::vector<std::string_view> familyColumns;
    for (const ColumnDefinition& column : table.columns) {
      (isProcessorFamilyColumn(column.name) ? familyColumns : version1Columns)
          .push_back(column.name);
    }
    // Only columns that version 1 has are copied. For product_reference_info this is "QUVCode,
    // ProductVersion, ReferencingQUVCode, ReferencingProductVersion, Type".
    const std::string columnList = joined(version1Columns);
    statements.push_back(createTableStatement(table, newName));
    statements.push_back("INSERT INTO " + newName + " ( " + columnList + " ) SELECT " + columnList +
                         " FROM " + std::string(name));
    // Version 1 knew no processor family: its rows are taken as 64-bit products.
    for (std::string_view family : familyColumns) {
      statements.push_back("UPDATE " + newName + " SET " + std::string(family) + " = '64Bit'");
    }
    // The old table is dropped before the rename, because the new table takes its name.
    statements.push_back("DROP TABLE " + std::string(name));
    statements.push_back("ALTER TABLE " + newName + " RENAME TO " + std::string(name));
  }
  return statements;
}

bool isKnownTable(std::string_view name) {
  const auto& tables = currentTables();
  return std::any_of(tables.begin(), tables.end(),
                     [name](const TableDefinition& table) { return table.name == name; });
}

// Matches a column of any table; it does not say which table the column belongs to.
bool isKnownColumn(std::string_view name) {
  for (const TableDefinition& table : currentTables()) {
    for (const ColumnDefinition& column : table.columns) {
      if (column.name == name) return true;
    }
  }
  return false;
}

}  // namespace NUVSchema
