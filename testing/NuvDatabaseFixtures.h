// Fixture writers for ztnuv.db, the newest installer generation's product database, in a
// machine image: the current layout (version 2) written through the project's own engine,
// the installers' version-1 layout written with plain SQL, raw statements for damaged
// contents, and a generator of large databases for benchmarks.
//
// Set-up failures throw std::runtime_error naming the path and the cause. Not thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// Where the nuvDb interface finds ztnuv.db on a macOS image.
inline constexpr const char* kNuvDatabaseFolder = "/Library/Application Support/Korvo/vorn";
inline constexpr const char* kNuvDatabasePath = "/Library/Application Support/Korvo/vorn/ztnuv.db";

// A product as stored: code, version and family text ("32Bit", "64Bit" or anything else).
struct NuvProduct {
  std::string code;
  std::string version;
  std::string family = "64Bit";
};

// Rows of the seven product tables. write() and writeVersion1() make the file (and its
// folder) and add every row in one transaction; the builder may be written more than once.
class NuvDatabaseContent {
 public:
  NuvDatabaseContent& product(const NuvProduct& product, std::string status = "1");
  NuvDatabaseContent& meta(const NuvProduct& product, std::string key, std::string value);
  NuvDatabaseContent& package(const NuvProduct& product, std::string name, std::string version);
  NuvDatabaseContent& packageMeta(const NuvProduct& product, std::string name, std::string version,
                                  std::string key, std::string value);
  NuvDatabaseContent& packageReference(std::string name, std::string version,
                                       const NuvProduct& product, std::string type);
  // `referenced` is a dependency of `referencing`.
  NuvDatabaseContent& reference(const NuvProduct& referenced, const NuvProduct& referencing,
                                std::string type = "Dependency");
  NuvDatabaseContent& userAction(const NuvProduct& product, std::string action, std::string time);

  // The current layout with nuv_meta ("2", "1"), through NUVSqliteWrapper.
  void write(std::string_view machinePath = kNuvDatabasePath) const;
  // The installers' version-1 layout: no family columns (family values are dropped), the four
  // version-1 indexes except those named in `omittedIndexes`, no nuv_meta.
  void writeVersion1(std::string_view machinePath = kNuvDatabasePath,
                     const std::vector<std::string>& omittedIndexes = {}) const;

 private:
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> rows_;
};

// Runs plain SQL statements on an existing (or new) database file in the image, for layouts and
// contents the engine never writes: NULL cells, future versions, missing tables.
void executeOnNuvDatabase(std::string_view machinePath, const std::vector<std::string>& statements);

// Reads one column of a query's rows ("" for NULL), for checks on what is left in a file.
std::vector<std::string> queryNuvDatabase(std::string_view machinePath,
                                          const std::string& statement);

// A large version-2 database: `products` products (rounded down to an even number), half of
// them top-level ("TOP<i>") and half dependents ("DEP<i>"). TOP<i> references DEP<i>; for even
// i, TOP<i+1> references DEP<i> too, so even dependents are shared and odd ones private. Every
// product has `metaRowsPerProduct` meta rows (among them "Name"), `packagesPerProduct` packages
// with one package meta row each, and one user action.
struct LargeNuvDatabaseShape {
  int products = 500;
  int metaRowsPerProduct = 10;
  int packagesPerProduct = 30;
};
void generateLargeNuvDatabase(const LargeNuvDatabaseShape& shape,
                              std::string_view machinePath = kNuvDatabasePath);

}  // namespace testing_support
