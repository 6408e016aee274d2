// Product, package and reference lists of NUVWrapper::NUVDBCommunicator.
#include <cstdlib>

#include "installdb/nuv/NUVDBCommunicator.h"
#include "installdb/nuv/NUVSchema.h"

namespace NUVWrapper {
namespace {

// Returns a zeroed block from calloc for `count` elements, or null when memory runs out; a count
// of zero still gets one element, so an empty list comes back as a real, non-null array. Each
// caller hands the block to memoryPool_ right away.
template <typename T>
[[nodiscard]] T* allocateArray(size_t count) {
  return static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T)));
}

}  // namespace

// Reads one direction of product_reference_info for one product and fills *references with the
// rows. For WhatItReferences the given product fills the last three places of the query map, and
// the rows' QUVCode, ProductVersion and ProcessorFamily are read. Otherwise it fills the first
// three places, and the Referencing columns are read. The column order matches what referenceAtRow
// expects.
AshcombeStatus NUVDBCommunicator::readReferences(const char* productCode,
                                                 const char* productVersion,
                                                 ZTProcessorFamily family,
                                                 ReferenceDirection direction,
                                                 std::vector<ProductReference>* references) {
  if (productCode == nullptr || productVersion == nullptr || !isAddressableFamily(family)) {
    return AshcombeStatus_InvalidArgument;
  }
  const bool referenced = direction == ReferenceDirection::WhatItReferences;
  NUVColumnMap where;
  if (referenced) {
    insertIntoQueryMap(where, nullptr, nullptr, ZTProcessorFamily_None, nullptr, nullptr, nullptr,
                       productCode, productVersion, family);
  } else {
    insertIntoQueryMap(where, productCode, productVersion, family, nullptr, nullptr, nullptr,
                       nullptr, nullptr, ZTProcessorFamily_None);
  }
  ResultSet rows(referenced
                     ? std::vector<std::string>{NUVSchema::kQUVCode, NUVSchema::kProductVersion,
                                                NUVSchema::kProcessorFamily, NUVSchema::kType}
                     : std::vector<std::string>{
                           NUVSchema::kReferencingQUVCode, NUVSchema::kReferencingProductVersion,
                           NUVSchema::kReferencingProcessorFamily, NUVSchema::kType});
  const AshcombeStatus status = readRows(NUVSchema::kProductReferenceInfo, where, &rows);
  if (status != AshcombeStatus_Success) return status;
  // The list is cleared only after the read succeeded, so on any other status *references keeps
  // whatever it held.
  references->clear();
  for (int row = 0; row < rows.getNumberOfRows(); ++row) {
    references->push_back(referenceAtRow(rows, row));
  }
  return AshcombeStatus_Success;
}

// Reads columns 0 to 3 as code, version, family text and type, then turns the family text into the
// enum. In getAllTopLevelProductsList the fourth column is Status, so that row's status text ends
// up in `type`.
NUVDBCommunicator::ProductReference NUVDBCommunicator::referenceAtRow(const ResultSet& rows,
                                                                      int row) {
  ProductReference reference;
  std::string family;
  // The callers pass a row below getNumberOfRows() of a set made with these four columns.
  (void)rows.getValueAtRowAndColumn(row, 0, &reference.code);
  (void)rows.getValueAtRowAndColumn(row, 1, &reference.version);
  (void)rows.getValueAtRowAndColumn(row, 2, &family);
  (void)rows.getValueAtRowAndColumn(row, 3, &reference.type);
  reference.family = toProcessorFamilyEnum(family);
  return reference;
}

