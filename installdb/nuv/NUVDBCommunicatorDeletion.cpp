// Deletions of NUVWrapper::NUVDBCommunicator. Rows of user_action_info are never deleted.
#include "installdb/nuv/NUVDBCommunicator.h"

#include <algorithm>

#include "installdb/nuv/NUVSchema.h"

namespace NUVWrapper {
namespace {

// Reads that found nothing are normal answers; any other failure means the database could
// not be read, and a deletion decided on it would be partial.
[[nodiscard]] bool isReadFailure(AshcombeStatus status) {
  // InvalidArgument is an answer too: the reads return it for a family that cannot be addressed,
  // and callers then leave that product alone instead of aborting the whole deletion.
  return status != AshcombeStatus_Success && status != AshcombeStatus_NotFound &&
         status != AshcombeStatus_InvalidArgument;
}

// IMMEDIATE takes the write lock at BEGIN, so a busy database fails here, before any row is read
// or deleted.
constexpr const char* kBeginDeletion = "BEGIN IMMEDIATE TRANSACTION";
constexpr const char* kCommitDeletion = "COMMIT TRANSACTION";
constexpr const char* kRollbackDeletion = "ROLLBACK TRANSACTION";

}  // namespace

// An engine failure goes through failureStatus, so it can never come back as Success.
AshcombeStatus NUVDBCommunicator::deleteRows(const char* table, const NUVColumnMap& where) {
  return engine_->deleteRecordWithMapFromDb(where, table) ? AshcombeStatus_Success
                                                          : failureStatus();
}

// Earlier deletions are not undone when a later one fails; only the transaction in
// deleteTopLevelProduct rolls them back.
AshcombeStatus NUVDBCommunicator::deleteRowsInOrder(
    std::initializer_list<std::pair<const char*, const NUVColumnMap*>> deletions) {
  for (const auto& [table, where] : deletions) {
    const AshcombeStatus status = deleteRows(table, *where);
    if (status != AshcombeStatus_Success) return status;
  }
  return AshcombeStatus_Success;
}

AshcombeStatus NUVDBCommunicator::deleteProductInfo(const char* productCode,
                                                    const char* productVersion,
                                                    ZTProcessorFamily family) {
  if (productCode == nullptr || productVersion == nullptr || !isAddressableFamily(family)) {
    return AshcombeStatus_InvalidArgument;
  }
  // The product triple alone identifies both its installation row and all of its meta rows.
  NUVColumnMap product;
  insertIntoQueryMap(product, productCode, productVersion, family, nullptr, nullptr, nullptr,
                     nullptr, nullptr, ZTProcessorFamily_None);
  // Outgoing links are rows where this product is on the Referencing side; rows in which other
  // products reference it stay.
  NUVColumnMap outgoing;
  insertIntoQueryMap(outgoing, nullptr, nullptr, ZTProcessorFamily_None, nullptr, nullptr, nullptr,
                     productCode, productVersion, family);
  return deleteRowsInOrder({{NUVSchema::kProductInstallationInfo, &product},
                            {NUVSchema::kProductInstallationMetaInfo, &product},
                            {NUVSchema::kProductReferenceInfo, &outgoing}});
}

AshcombeStatus NUVDBCommunicator::deletePackageInfo(const char* productCode,
                                                    const char* productVersion,
                                                    ZTProcessorFamily family,
                                                    const char* packageName,
                                                    const char* packageVersion) {
  if (productCode == nullptr || productVersion == nullptr || packageName == nullptr ||
      packageVersion == nullptr || !isAddressableFamily(family)) {
    return AshcombeStatus_InvalidArgument;
  }
  // The same five columns (product triple, package name and version) select the rows in all three
  // package tables.
  NUVColumnMap package;
  insertIntoQueryMap(package, productCode, productVersion, family, packageName, packageVersion,
                     nullptr, nullptr, nullptr, ZTProcessorFamily_None);
  return deleteRowsInOrder({{NUVSchema::kPackageInstallationInfo, &package},
                            {NUVSchema::kPackageInstallationMetaInfo, &package},
                            {NUVSchema::kPackageReferenceInfo, &package}});
}

AshcombeStatus NUVDBCommunicator::deleteDependentProduct(const char* referencingProductCode,
                                                         const char* referencingProductVersion,
                                                         ZTProcessorFamily referencingFamily,
                                                         const char* referencedProductCode,
                                                         const char* referencedProductVersion,
                                                         ZTProcessorFamily referencedFamily) {
  if (referencingProductCode == nullptr || referencingProductVersion == nullptr ||
      referencedProductCode == nullptr || referencedProductVersion == nullptr ||
      !isAddressableFamily(referencingFamily) || !isAddressableFamily(referencedFamily)) {
    return AshcombeStatus_InvalidArgument;
  }
  // The referenced product fills the first three columns and the referencing one the Referencing
  // columns, so the argument order is swapped relative to this method's parameters.
  NUVColumnMap link;
  insertIntoQueryMap(link, referencedProductCode, referencedProductVersion, referencedFamily,
                     nullptr, nullptr, nullptr, referencingProductCode, referencingProductVersion,
                     referencingFamily);
  return deleteRows(NUVSchema::kProductReferenceInfo, link);
}

AshcombeStatus NUVDBCommunicator::deleteTopLevelProduct(const char* productCode,
                                                        const char* productVersion,
                                                        ZTProcessorFamily family) {
  if (productCode == nullptr || productVersion == nullptr || !isAddressableFamily(family)) {
    return AshcombeStatus_InvalidArgument;
  }
  // One write transaction for the whole product: a failure (or a crash) never leaves it half
  // deleted, a locked database fails once instead of at every statement, and the journal is
  // written once.
  if (!engine_->executeGeneralSQLQueryWithCallbackAndContext(kBeginDeletion, {}, nullptr,
                                                             nullptr)) {
    return failureStatus();
  }
  // Shared across the whole recursion, so a product reached twice, through a cycle or along two
  // paths, is deleted only once.
  std::set<ProductKey> entered;
  AshcombeStatus status = deleteProductTree(productCode, productVersion, family, &entered);
  // Commit runs only after full success; a failed commit joins the rollback path below with its
  // own status.
  if (status == AshcombeStatus_Success && !engine_->executeGeneralSQLQueryWithCallbackAndContext(
                                              kCommitDeletion, {}, nullptr, nullptr)) {
    status = failureStatus();
  }
  if (status != AshcombeStatus_Success) {
    // The failure above is what the caller learns. A rollback that fails too leaves the
    // transaction to the close, which discards it; a later BEGIN on this connection fails
    // rather than writing into it.
    (void)engine_->executeGeneralSQLQueryWithCallbackAndContext(kRollbackDeletion, {}, nullptr, nullptr);
  }
  return status;
}

// Order matters: dependents are found through this product's outgoing links, which the final
// deleteProductInfo removes, so they are handled first, then packages, then the base version's
// rows, then the product's own rows.
AshcombeStatus NUVDBCommunicator::deleteProductTree(const std::string& productCode,
                                                    const std::string& productVersion,
                                                    ZTProcessorFamily family,
                                                    std::set<ProductKey>* entered) {
  // Marked before descending, so a cycle that leads back to this product stops here.
  entered->emplace(productCode, productVersion, family);
  AshcombeStatus status =
      deleteOnlyReferencedDependents(productCode, productVersion, family, entered);
  if (status != AshcombeStatus_Success) return status;

  std::vector<Package> packages;
  status = readPackages(productCode.c_str(), productVersion.c_str(), family, &packages);
  // NotFound means the product has no packages and skips the loop; only a real read failure
  // aborts.
  if (isReadFailure(status)) return status;
  if (status == AshcombeStatus_Success) {
    for (const Package& package : packages) {
      status = deletePackageInfo(productCode.c_str(), productVersion.c_str(), family,
                                 package.name.c_str(), package.version.c_str());
      if (status != AshcombeStatus_Success) return status;
    }
  }

  // Stays empty without a BaseVersion row, because getProductMetaInfo writes its output only on
  // success.
  std::string baseVersion;
  status = getProductMetaInfo(productCode.c_str(), productVersion.c_str(), family,
                              ProductMetaInfoKey_BaseVersion, &baseVersion);
  if (isReadFailure(status)) return status;
  if (!baseVersion.empty()) {
    // The base version is a product row of its own; while another product references it,
    // that product still needs it, as with a shared latest version.
    bool referencedByOthers = false;
    // This product is the owner, so references from it alone do not keep the base version alive.
    status = readWhetherReferencedByOthers(productCode, baseVersion, family,
                                           {productCode, productVersion, family},
                                           &referencedByOthers);
    if (isReadFailure(status)) return status;
    // Deleted when nothing else references it, which includes a read that found no references at
    // all (NotFound).
    if (status != AshcombeStatus_Success || !referencedByOthers) {
      status = deleteProductInfo(productCode.c_str(), baseVersion.c_str(), family);
      if (status != AshcombeStatus_Success) return status;
    }
  }
  // Removes the product row, its meta rows (BaseVersion included) and its outgoing links, which is
  // why every read above had to come first.
  return deleteProductInfo(productCode.c_str(), productVersion.c_str(), family);
}

AshcombeStatus NUVDBCommunicator::readWhetherReferencedByOthers(const std::string& productCode,
                                                                 const std::string& productVersion,
                                                                 ZTProcessorFamily family,
                                                                 const ProductKey& owner,
                                                                 bool* byOthers) {
  // *byOthers is computed whatever the status is; each caller trusts it only when the status is
  // Success.
  std::vector<ProductReference> referencing;
  const AshcombeStatus status =
      readReferences(productCode.c_str(), productVersion.c_str(), family,
                     ReferenceDirection::WhatReferencesIt, &referencing);
  *byOthers = std::any_of(referencing.begin(), referencing.end(),
                          [&owner](const ProductReference& reference) {
                            // Example: if only P references D, the single row equals owner and the
                            // result is false; one more row from Q makes it true.
                            return ProductKey{reference.code, reference.version,
                                              reference.family} != owner;
                          });
  return status;
}

AshcombeStatus NUVDBCommunicator::deleteOnlyReferencedDependents(const std::string& productCode,
                                                                 const std::string& productVersion,
                                                                 ZTProcessorFamily family,
                                                                 std::set<ProductKey>* entered) {
  std::vector<ProductReference> dependents;
  AshcombeStatus status =
      readReferences(productCode.c_str(), productVersion.c_str(), family,
                     ReferenceDirection::WhatItReferences, &dependents);
  if (isReadFailure(status)) return status;
  // NotFound (P references nothing) or InvalidArgument leaves nothing to delete before P's own
  // rows.
  if (status != AshcombeStatus_Success) return AshcombeStatus_Success;

  const ProductKey owner{productCode, productVersion, family};
  for (const ProductReference& dependent : dependents) {
    bool referencedByOthers = false;
    status = readWhetherReferencedByOthers(dependent.code, dependent.version, dependent.family,
                                           owner, &referencedByOthers);
    if (isReadFailure(status)) return status;
    // A dependent whose family cannot be addressed (1) is left alone, and so is one that
    // another product also references; P's link to it goes with P's own rows.
    if (status != AshcombeStatus_Success || referencedByOthers) continue;

    std::string latestVersion;
    status = getProductMetaInfo(dependent.code.c_str(), dependent.version.c_str(), dependent.family,
                                ProductMetaInfoKey_LatestInstalledVersion, &latestVersion);
    if (isReadFailure(status)) return status;
    // Example: dependent D 1.0 with LatestInstalledVersion 2.0 descends into D 2.0; without that
    // meta value, it descends into D 1.0.
    const std::string& deletedVersion = latestVersion.empty() ? dependent.version : latestVersion;
    // The latest version is a product of its own, which another product may reference
    // directly: then it is still needed and stays.
    if (deletedVersion != dependent.version) {
      // Checked only when the versions differ, because the read above already covered
      // dependent.version.
      status = readWhetherReferencedByOthers(dependent.code, deletedVersion, dependent.family,
                                             owner, &referencedByOthers);
      if (isReadFailure(status)) return status;
      // Any status other than Success, such as NotFound when nothing references the latest
      // version, counts as not referenced, so that version is deleted.
      referencedByOthers = status == AshcombeStatus_Success && referencedByOthers;
    }
    // A reference cycle (or a product referencing itself) ends at a product already entered.
    if (!referencedByOthers &&
        entered->count({dependent.code, deletedVersion, dependent.family}) == 0) {
      // Recurses with the same entered set; the first failure returns at once and unwinds to
      // deleteTopLevelProduct's rollback.
      status = deleteProductTree(dependent.code, deletedVersion, dependent.family, entered);
      if (status != AshcombeStatus_Success) return status;
    }
    // Reached for every dependent no other product references, whether or not its tree was
    // entered. The removed link names the dependent's listed version, not deletedVersion, because
    // that is what P's row holds.
    status =
        deleteDependentProduct(productCode.c_str(), productVersion.c_str(), family,
                               dependent.code.c_str(), dependent.version.c_str(), dependent.family);
    if (status != AshcombeStatus_Success) return status;
  }
  return AshcombeStatus_Success;
}

}  // namespace NUVWrapper
