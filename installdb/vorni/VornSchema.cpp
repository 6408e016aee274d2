/*
 * Holds the SQL statement lists that build and upgrade the collection database. Version 1 creates
 * the tables, the triggers that keep dependent rows consistent and the meta rows. Version 2 bumps
 * the stored version, collapses existing upgrade chains and adds triggers that keep new rows
 * collapsed. Each version is a nullptr-terminated array of statements, and gVornSchemas lists the
 * versions in order. A compile-time check holds the number of collapse runs in version 2 to a
 * shared constant.
 */
#include "installdb/vorni/VorniSchemas.h"

// constexpr, so that the version lists below are constant-initialized.
//
// Each run shortens every upgrade chain by at least one link; ten runs collapse every chain
// of up to eleven payloads, so that each original points straight at the end of its chain.
constexpr const char* kVornCollapseUpgradeChains =
    "UPDATE upgraded_payloads SET payloadIDUpgraded = "
    "(SELECT second_upgraded.payloadIDUpgraded FROM upgraded_payloads AS first_upgraded "
    "JOIN upgraded_payloads AS second_upgraded "
    "ON first_upgraded.payloadIDUpgraded = second_upgraded.payloadIDOriginal "
    "WHERE first_upgraded.payloadIDOriginal = upgraded_payloads.payloadIDOriginal) "
    "WHERE payloadIDOriginal IN "
    "(SELECT first_upgraded.payloadIDOriginal FROM upgraded_payloads AS first_upgraded "
    "JOIN upgraded_payloads AS second_upgraded "
    "ON first_upgraded.payloadIDUpgraded = second_upgraded.payloadIDOriginal);";

// Keeps a new row collapsed: when the inserted row's target is itself an original, the row is
// re-pointed at that original's target. Inserting A→B while B→C exists leaves A→C, and rows that
// already pointed at A keep their target.
constexpr const char* kVornInsertUpgradedPayloadsTrigger =
    "CREATE TRIGGER insert_upgraded_payloads AFTER INSERT ON upgraded_payloads FOR EACH ROW "
    "WHEN NEW.payloadIDUpgraded IN (SELECT payloadIDOriginal FROM upgraded_payloads) "
    "BEGIN UPDATE upgraded_payloads SET payloadIDUpgraded = "
    "(SELECT DISTINCT payloadIDUpgraded FROM upgraded_payloads "
    "WHERE payloadIDOriginal = NEW.payloadIDUpgraded) "
    "WHERE payloadIDOriginal = NEW.payloadIDOriginal; END;";

// Applies the same re-pointing after an update, so a row changed to point at an original moves one
// link further, as with inserts.
constexpr const char* kVornUpdateUpgradedPayloadsTrigger =
    "CREATE TRIGGER update_upgraded_payloads AFTER UPDATE ON upgraded_payloads FOR EACH ROW "
    "WHEN NEW.payloadIDUpgraded IN (SELECT payloadIDOriginal FROM upgraded_payloads) "
    "BEGIN UPDATE upgraded_payloads SET payloadIDUpgraded = "
    "(SELECT DISTINCT payloadIDUpgraded FROM upgraded_payloads "
    "WHERE payloadIDOriginal = NEW.payloadIDUpgraded) "
    "WHERE payloadIDOriginal = NEW.payloadIDOriginal; END;";