// Does no argument check of its own; getInstalledPackagesForProduct checks before calling. Only
// the product's code, version and family are filtered on.
AshcombeStatus NUVDBCommunicator::readPackages(const char* productCode, const char* productVersion,
                                               ZTProcessorFamily family,
                                               std::vector<Package>* packages) {
  NUVColumnMap where;
  insertIntoQueryMap(where, productCode, productVersion, family, nullptr, nullptr, nullptr, nullptr,
                     nullptr, ZTProcessorFamily_None);
  ResultSet rows({NUVSchema::kPackageName, NUVSchema::kPackageVersion});
  const AshcombeStatus status = readRows(NUVSchema::kPackageInstallationInfo, where, &rows);
  if (status != AshcombeStatus_Success) return status;
  packages->clear();
  for (int row = 0; row < rows.getNumberOfRows(); ++row) {
    Package package;
    // The row is below getNumberOfRows(), and the set was made with these two columns.
    (void)rows.getValueAtRowAndColumn(row, 0, &package.name);
    (void)rows.getValueAtRowAndColumn(row, 1, &package.version);
    packages->push_back(std::move(package));
  }
  return AshcombeStatus_Success;
}

// Copies references into C structs whose every block belongs to memoryPool_. Each block is
// registered as soon as it is allocated, so an out-of-memory return part way through leaves
// nothing for the caller to free. *list and *count are written only on full success. Example: two
// references give a two-slot pointer array, one int holding 2, and two records with three pooled
// texts each.
AshcombeStatus NUVDBCommunicator::poolReferenceList(const std::vector<ProductReference>& references,
                                                    ZTProdRefStruct*** list, int** count) {
  auto** array = allocateArray<ZTProdRefStruct*>(references.size());
  memoryPool_.addToMemoryPool(array);
  auto* countBlock = allocateArray<int>(1);
  memoryPool_.addToMemoryPool(countBlock);
  // Both blocks are in the pool before this check, so neither is lost when the other failed.
  if (array == nullptr || countBlock == nullptr) return AshcombeStatus_OutOfMemory;
  for (size_t index = 0; index < references.size(); ++index) {
    auto* record = allocateArray<ZTProdRefStruct>(1);
    memoryPool_.addToMemoryPool(record);
    if (record == nullptr) return AshcombeStatus_OutOfMemory;
    record->p_quvCode = poolText(references[index].code);
    record->p_prodVersion = poolText(references[index].version);
    record->procFamily = references[index].family;
    record->type = poolText(references[index].type);
    if (record->p_quvCode == nullptr || record->p_prodVersion == nullptr ||
        record->type == nullptr) {
      return AshcombeStatus_OutOfMemory;
    }
    // A slot is filled only after its record and all three texts exist.
    array[index] = record;
  }
  *countBlock = static_cast<int>(references.size());
  *list = array;
  *count = countBlock;
  return AshcombeStatus_Success;
}

// Checks the out-pointers here; readReferences checks the product arguments.
AshcombeStatus NUVDBCommunicator::readReferenceList(const char* productCode,
                                                    const char* productVersion,
                                                    ZTProcessorFamily family,
                                                    ReferenceDirection direction,
                                                    ZTProdRefStruct*** list, int** count) {
  if (list == nullptr || count == nullptr) return AshcombeStatus_InvalidArgument;
  std::vector<ProductReference> references;
  const AshcombeStatus status =
      readReferences(productCode, productVersion, family, direction, &references);
  if (status != AshcombeStatus_Success) return status;
  return poolReferenceList(references, list, count);
}

// Dependent products are those this product references.
AshcombeStatus NUVDBCommunicator::getProductDependentProductList(const char* productCode,
                                                                 const char* productVersion,
                                                                 ZTProcessorFamily family,
                                                                 ZTProdRefStruct*** list,
                                                                 int** count) {
  return readReferenceList(productCode, productVersion, family,
                           ReferenceDirection::WhatItReferences, list, count);
}

// Referencing products are those that reference this product.
AshcombeStatus NUVDBCommunicator::getProductReferenceProductList(const char* productCode,
                                                                 const char* productVersion,
                                                                 ZTProcessorFamily family,
                                                                 ZTProdRefStruct*** list,
                                                                 int** count) {
  return readReferenceList(productCode, productVersion, family,
                           ReferenceDirection::WhatReferencesIt, list, count);
}

