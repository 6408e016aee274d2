// Fixture writers for the older installer generations' databases ("vorn.db", "pdb.db",
// "Media_db.db"): databases of every schema version, written through the project's own data
// store and schema lists (never a second copy of the schemas), rows written with the store's
// quoted statements, and generators of large databases for the benchmarks.
//
// Every writer throws std::runtime_error naming the statement's status when the database
// refuses a row, so a broken fixture fails the test that builds it. Not thread-safe.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installdb/VorniDataStore.h"
#include "installdb/VorniFlavour.h"
#include "installdb/VorniSchemas.h"
#include "platform/image/MachineFs.h"

namespace testing_support {

class ImageBuilder;

// Machine paths of the maker's folders on a macOS image, as the data store finds them.
inline constexpr char kApplicationSupport[] = "/Library/Application Support";
inline constexpr char kKorvoRoot[] = "/Library/Application Support/Korvo";
inline constexpr char kVornFolder[] = "/Library/Application Support/Korvo/vorn";
inline constexpr char kVornDatabase[] = "/Library/Application Support/Korvo/vorn/vorn.db";
inline constexpr char kPdbDatabase[] = "/Library/Application Support/Korvo/vorn/pdb.db";
inline constexpr char kMediaDatabase[] = "/Library/Application Support/Korvo/vorn/Media_db.db";
inline constexpr char kVornBackup[] = "/Library/Application Support/Korvo/backup/vorn.db";

// Makes the local domain's Application Support folder, so that the store finds its root.
void addApplicationSupport(ImageBuilder& image);

// A database written through the data store, without its schema check: versions 1 to
// `version` of `schemas` are applied in order (0 leaves an empty database file). Rows are
// written in one transaction, committed by commit() or at destruction.
class FixtureDatabase {
 public:
  FixtureDatabase(const std::string& folder, const std::string& fileName, VorniSchemaList schemas,
                  int version, VorniFlavour flavour = VorniFlavour::MacOS);
  FixtureDatabase(const FixtureDatabase&) = delete;
  FixtureDatabase& operator=(const FixtureDatabase&) = delete;
  virtual ~FixtureDatabase();

  // Runs one statement of the store's format (texts through "%q"); throws when it fails.
  template <std::size_t N, VorniSqlValue... Values>
  void exec(const char (&format)[N], Values... values) {
    check(store_->queryNR(format, values...), format);
  }
  void commit();
  VorniDataStore& store() { return *store_; }

 protected:
  void check(int status, const char* what) const;

 private:
  std::unique_ptr<VorniDataStore> store_;
};

// "vorn.db" in the vorn folder. Insert in this order, as the triggers require: payloads,
// collections, memberships, constraints, data, upgrades.
class VornFixture : public FixtureDatabase {
 public:
  explicit VornFixture(int version = 2, const std::string& folder = kVornFolder);
  void payload(const std::string& id, const std::string& name = "Product", const std::string& version = "1.0");
  void collection(const std::string& id, const std::string& mainPayloadID, long installed = 100);
  void membership(const std::string& collectionID, const std::string& payloadID, int state, long installed = 100);
  void constraint(const std::string& payloadID, const std::string& otherID, int type);
  void collectionData(const std::string& collectionID, int domain, const std::string& key, const std::string& value);
  void payloadData(const std::string& payloadID, int domain, const std::string& key, const std::string& value);
  void upgrade(const std::string& originalID, const std::string& upgradedID);
};

// "pdb.db" in the vorn folder.
class PdbFixture : public FixtureDatabase {
 public:
  explicit PdbFixture(int version = 1, const std::string& folder = kVornFolder);
  void payload(const std::string& id, const std::string& name = "Product", int state = 2, long installed = 100);
  // A payload whose texts other than the ID are NULL, as the schema allows.
  void payloadWithoutTexts(const std::string& id, int state = 2);
  void dependency(const std::string& payloadID, const std::string& otherID, int type);
  void payloadData(const std::string& payloadID, int domain, const std::string& key, const std::string& value);
  void upgrade(const std::string& originalID, const std::string& upgradedID);
  void userAction(const std::string& productID);
};

// "Media_db.db" in the vorn folder (version 1 has no meta table).
class MediaFixture : public FixtureDatabase {
 public:
  explicit MediaFixture(int version = 3, const std::string& folder = kVornFolder,
                        VorniFlavour flavour = VorniFlavour::MacOS);
  // A suite product; its ID is also a `Payloads` row, as the installers write it.
  void suite(const std::string& productID, const std::string& name = "Suite");
  void payload(const std::string& id, const std::string& name = "Payload");
  void suitePayload(const std::string& productID, const std::string& payloadID);
  void payloadData(const std::string& payloadID, int domain, const std::string& key, const std::string& value);
};

// A second connection that holds a lock on a database while it lives: Shared (an open read
// transaction) keeps others from committing, Reserved from writing, Exclusive from reading.
class DatabaseLock {
 public:
  enum class Kind { Shared, Reserved, Exclusive };
  DatabaseLock(const std::string& machinePath, Kind kind);
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;
  ~DatabaseLock();

 private:
  std::optional<machine::ResolvedPath> path_;
  sqlite3* connection_ = nullptr;
};

// A braced 38-character identifier, the form of the installers' payload and product IDs,
// made from a kind letter and a number.
std::string fixtureGuid(char kind, long number);

// The shape of a generated middle-generation suite.
struct GeneratedSuite {
  std::string productID;
  int suitePayloads = 0;  // payloads listed for the suite (bases and language packs)
  int patches = 0;
  int upgradedPayloads = 0;  // suite payloads that were replaced by an upgrade
  long dependencyRows = 0;
};

// Writes "Media_db.db" and "pdb.db" for one suite of about `payloadCount` payloads: bases
// that require earlier bases (Required, Critical and Recommended rows, at most six levels),
// three language packs per base, a patch for every fourth base, a tenth of the bases replaced
// by upgrades (some through chains of two), and as many unrelated payloads and dependency
// rows of other products again. Deterministic. `folder` is the database folder; the Windows
// flavour writes the Windows tool's media schema.
GeneratedSuite generateUninstallSuite(int payloadCount, const std::string& folder = kVornFolder,
                                      VorniFlavour flavour = VorniFlavour::MacOS);

// The shape of a generated collection database.
struct GeneratedCollections {
  std::string targetCollectionID;  // a collection of `collectionSize` installed payloads
  int collections = 0;
  long membershipRows = 0;
};

// Writes "vorn.db" (version 2) with about `membershipRows` memberships in collections of
// `collectionSize` installed payloads each: a tenth of each collection's payloads shared with
// the next collection, an upgrade row for every twentieth payload, a conflict constraint and
// two data rows per payload, three data rows per collection. Deterministic.
GeneratedCollections generateCollectionDatabase(long membershipRows, int collectionSize);

}  // namespace testing_support
