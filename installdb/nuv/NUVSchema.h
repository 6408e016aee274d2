// The layout of ztnuv.db as the newest installer generation writes it, and the fixed
// vocabulary of table and column names from which every statement of this library is built.
//
// Schema version 2 is current. Version-1 files (written only by installers) lack the processor
// family columns and carry four indexes; the step from 1 to 2 rebuilds each product table.
// The installers rely on these exact names, declared types and the primary-key constraint
// name "pk"; nothing here may add an index or a column to their file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace NUVSchema {

inline constexpr int kCurrentSchemaVersion = 2;
inline constexpr int kSchemaCompatibilityVersion = 1;
inline constexpr const char* kSchemaVersionKey = "schema_version";
inline constexpr const char* kSchemaCompatibilityVersionKey = "schema_compatibility_version";

inline constexpr const char* kProductInstallationInfo = "product_installation_info";
inline constexpr const char* kPackageInstallationInfo = "package_installation_info";
inline constexpr const char* kProductInstallationMetaInfo = "product_installation_meta_info";
inline constexpr const char* kPackageInstallationMetaInfo = "package_installation_meta_info";
inline constexpr const char* kProductReferenceInfo = "product_reference_info";
inline constexpr const char* kPackageReferenceInfo = "Package_reference_info";
inline constexpr const char* kUserActionInfo = "user_action_info";
inline constexpr const char* kNuvMeta = "nuv_meta";

inline constexpr const char* kQUVCode = "QUVCode";
inline constexpr const char* kProductVersion = "ProductVersion";
inline constexpr const char* kProcessorFamily = "ProcessorFamily";
inline constexpr const char* kStatus = "Status";
inline constexpr const char* kPackageName = "PackageName";
inline constexpr const char* kPackageVersion = "PackageVersion";
inline constexpr const char* kKey = "Key";
inline constexpr const char* kValue = "Value";
inline constexpr const char* kReferencingQUVCode = "ReferencingQUVCode";
inline constexpr const char* kReferencingProductVersion = "ReferencingProductVersion";
inline constexpr const char* kReferencingProcessorFamily = "ReferencingProcessorFamily";
inline constexpr const char* kType = "Type";
inline constexpr const char* kAction = "Action";
inline constexpr const char* kTimeOfAction = "TimeOfAction";

struct ColumnDefinition {
  std::string_view name;
  std::string_view declaredType;
  bool inPrimaryKey;
};

struct TableDefinition {
  std::string_view name;
  std::vector<ColumnDefinition> columns;
};

// The eight tables of version 2 in the order they are created (nuv_meta last).
[[nodiscard]] const std::vector<TableDefinition>& currentTables();
// The seven tables that hold product data (all but nuv_meta), in creation order.
[[nodiscard]] std::vector<std::string_view> productTableNames();

// True for the processor family columns, which version 1 does not have.
[[nodiscard]] bool isProcessorFamilyColumn(std::string_view column);

// "CREATE TABLE <name> ( <column> <type>, ..., constraint pk PRIMARY KEY ( <key columns>) )".
[[nodiscard]] std::string createTableStatement(const TableDefinition& table, std::string_view createdName);

// The eight CREATE TABLE statements of a fresh version-2 database, in creation order.
[[nodiscard]] std::vector<std::string> createCompleteDatabaseStatements();
// The statement that gives a version-0 file its nuv_meta table.
[[nodiscard]] std::string createNuvMetaStatement();
// The 40 statements of the step from version 1 to version 2, in order.
[[nodiscard]] std::vector<std::string> upgradeFromVersion1Statements();

// The fixed vocabulary: statements are built only from these names.
[[nodiscard]] bool isKnownTable(std::string_view name);
[[nodiscard]] bool isKnownColumn(std::string_view name);

}  // namespace NUVSchema