// Reads every row of product_installation_info (an empty query map) and keeps the products that no
// reference row points at, with one reference query per product.
AshcombeStatus NUVDBCommunicator::getAllTopLevelProductsList(ZTProdRefStruct*** list, int** count) {
  if (list == nullptr || count == nullptr) return AshcombeStatus_InvalidArgument;
  ResultSet rows({NUVSchema::kQUVCode, NUVSchema::kProductVersion, NUVSchema::kProcessorFamily,
                  NUVSchema::kStatus});
  const AshcombeStatus status = readRows(NUVSchema::kProductInstallationInfo, {}, &rows);
  if (status != AshcombeStatus_Success) return status;

  std::vector<ProductReference> topLevel;
  // Reused for each product; readReferences clears it on success, and its contents are never used.
  std::vector<ProductReference> referencing;
  for (int row = 0; row < rows.getNumberOfRows(); ++row) {
    ProductReference product = referenceAtRow(rows, row);
    // Only "nothing references it" makes a product top-level; a referenced product and one
    // whose family cannot be addressed are left out. A failed read is no answer: callers
    // take an empty list for "everything removed", so the failure is reported instead. Only
    // the answer is needed, so the referencing lists are not copied into the pool.
    const AshcombeStatus referenced =
        readReferences(product.code.c_str(), product.version.c_str(), product.family,
                       ReferenceDirection::WhatReferencesIt, &referencing);
    if (referenced == AshcombeStatus_NotFound) {
      topLevel.push_back(std::move(product));
    } else if (referenced != AshcombeStatus_Success &&
               referenced != AshcombeStatus_InvalidArgument) {
      return referenced;
    }
  }
  // With no top-level product nothing is pooled, and *list and *count stay untouched.
  if (topLevel.empty()) return AshcombeStatus_NotFound;
  return poolReferenceList(topLevel, list, count);
}

// Builds one pooled ZTProdStruct that holds the product's packages. Code, version and family are
// copied from the arguments rather than from the rows. As in poolReferenceList, every block joins
// memoryPool_ on allocation, and *product is written only at the end.
AshcombeStatus NUVDBCommunicator::getInstalledPackagesForProduct(const char* productCode,
                                                                 const char* productVersion,
                                                                 ZTProcessorFamily family,
                                                                 ZTProdStruct** product) {
  if (productCode == nullptr || productVersion == nullptr || product == nullptr ||
      !isAddressableFamily(family)) {
    return AshcombeStatus_InvalidArgument;
  }
  std::vector<Package> packages;
  const AshcombeStatus status = readPackages(productCode, productVersion, family, &packages);
  if (status != AshcombeStatus_Success) return status;

  auto* record = allocateArray<ZTProdStruct>(1);
  memoryPool_.addToMemoryPool(record);
  // A product with no packages still gets a one-slot array, so p_packages is non-null whenever
  // numPackages is 0.
  auto** array = allocateArray<ZTPackageStruct*>(packages.size());
  memoryPool_.addToMemoryPool(array);
  if (record == nullptr || array == nullptr) return AshcombeStatus_OutOfMemory;
  record->p_quvCode = poolText(productCode);
  record->p_prodVersion = poolText(productVersion);
  record->procFamily = family;
  if (record->p_quvCode == nullptr || record->p_prodVersion == nullptr)
    return AshcombeStatus_OutOfMemory;
  for (size_t index = 0; index < packages.size(); ++index) {
    auto* package = allocateArray<ZTPackageStruct>(1);
    memoryPool_.addToMemoryPool(package);
    if (package == nullptr) return AshcombeStatus_OutOfMemory;
    package->p_packageName = poolText(packages[index].name);
    package->p_packageVersion = poolText(packages[index].version);
    if (package->p_packageName == nullptr || package->p_packageVersion == nullptr) {
      return AshcombeStatus_OutOfMemory;
    }
    array[index] = package;
  }
  record->p_packages = array;
  record->numPackages = static_cast<int32_t>(packages.size());
  *product = record;
  return AshcombeStatus_Success;
}

}  // namespace NUVWrapper
