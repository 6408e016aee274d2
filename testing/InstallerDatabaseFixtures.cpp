/*
 * Writes the older installer databases for tests. FixtureDatabase opens a VorniDataStore, applies
 * schema versions in order and turns any status other than kVorniOK into std::runtime_error; the
 * three fixture classes each add rows with one INSERT per call through exec(). DatabaseLock holds
 * a second SQLite connection with an open transaction for as long as it lives. fixtureGuid makes
 * repeatable braced IDs from a kind letter and a number, and the two generators use it to write
 * large databases, committing once at the end so all rows go in one transaction.
 */
#include "testing/InstallerDatabaseFixtures.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/image/MachineFs.h"
#include "testing/ImageBuilder.h"

namespace testing_support {
namespace {

// Dependency type values for pdb.db rows; kRequired is also the base of a cycle, so kRequired + n
// % 3 gives 3, 4 or 5.
constexpr int kRequired = 3;
constexpr int kLoadPatch = 6;
constexpr int kLoadLangPack = 7;
// installState written for every membership of a generated collection; it is the same value as
// PdbFixture's default state.
constexpr int kInstalled = 2;

}  // namespace

void addApplicationSupport(ImageBuilder& image) { image.folder(kApplicationSupport); }

FixtureDatabase::FixtureDatabase(const std::string& folder, const std::string& fileName,
                                 VorniSchemaList schemas, int version, VorniFlavour flavour)
    : store_(std::make_unique<VorniDataStore>(folder, fileName, schemas, false, true,
                                              kVorniCollectionSchema, false, flavour)) {
  // The open status is checked before any schema is loaded, so a store that failed to open throws
  // naming the folder and file instead of failing at schema step 1.
  check(store_->status(), ("open " + folder + "/" + fileName).c_str());
  // Steps run one after another from 1, so version 3 runs steps 1, 2 and 3, and version 0 runs
  // none and leaves the file as opened.
  for (int step = 1; step <= version; ++step) {
    check(store_->loadSchema(step), ("schema version " + std::to_string(step)).c_str());
  }
}

FixtureDatabase::~FixtureDatabase() {
  // A destructor must not throw; a fixture whose rows cannot be committed shows in the
  // test's reads.
  store_->commit();
}

// The throwing counterpart of the destructor's commit: the generators call it so that a rejected
// transaction fails the test instead of being ignored.
void FixtureDatabase::commit() { check(store_->commit(), "COMMIT"); }

// `what` is the statement text or the step name, so a failed COMMIT with status 1 reads "fixture
// database: COMMIT failed with status 1".
void FixtureDatabase::check(int status, const char* what) const {
  if (status != kVorniOK) {
    throw std::runtime_error(std::string("fixture database: ") + what + " failed with status " +
                             std::to_string(status));
  }
}

VornFixture::VornFixture(int version, const std::string& folder)
    : FixtureDatabase(folder, "vorn.db", gVornSchemas, version) {}

// productFamily and signature are fixed texts; only the ID, name and version vary between rows.
void VornFixture::payload(const std::string& id, const std::string& name, const std::string& version) {
  exec("INSERT INTO zelp_payload (payloadID, productFamily, productName, version, signature) "
       "VALUES ('%q', 'Family', '%q', '%q', 'signature')",
       id.c_str(), name.c_str(), version.c_str());
}

// tsInstalled and tsModified both receive `installed`, so a fixture collection is never modified
// after its install time.
void VornFixture::collection(const std::string& id, const std::string& mainPayloadID, long installed) {
  exec("INSERT INTO zelp_collection (collectionID, collectionPayloadID, tsInstalled, tsModified) "
       "VALUES ('%q', '%q', %ld, %ld)",
       id.c_str(), mainPayloadID.c_str(), installed, installed);
}

void VornFixture::membership(const std::string& collectionID, const std::string& payloadID, int state,
                             long installed) {
  exec("INSERT INTO zelp_collection_payload (collectionID, payloadID, installState, tsInstalled) "
       "VALUES ('%q', '%q', %d, %ld)",
       collectionID.c_str(), payloadID.c_str(), state, installed);
}

// otherID does not need a payload row of its own; the generator points constraints at 'X' IDs that
// are never inserted.
void VornFixture::constraint(const std::string& payloadID, const std::string& otherID, int type) {
  exec("INSERT INTO zelp_payload_constraint (payloadID, payloadIDb, constraintType) VALUES ('%q', '%q', %d)",
       payloadID.c_str(), otherID.c_str(), type);
}

void VornFixture::collectionData(const std::string& collectionID, int domain, const std::string& key,
                                 const std::string& value) {
  exec("INSERT INTO collection_data (collectionID, domain, key, value) VALUES ('%q', %d, '%q', '%q')",
       collectionID.c_str(), domain, key.c_str(), value.c_str());
}

void VornFixture::payloadData(const std::string& payloadID, int domain, const std::string& key,
                              const std::string& value) {
  exec("INSERT INTO payload_data (payloadID, domain, key, value) VALUES ('%q', %d, '%q', '%q')",
       payloadID.c_str(), domain, key.c_str(), value.c_str());
}

void VornFixture::upgrade(const std::string& originalID, const std::string& upgradedID) {
  exec("INSERT INTO upgraded_payloads (payloadIDOriginal, payloadIDUpgraded) VALUES ('%q', '%q')",
       originalID.c_str(), upgradedID.c_str());
}

PdbFixture::PdbFixture(int version, const std::string& folder)
    : FixtureDatabase(folder, "pdb.db", gPdbSchemas, version) {}

// The version is always '1.0' and installTime takes `installed` unchanged.
void PdbFixture::payload(const std::string& id, const std::string& name, int state, long installed) {
  exec("INSERT INTO payloads (PayloadID, productFamily, productName, version, signature, installState, "
       "installTime) VALUES ('%q', 'Family', '%q', '1.0', 'signature', %d, %ld)",
       id.c_str(), name.c_str(), state, installed);
}

// Only PayloadID and installState are named, so every other column of the row takes its default.
void PdbFixture::payloadWithoutTexts(const std::string& id, int state) {
  exec("INSERT INTO payloads (PayloadID, installState) VALUES ('%q', %d)", id.c_str(), state);
}

void PdbFixture::dependency(const std::string& payloadID, const std::string& otherID, int type) {
  exec("INSERT INTO dependencies (PayloadID, PayloadIDb, type) VALUES ('%q', '%q', %d)",
       payloadID.c_str(), otherID.c_str(), type);
}

void PdbFixture::payloadData(const std::string& payloadID, int domain, const std::string& key,
                             const std::string& value) {
  exec("INSERT INTO payload_data (PayloadID, domain, key, value) VALUES ('%q', %d, '%q', '%q')",
       payloadID.c_str(), domain, key.c_str(), value.c_str());
}

void PdbFixture::upgrade(const std::string& originalID, const std::string& upgradedID) {
  exec("INSERT INTO upgraded_payloads (payloadIDOriginal, payloadIDUpgraded) VALUES ('%q', '%q')",
       originalID.c_str(), upgradedID.c_str());
}

// actor and time_action are fixed, and the time is written as the text '100' rather than as a
// number.
void PdbFixture::userAction(const std::string& productID) {
  exec("INSERT INTO user_actions (product_id, actor, time_action) VALUES ('%q', 'installer', '100')",
       productID.c_str());
}

// The Windows flavour swaps in the Windows tool's media schema list, and `version` then counts
// steps of that list.
MediaFixture::MediaFixture(int version, const std::string& folder, VorniFlavour flavour)
    : FixtureDatabase(folder, "Media_db.db",
                      flavour == VorniFlavour::Windows ? win::gMdbSchemas : gMdbSchemas, version, flavour) {}

void MediaFixture::suite(const std::string& productID, const std::string& name) {
  // The Payloads row comes first, then a Suites row with the same ID.
  exec("INSERT INTO Payloads (PayloadID, payload_family, payload_name, payload_version, payload_type) "
       "VALUES ('%q', 'Family', '%q', '1.0', 'suite')",
       productID.c_str(), name.c_str());
  exec("INSERT INTO Suites (ProductID, group_name, group_family, display_name) VALUES ('%q', 'Group', 'Family', '%q')",
       productID.c_str(), name.c_str());
}

void MediaFixture::payload(const std::string& id, const std::string& name) {
  exec("INSERT INTO Payloads (PayloadID, payload_family, payload_name, payload_version, payload_type) "
       "VALUES ('%q', 'Family', '%q', '1.0', 'payload')",
       id.c_str(), name.c_str());
}

void MediaFixture::suitePayload(const std::string& productID, const std::string& payloadID) {
  exec("INSERT INTO SuitePayloads (ProductID, PayloadID) VALUES ('%q', '%q')", productID.c_str(), payloadID.c_str());
}

void MediaFixture::payloadData(const std::string& payloadID, int domain, const std::string& key,
                               const std::string& value) {
  exec("INSERT INTO PayloadData (PayloadID, domain, key, value) VALUES ('%q', %d, '%q', '%q')",
       payloadID.c_str(), domain, key.c_str(), value.c_str());
}

DatabaseLock::DatabaseLock(const std::string& machinePath, Kind kind) {
  // The machine path is resolved first so that the lock opens the host file behind it; an
  // unresolvable path throws before any connection exists.
  path_ = machine::resolve(machinePath);
  if (!path_) throw std::runtime_error("database lock: cannot resolve " + machinePath);
  // A plain BEGIN is deferred and takes no lock until the first read, so Shared follows it with a
  // read of sqlite_master to take the shared lock; IMMEDIATE takes the reserved lock and EXCLUSIVE
  // the exclusive lock at once.
  const char* begin = kind == Kind::Exclusive  ? "BEGIN EXCLUSIVE"
                      : kind == Kind::Reserved ? "BEGIN IMMEDIATE"
                                               : "BEGIN; SELECT count(*) FROM sqlite_master;";
  // The database is opened without SQLITE_OPEN_CREATE, so a missing file makes this fail instead
  // of leaving a new empty database behind.
  if (sqlite3_open_v2(path_->hostPath().c_str(), &connection_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_exec(connection_, begin, nullptr, nullptr, nullptr) != SQLITE_OK) {
    // Closed in both failure cases, since sqlite3_open_v2 can hand back a handle even when it
    // fails, and closing a null handle does nothing.
    sqlite3_close(connection_);
    throw std::runtime_error("database lock: cannot lock " + machinePath);
  }
}

DatabaseLock::~DatabaseLock() {
  // Rolling back ends the transaction without writing anything; closing then drops the lock so
  // that the test's other connections can go on.
  sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(connection_);
}

std::string fixtureGuid(char kind, long number) {
  char text[64];
  // The first group is the low 32 bits of number, the second the kind's character code and the
  // last the low 48 bits, so 'B' with 5 gives {00000005-0042-4000-8000-000000000005}, 38
  // characters. The unsigned char cast keeps a kind with the high bit set to four hex digits.
  std::snprintf(text, sizeof text, "{%08lX-%04X-4000-8000-%012lX}", number & 0xffffffffL,
                static_cast<unsigned>(static_cast<unsigned char>(kind)), number & 0xffffffffffffL);
  return text;
}

GeneratedSuite generateUninstallSuite(int payloadCount, const std::string& folder, VorniFlavour flavour) {
  GeneratedSuite suite;
  // The product ID depends only on payloadCount, so two runs with the same count write identical
  // databases.
  suite.productID = fixtureGuid('S', payloadCount);
  // One base per four payloads, since each base brings three language packs: payloadCount 100
  // gives 25 bases and 100 suite payloads, and a count below 8 still gives one base.
  const int bases = std::max(1, payloadCount / 4);
  // Media version 1 with the Windows list, 3 otherwise; pdb.db is always version 1.
  MediaFixture media(flavour == VorniFlavour::Windows ? 1 : 3, folder, flavour);
  PdbFixture pdb(1, folder);
  media.suite(suite.productID, "Generated Suite");
  pdb.payload(suite.productID, "Generated Suite");
  // Every dependency row goes through here, so dependencyRows also counts the rows of other
  // products.
  const auto addDependency = [&](const std::string& from, const std::string& to, int type) {
    pdb.dependency(from, to, type);
    ++suite.dependencyRows;
  };
  for (int base = 0; base < bases; ++base) {
    const std::string baseID = fixtureGuid('B', base);
    const std::string name = "Component " + std::to_string(base);
    media.payload(baseID, name);
    media.suitePayload(suite.productID, baseID);
    ++suite.suitePayloads;
    // The row that carries the base's own dependency rows.
    std::string rowID = baseID;
    // For bases 5, 15, 25 and so on, the media database still lists the 'B' ID while pdb.db has
    // the row only under the 'U' ID.
    if (base % 10 == 5) {
      // Replaced by an upgrade: the suite still lists the old ID, which has no row.
      const std::string upgradedID = fixtureGuid('U', base);
      rowID = upgradedID;
      pdb.payload(upgradedID, name);
      // Bases 5, 25, 45 and so on upgrade through an 'M' ID that appears in two upgrade rows but
      // has no payload row; base 15 upgrades directly.
      if (base % 20 == 5) {
        const std::string middleID = fixtureGuid('M', base);
        pdb.upgrade(baseID, middleID);
        pdb.upgrade(middleID, upgradedID);
      } else {
        pdb.upgrade(baseID, upgradedID);
      }
      ++suite.upgradedPayloads;
    } else {
      pdb.payload(baseID, name);
    }
    // Requirements form chains of at most six levels, each base needing the one before it
    // and, further back, one of the previous chain's.
    const int level = base % 7;
    // Level 0 (bases 0, 7, 14 and so on) starts a chain with no requirement. Levels 1 to 6 each
    // need the base before: base 8 is level 1 and needs B7 with type 3 + 8 % 3 = 5 and B0 with
    // type 3 + 9 % 3 = 3. The targets are always 'B' IDs, even when that base's row is under its
    // 'U' ID.
    if (level > 0) {
      addDependency(rowID, fixtureGuid('B', base - 1), kRequired + base % 3);
      if (base >= 8) addDependency(rowID, fixtureGuid('B', base - 8), kRequired + (base + 1) % 3);
    }
    for (int language = 0; language < 3; ++language) {
      // base * 3 + language keeps pack numbers distinct across bases, so base 2 gets L6, L7 and
      // L8; the 3L makes the product long.
      const std::string packID = fixtureGuid('L', base * 3L + language);
      const std::string packName = name + " language " + std::to_string(language);
      media.payload(packID, packName);
      media.suitePayload(suite.productID, packID);
      pdb.payload(packID, packName);
      addDependency(packID, baseID, kLoadLangPack);
      ++suite.suitePayloads;
    }
    // Patches are pdb.db rows only and are not suite payloads; with 25 bases, bases 0, 4 and so on
    // up to 24 give 7 patches.
    if (base % 4 == 0) {
      const std::string patchID = fixtureGuid('T', base);
      pdb.payload(patchID, name + " patch");
      addDependency(patchID, baseID, kLoadPatch);
      ++suite.patches;
    }
  }
  // Payloads of other products on the same machine, some of which need the suite's.
  for (int other = 0; other < payloadCount; ++other) {
    // Each other payload requires the one before it, so they form one chain; every fifth also
    // requires base other % bases, which wraps around past the last base.
    const std::string otherID = fixtureGuid('O', other);
    pdb.payload(otherID, "Other " + std::to_string(other));
    if (other > 0) addDependency(otherID, fixtureGuid('O', other - 1), kRequired);
    if (other % 5 == 0) addDependency(otherID, fixtureGuid('B', other % bases), kRequired + other % 3);
  }
  // Both commits throw on failure; the destructors commit again afterwards without checking the
  // status.
  pdb.commit();
  media.commit();
  return suite;
}

GeneratedCollections generateCollectionDatabase(long membershipRows, int collectionSize) {
  GeneratedCollections generated;
  // Only whole collections are written: 1000 rows in collections of 30 give 33 collections and 990
  // membership rows, and fewer rows than one collection still give one.
  generated.collections = static_cast<int>(std::max(1L, membershipRows / collectionSize));
  VornFixture vorn;
  const auto payloadOf = [collectionSize](int collection, int index) {
    // Every tenth place of a collection holds a payload of the collection before it.
    if (index % 10 == 9 && collection > 0) --collection;
    return fixtureGuid('P', static_cast<long>(collection) * collectionSize + index);
  };
  std::vector<std::string> fresh;
  for (int collection = 0; collection < generated.collections; ++collection) {
    for (int index = 0; index < collectionSize; ++index) {
      const std::string id = fixtureGuid('P', static_cast<long>(collection) * collectionSize + index);
      vorn.payload(id, "Product " + std::to_string(collection), "1.0");
      fresh.push_back(id);
    }
  }
  // Every twentieth fresh payload from position 7 (7, 27, 47 and so on) gets an older 'R' payload
  // numbered by that position, written now so that the upgrade rows at the end name two existing
  // payloads.
  for (std::size_t payload = 7; payload < fresh.size(); payload += 20) {
    vorn.payload(fixtureGuid('R', static_cast<long>(payload)), "Replaced", "0.9");
  }
  for (int collection = 0; collection < generated.collections; ++collection) {
    const std::string id = fixtureGuid('C', collection);
    // The main payload is place 0, which is never shared, so it always belongs to the collection
    // itself; installed time 100 + collection differs for each collection.
    vorn.collection(id, payloadOf(collection, 0), 100 + collection);
    for (int index = 0; index < collectionSize; ++index) {
      vorn.membership(id, payloadOf(collection, index), kInstalled, 100 + collection);
      // Counts the rows actually written, collections times collectionSize, which can be fewer
      // than the count asked for.
      ++generated.membershipRows;
    }
    vorn.collectionData(id, 5, "setupVersion", "1.0");
    vorn.collectionData(id, 5, "productName", "Product " + std::to_string(collection));
    vorn.collectionData(id, 5, "ProductCode", fixtureGuid('Q', collection));
  }
  for (std::size_t payload = 0; payload < fresh.size(); ++payload) {
    // The 'X' targets have no payload rows; type 0 is written for every constraint.
    vorn.constraint(fresh[payload], fixtureGuid('X', static_cast<long>(payload)), 0);
    vorn.payloadData(fresh[payload], 0, "INSTALLDIR", "/Applications/Product " + std::to_string(payload));
    vorn.payloadData(fresh[payload], 5, "ProductCode", fixtureGuid('Q', static_cast<long>(payload)));
  }
  for (std::size_t payload = 7; payload < fresh.size(); payload += 20) {
    vorn.upgrade(fixtureGuid('R', static_cast<long>(payload)), fresh[payload]);
  }
  vorn.commit();
  // The middle collection, for example C5 of 10 collections; any collection after the first has
  // one tenth of its places shared with the collection before it.
  generated.targetCollectionID = fixtureGuid('C', generated.collections / 2);
  return generated;
}

}  // namespace testing_support
