// NUVWrapper::NUVDBCommunicator: the table-level meaning of ztnuv.db. It finds and opens the
// database in a session's mode, maps SQLite results to AshcombeStatus values, reads product
// meta values, lists products, packages and references, and deletes a product together with
// what only it references.
//
// A product is the triple (code, version, ZTProcessorFamily), its family stored as "32Bit" or
// "64Bit". A product_reference_info row says that the product in its first three columns is
// referenced by (is a dependency of) the product in its Referencing columns.
//
// Ownership: every array, record, text and count that a list or package query hands out is
// owned by this communicator's pool and freed when the communicator is destroyed (when its
// session closes). Outputs are written only when the result is 0; partial outputs are never
// handed out.
//
// Not thread-safe: used by one thread at a time, through its session.
#pragma once

#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "installdb/nuv/MemoryManager.h"
#include "installdb/nuv/NUVSqliteWrapper.h"
#include "installdb/nuv/nuvDbTypes.h"

namespace NUVWrapper {

class NUVDBCommunicator {
 public:
  NUVDBCommunicator();
  // Closes the engine (no effect when already closed), then frees the pool and the engine.
  virtual ~NUVDBCommunicator();
  NUVDBCommunicator(const NUVDBCommunicator&) = delete;
  NUVDBCommunicator& operator=(const NUVDBCommunicator&) = delete;

  // Opens "<PathType 3>/Korvo/vorn/ztnuv.db", creating the folder (with its missing parents,
  // owner and mode left alone) when it does not exist; mode 0 opens read-only, any other
  // value read-write-create. Returns 0, 22 when the well-known folder cannot be found, or the
  // mapped cause of the failed open (22 no file in read-only mode, 21 a read-only open that
  // needs to write the schema, 14 busy, 23 not a database, 25 an incompatible layout).
  // Once opened, a further call reports the outcome of that open again (a failed open still
  // holds its connection until finalize()).
  [[nodiscard]] AshcombeStatus init(DBOpenMode mode);
  // Closes the engine: 0, or 3 when the close fails.
  [[nodiscard]] AshcombeStatus finalize();

  [[nodiscard]] static AshcombeStatus mapSqliteErrorToAshcombeStatus(int sqliteResult);
  // "32Bit" and "64Bit" (exact, case-sensitive); anything else is ZTProcessorFamily_None.
  [[nodiscard]] static ZTProcessorFamily toProcessorFamilyEnum(const std::string& storedFamily);
  // 0 and 1: the families a product can be addressed by.
  [[nodiscard]] static bool isAddressableFamily(ZTProcessorFamily family);
  // Adds each given value under its column name; a null text adds nothing, and a family other
  // than 0 or 1 adds nothing.
  static void insertIntoQueryMap(NUVColumnMap& map, const char* productCode,
                                 const char* productVersion, ZTProcessorFamily family,
                                 const char* packageName, const char* packageVersion,
                                 const char* key, const char* referencingProductCode,
                                 const char* referencingProductVersion,
                                 ZTProcessorFamily referencingFamily);

  // The product's meta value for a key number (other numbers mean the empty key) or a key
  // text. 0 and the value; 10 without a row; 1 for an absent code, version or key text or a
  // family other than 0 or 1 (nothing is read); otherwise the mapped SQLite failure. *value is
  // written only on 0.
  [[nodiscard]] AshcombeStatus getProductMetaInfo(const char* productCode, const char* productVersion,
                                                  ZTProcessorFamily family, ProductMetaInfoKey key,
                                                  std::string* value);
  [[nodiscard]] AshcombeStatus getProductMetaInfo(const char* productCode, const char* productVersion,
                                                  ZTProcessorFamily family, const char* key, std::string* value);

  // The product with its packages (code, version and family from the arguments): 0, 10 when
  // it has no package, or the mapped failure.
  [[nodiscard]] AshcombeStatus getInstalledPackagesForProduct(const char* productCode, const char* productVersion,
                                                              ZTProcessorFamily family, ZTProdStruct** product);
  // The products this product references; `type` is the reference's Type. 0, 10 for none, 1
  // for invalid arguments, or the mapped failure.
  [[nodiscard]] AshcombeStatus getProductDependentProductList(const char* productCode, const char* productVersion,
                                                              ZTProcessorFamily family, ZTProdRefStruct*** list,
                                                              int** count);
  // The products that reference this product; as above.
  [[nodiscard]] AshcombeStatus getProductReferenceProductList(const char* productCode, const char* productVersion,
                                                              ZTProcessorFamily family, ZTProdRefStruct*** list,
                                                              int** count);
  // Products of product_installation_info, in row order, that nothing references and whose
  // family is "32Bit" or "64Bit"; `type` is the product's Status. 0, 10 for none, 1 for an
  // absent place, or the mapped failure, also of one product's reference read.
  [[nodiscard]] AshcombeStatus getAllTopLevelProductsList(ZTProdRefStruct*** list, int** count);