// Builds the database from nothing and ends with version and compatibility rows at 1, which
// upgradeSchema reads back. The data store opens connections with foreign_keys off, so the
// REFERENCES clauses are not enforced. The BEFORE INSERT and BEFORE UPDATE triggers do the
// existence checks instead, raising ABORT when the named collection or payload row is missing.
const char* const gVornSchema_v1[] = {
    "CREATE TABLE pcd_meta (key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key));",
    "CREATE TABLE zelp_payload (payloadID TEXT NOT NULL, productFamily TEXT NOT NULL, "
    "productName TEXT NOT NULL, version TEXT NOT NULL, signature TEXT NOT NULL, "
    "PRIMARY KEY (payloadID));",
    "CREATE TABLE zelp_collection (collectionID TEXT NOT NULL, "
    "collectionPayloadID TEXT NOT NULL REFERENCES zelp_payload (payloadID) ON DELETE RESTRICT, "
    "tsInstalled INT, tsModified INT, PRIMARY KEY (collectionID));",
    "CREATE TABLE zelp_collection_payload ("
    "collectionID TEXT NOT NULL REFERENCES zelp_collection (collectionID) ON DELETE CASCADE, "
    "payloadID TEXT NOT NULL REFERENCES zelp_payload (payloadID) ON DELETE RESTRICT, "
    "installState INT NOT NULL DEFAULT 0, tsInstalled INTEGER, "
    "PRIMARY KEY (collectionID, payloadID));",
    "CREATE TABLE zelp_payload_constraint ("
    "payloadID TEXT NOT NULL REFERENCES zelp_payload (payloadID) ON DELETE CASCADE, "
    "payloadIDb TEXT NOT NULL, constraintType INTEGER NOT NULL, "
    "PRIMARY KEY (payloadID, payloadIDb, constraintType));",
    "CREATE TABLE collection_data ("
    "collectionID TEXT NOT NULL REFERENCES zelp_collection (collectionID), "
    "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, "
    "PRIMARY KEY (collectionID, domain, key));",
    "CREATE TABLE payload_data (payloadID TEXT NOT NULL REFERENCES zelp_payload (payloadID), "
    "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY (payloadID, domain, key));",
    "CREATE TABLE upgraded_payloads ("
    "payloadIDOriginal TEXT NOT NULL REFERENCES zelp_payload (payloadID), "
    "payloadIDUpgraded TEXT NOT NULL REFERENCES zelp_payload (payloadID), "
    "PRIMARY KEY (payloadIDOriginal));",
    // A payload's first deletion below runs ctd_zelp_collection_payload, so a payload still
    // marked installed in any collection cannot be deleted.
    "CREATE TRIGGER ctd_zelp_payload BEFORE DELETE ON zelp_payload FOR EACH ROW BEGIN "
    "DELETE FROM zelp_collection_payload WHERE payloadID = OLD.payloadID; "
    "DELETE FROM zelp_payload_constraint WHERE payloadID = OLD.payloadID; "
    "DELETE FROM payload_data WHERE payloadID = OLD.payloadID; "
    "DELETE FROM upgraded_payloads WHERE payloadIDOriginal = OLD.payloadID; "
    "DELETE FROM upgraded_payloads WHERE payloadIDUpgraded = OLD.payloadID; END;",
    "CREATE TRIGGER cti_collection_data BEFORE INSERT ON collection_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_collection_data: collectionID is invalid.') "
    "WHERE (SELECT collectionID FROM zelp_collection WHERE collectionID = NEW.collectionID) IS NULL; END;",
    "CREATE TRIGGER ctu_collection_data BEFORE UPDATE ON collection_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_collection_data: collectionID is invalid.') "
    "WHERE (SELECT collectionID FROM zelp_collection WHERE collectionID = NEW.collectionID) IS NULL; END;",
    "CREATE TRIGGER cti_payload_data BEFORE INSERT ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_payload_data: payloadID is invalid.') "
    "WHERE (SELECT payloadID FROM zelp_payload WHERE payloadID = NEW.payloadID) IS NULL; END;",
    "CREATE TRIGGER ctu_payload_data BEFORE UPDATE ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_payload_data: payloadID is invalid.') "
    "WHERE (SELECT payloadID FROM zelp_payload WHERE payloadID = NEW.payloadID) IS NULL; END;",
    "CREATE TRIGGER ctd_zelp_collection BEFORE DELETE ON zelp_collection FOR EACH ROW BEGIN "
    "DELETE FROM zelp_collection_payload WHERE collectionID = OLD.collectionID; "
    "DELETE FROM collection_data WHERE collectionID = OLD.collectionID; END;",
    "CREATE TRIGGER cti_zelp_collection_payload BEFORE INSERT ON zelp_collection_payload "
    "FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_zelp_collection_payload: collectionID is invalid.') "
    "WHERE (SELECT collectionID FROM zelp_collection WHERE collectionID = NEW.collectionID) IS NULL; "
    "SELECT RAISE(ABORT, 'cti_zelp_collection_payload: payloadID is invalid.') "
    "WHERE (SELECT payloadID FROM zelp_payload WHERE payloadID = NEW.payloadID) IS NULL; END;",
    "CREATE TRIGGER ctu_zelp_collection_payload BEFORE UPDATE ON zelp_collection_payload "
    "FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_zelp_collection_payload: collectionID is invalid.') "
    "WHERE (SELECT collectionID FROM zelp_collection WHERE collectionID = NEW.collectionID) IS NULL; "
    "SELECT RAISE(ABORT, 'ctu_zelp_collection_payload: payloadID is invalid.') "
    "WHERE (SELECT payloadID FROM zelp_payload WHERE payloadID = NEW.payloadID) IS NULL; END;",
    "CREATE TRIGGER ctd_zelp_collection_payload BEFORE DELETE ON zelp_collection_payload "
    "FOR EACH ROW WHEN OLD.installState != 0 BEGIN "
    "SELECT RAISE(ABORT, 'ctd_zelp_collection_payload: Payload must be marked as uninstalled before removing'); END;",
    "CREATE TRIGGER cti_zelp_payload_constraint BEFORE INSERT ON zelp_payload_constraint "
    "FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_zelp_payload_constraint: payloadID is invalid.') "
    "WHERE (SELECT payloadID FROM zelp_payload WHERE payloadID = NEW.payloadID) IS NULL; END;",
    "CREATE TRIGGER ctu_zelp_payload_constraint BEFORE UPDATE ON zelp_payload_constraint "
    "FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_zelp_payload_constraint: payloadID is invalid.') "
    "WHERE (SELECT payloadID FROM zelp_payload WHERE payloadID = NEW.payloadID) IS NULL; END;",
    "INSERT INTO pcd_meta (key, value) VALUES ('schema_version', 1);",
    "INSERT INTO pcd_meta (key, value) VALUES ('schema_compatibility_version', 1);",
    nullptr,
};

