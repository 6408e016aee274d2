/*
 * Defines version 1 of the payload database schema as a null-terminated array of SQL statements,
 * which are meant to run in array order: the tables first, then the triggers on them, then the
 * seed rows. The triggers do by hand what the declared references do not. Deleting a payload first
 * deletes its `dependencies` and `payload_data` rows. Inserting or updating either of those tables
 * aborts when its PayloadID names no `payloads` row, and PayloadIDb is never checked. The seed
 * rows record schema version and compatibility version 1, as integers that SQLite's TEXT affinity
 * stores as text, and the eight dependency types 0 to 7.
 */
#include "installdb/vorni/VorniSchemas.h"

// `dependencies` names `dependency_types` in its reference while the table is
// `dependency_type`: the installers declare it so, and foreign keys are never enforced.
const char* const gpdbSchema_v1[] = {
    "CREATE TABLE pcd_meta (key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key));",
    "CREATE TABLE payloads (PayloadID TEXT NOT NULL, productFamily TEXT, productName TEXT, "
    "version TEXT, signature TEXT, installState INT NOT NULL DEFAULT 0, installTime INT, "
    "PRIMARY KEY (PayloadID));",
    "CREATE TABLE dependencies ("
    "PayloadID TEXT NOT NULL REFERENCES payloads(PayloadID) ON DELETE CASCADE, "
    "PayloadIDb TEXT NOT NULL, type INTEGER NOT NULL REFERENCES dependency_types(type), "
    "PRIMARY KEY (PayloadID, PayloadIDb));",
    "CREATE TABLE dependency_type (type INTEGER NOT NULL, description TEXT NOT NULL, "
    "PRIMARY KEY (type));",
    "CREATE TABLE payload_data (PayloadID TEXT NOT NULL REFERENCES payloads (PayloadID), "
    "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY (PayloadID, domain, key));",
    "CREATE TABLE upgraded_payloads (payloadIDOriginal TEXT NOT NULL, "
    "payloadIDUpgraded TEXT NOT NULL REFERENCES payloads (PayloadID), "
    "PRIMARY KEY (payloadIDOriginal, payloadIDUpgraded));",
    "CREATE TABLE user_actions (product_id TEXT NOT NULL, actor TEXT, time_action TEXT NOT NULL);",
    // A deleted payload keeps its upgraded_payloads rows: the cleaner removes them itself.
    "CREATE TRIGGER ctd_payloads BEFORE DELETE ON payloads FOR EACH ROW BEGIN "
    "DELETE FROM dependencies WHERE PayloadID = OLD.PayloadID; "
    "DELETE FROM payload_data WHERE PayloadID = OLD.PayloadID; END;",
    "CREATE TRIGGER cti_dependencies BEFORE INSERT ON dependencies FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_dependencies: PayloadID is invalid.') "
    "WHERE (SELECT PayloadID FROM payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;",
    "CREATE TRIGGER ctu_dependencies BEFORE UPDATE ON dependencies FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_dependencies: PayloadID is invalid.') "
    "WHERE (SELECT PayloadID FROM payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;",
    "CREATE TRIGGER cti_payload_data BEFORE INSERT ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_payload_data: PayloadID is invalid.') "
    "WHERE (SELECT PayloadID FROM payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;",
    "CREATE TRIGGER ctu_payload_data BEFORE UPDATE ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_payload_data: PayloadID is invalid.') "
    "WHERE (SELECT PayloadID FROM payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;",
    "INSERT INTO pcd_meta (key, value) VALUES ('schema_version', 1);",
    "INSERT INTO pcd_meta (key, value) VALUES ('schema_compatibility_version', 1);",
    "INSERT INTO dependency_type (type, description) VALUES (0, 'Conflicts');",
    "INSERT INTO dependency_type (type, description) VALUES (1, 'Upgrades');",
    "INSERT INTO dependency_type (type, description) VALUES (2, 'Requires');",
    "INSERT INTO dependency_type (type, description) VALUES (3, 'Required');",
    "INSERT INTO dependency_type (type, description) VALUES (4, 'Critical');",
    "INSERT INTO dependency_type (type, description) VALUES (5, 'Recommended');",
    "INSERT INTO dependency_type (type, description) VALUES (6, 'loadPatch');",
    "INSERT INTO dependency_type (type, description) VALUES (7, 'loadLangPack');",
    nullptr,
};

// The list of schema versions, ended by a null entry like each statement array; only version 1 is
// listed, at index 0.
const VorniSchemaVersion gPdbSchemas[] = {gpdbSchema_v1, nullptr};