  // Deletes the product's row, its meta rows and its outgoing references.
  [[nodiscard]] AshcombeStatus deleteProductInfo(const char* productCode, const char* productVersion,
                                                 ZTProcessorFamily family);
  // Deletes one package's rows, meta rows and package references.
  [[nodiscard]] AshcombeStatus deletePackageInfo(const char* productCode, const char* productVersion,
                                                 ZTProcessorFamily family, const char* packageName,
                                                 const char* packageVersion);
  // Deletes the one reference from the referencing product to the referenced one.
  [[nodiscard]] AshcombeStatus deleteDependentProduct(const char* referencingProductCode,
                                                      const char* referencingProductVersion,
                                                      ZTProcessorFamily referencingFamily,
                                                      const char* referencedProductCode,
                                                      const char* referencedProductVersion,
                                                      ZTProcessorFamily referencedFamily);
  // Deletes the product and, first, each product that only it references (recursively, never
  // entering a product twice, under the dependent's "LatestInstalledVersion" when set and no
  // other product references that version), then its packages, the product rows of its
  // "BaseVersion" (unless another product references that version), and its own rows. One
  // transaction: 0
  // when everything was deleted, else nothing is and the first failing status is returned.
  // A dependent whose family text is neither "32Bit" nor "64Bit" cannot be addressed and is
  // left in place. 1 for an absent code or version or a family other than 0 or 1.
  [[nodiscard]] AshcombeStatus deleteTopLevelProduct(const char* productCode, const char* productVersion,
                                                     ZTProcessorFamily family);

 private:
  struct ProductReference {
    std::string code;
    std::string version;
    ZTProcessorFamily family;
    std::string type;
  };
  struct Package {
    std::string name;
    std::string version;
  };
  using ProductKey = std::tuple<std::string, std::string, ZTProcessorFamily>;
  // Which side of product_reference_info rows a reference read looks from.
  enum class ReferenceDirection {
    // The products this one references: rows whose Referencing columns are this product.
    WhatItReferences,
    // The products that reference this one: rows whose first three columns are this product.
    WhatReferencesIt,
  };

  // Code, version, family text and type from the first four columns of a row.
  [[nodiscard]] static ProductReference referenceAtRow(const ResultSet& rows, int row);
  [[nodiscard]] AshcombeStatus failureStatus() const;
  [[nodiscard]] AshcombeStatus readRows(const char* table, const NUVColumnMap& where, ResultSet* rows);
  [[nodiscard]] AshcombeStatus readReferences(const char* productCode, const char* productVersion,
                                              ZTProcessorFamily family, ReferenceDirection direction,
                                              std::vector<ProductReference>* references);
  [[nodiscard]] AshcombeStatus readReferenceList(const char* productCode, const char* productVersion,
                                                 ZTProcessorFamily family, ReferenceDirection direction,
                                                 ZTProdRefStruct*** list, int** count);
  [[nodiscard]] AshcombeStatus readPackages(const char* productCode, const char* productVersion,
                                            ZTProcessorFamily family, std::vector<Package>* packages);
  [[nodiscard]] AshcombeStatus deleteRows(const char* table, const NUVColumnMap& where);
  // Runs the deletions (table, where-map) in order and stops at the first failure.
  [[nodiscard]] AshcombeStatus deleteRowsInOrder(
      std::initializer_list<std::pair<const char*, const NUVColumnMap*>> deletions);
  [[nodiscard]] AshcombeStatus deleteProductTree(const std::string& productCode,
                                                 const std::string& productVersion, ZTProcessorFamily family,
                                                 std::set<ProductKey>* entered);
  // The status of reading what references the product (0, 10, 1 for a family that cannot be
  // addressed, or a failure); *byOthers tells whether a product other than `owner` does.
  [[nodiscard]] AshcombeStatus readWhetherReferencedByOthers(const std::string& productCode,
                                                             const std::string& productVersion,
                                                             ZTProcessorFamily family, const ProductKey& owner,
                                                             bool* byOthers);
  [[nodiscard]] AshcombeStatus deleteOnlyReferencedDependents(const std::string& productCode,
                                                              const std::string& productVersion,
                                                              ZTProcessorFamily family,
                                                              std::set<ProductKey>* entered);
  // Copies into the pool; null when memory runs out.
  [[nodiscard]] const char* poolText(const std::string& text);
  [[nodiscard]] AshcombeStatus poolReferenceList(const std::vector<ProductReference>& references,
                                                 ZTProdRefStruct*** list, int** count);

  std::string databasePath_;
  std::unique_ptr<NUVSqliteWrapper> engine_;
  MemoryManager memoryPool_;
  // The outcome of the open that the engine's connection comes from.
  AshcombeStatus openStatus_ = AshcombeStatus_Success;
};

}  // namespace NUVWrapper