// loadSchema runs these statements inside one transaction and rolls it back on any failure, so the
// version row only changes if every collapse run and both triggers succeed. The compatibility
// version stays at 1, so upgradeSchema does not report kVorniTooNew to a reader whose newest
// version is 1.
constexpr const char* const gVornSchema_v2[] = {
    "UPDATE pcd_meta SET value = 2 WHERE key = 'schema_version';",
    kVornCollapseUpgradeChains, kVornCollapseUpgradeChains, kVornCollapseUpgradeChains,
    kVornCollapseUpgradeChains, kVornCollapseUpgradeChains, kVornCollapseUpgradeChains,
    kVornCollapseUpgradeChains, kVornCollapseUpgradeChains, kVornCollapseUpgradeChains,
    kVornCollapseUpgradeChains,
    kVornInsertUpgradedPayloadsTrigger,
    kVornUpdateUpgradedPayloadsTrigger,
    nullptr,
};

// Counts by pointer identity rather than text: only entries that are the
// kVornCollapseUpgradeChains pointer itself are counted, and a separate literal with the same SQL
// would not be. The walk stops at the terminating nullptr, so the array must have one.
constexpr int collapseRunsOf(const char* const* version) {
  int runs = 0;
  for (; *version != nullptr; ++version) {
    if (*version == kVornCollapseUpgradeChains) ++runs;
  }
  return runs;
}
static_assert(collapseRunsOf(gVornSchema_v2) == kVornCollapseUpgradeChainsRuns,
              "version 2 runs the chain collapse as often as the shared count says");

// Laid out for lookup by version minus one: entry 0 is version 1. The trailing nullptr lets
// loadSchema report kVorniSchemaVersionMissing when asked for version 3.
const VorniSchemaVersion gVornSchemas[] = {gVornSchema_v1, gVornSchema_v2, nullptr};

// Counts the statements before the terminating nullptr, excluding it. For gVornSchema_v2 that is
// one version update, ten collapse runs and two triggers: 13.
int vorniSchemaStatementCount(VorniSchemaVersion version) {
  int count = 0;
  while (version[count] != nullptr) ++count;
  return count;
}
