/*
 * Defines the macOS media database schema as gMdbSchemas, a nullptr-ended list of versions, each a
 * nullptr-ended array of SQL statements. Version 1 builds the tables, the delete-cascade triggers
 * and the PayloadID checks without IF NOT EXISTS, so its statements succeed only on a database
 * that lacks those objects. Versions 2 and 3 add pcd_meta and the EULA reference, content and
 * version tables with IF NOT EXISTS and INSERT OR REPLACE, so running them again does not fail on
 * existing objects and rewrites the version rows.
 */
#include "installdb/vorni/MediaSchemaStatements.h"
#include "installdb/vorni/VorniSchemas.h"

using namespace media_schema;

// Version 1 has no pcd_meta: a database of this version holds no version row, and the store
// assumes version 1 for it.
const char* const gmediadbSchema_v1[] = {
    kSuites,
    kSuitePayloads,
    kPayloads,
    kBranding,
    kPayloadData,
    kDependencyData,
    kEulaFiles,
    "CREATE TRIGGER ctd_Suites BEFORE DELETE ON Suites FOR EACH ROW BEGIN "
    "DELETE FROM SuitePayloads WHERE ProductID = OLD.ProductID; END;",
    "CREATE TRIGGER ctd_Payloads BEFORE DELETE ON Payloads FOR EACH ROW BEGIN "
    "DELETE FROM DependencyData WHERE PayloadID = OLD.PayloadID; "
    "DELETE FROM PayloadData WHERE PayloadID = OLD.PayloadID; "
    "DELETE FROM Branding WHERE ProductID = OLD.PayloadID; "
    "DELETE FROM EULA_Files WHERE productID = OLD.PayloadID; "
    "DELETE FROM SuitePayloads WHERE PayloadID = OLD.PayloadID; END;",
    kInsertPayloadDataCheck,
    kUpdatePayloadDataCheck,
    kInsertDependencyDataCheck,
    kUpdateDependencyDataCheck,
    nullptr,
};

// Its trigger is created on Payloads, so version 2 applies only to a database that has it.
const char* const gmediadbSchema_v2[] = {
    "CREATE TABLE IF NOT EXISTS pcd_meta (key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key));",
    "CREATE TABLE IF NOT EXISTS EULA_Ref (productID TEXT NOT NULL, langCode TEXT NOT NULL, "
    "eula_hash TEXT NOT NULL, PRIMARY KEY (productID, langCode));",
    "CREATE TABLE IF NOT EXISTS EULA_Content (eula_hash TEXT NOT NULL, Content TEXT NOT NULL, "
    "PRIMARY KEY (eula_hash));",
    "CREATE TRIGGER IF NOT EXISTS ctd_Payloads_v2 BEFORE DELETE ON Payloads FOR EACH ROW BEGIN "
    "DELETE FROM EULA_Ref WHERE productID = OLD.PayloadID; END;",
    "CREATE TRIGGER IF NOT EXISTS ctd_eula_content AFTER DELETE ON EULA_Ref FOR EACH ROW BEGIN "
    "DELETE FROM EULA_Content WHERE eula_hash NOT IN (SELECT eula_hash FROM EULA_Ref); END;",
    "INSERT OR REPLACE INTO pcd_meta (key, value) VALUES ('schema_version', 2);",
    "INSERT OR REPLACE INTO pcd_meta (key, value) VALUES ('schema_compatibility_version', 1);",
    nullptr,
};

// Its trigger is on EULA_Content, which version 2 creates, so this version must follow version 2.
// Deleting a Payloads row now cascades through ctd_Payloads_v2 to EULA_Ref, then through
// ctd_eula_content to unreferenced EULA_Content rows, then through ctd_eula_version to their
// EULA_Version rows. schema_version becomes 3 while schema_compatibility_version stays 1.
const char* const gmediadbSchema_v3[] = {
    "CREATE TABLE IF NOT EXISTS EULA_Version (eula_hash TEXT NOT NULL, Version TEXT NOT NULL, "
    "Reserved TEXT, PRIMARY KEY (eula_hash));",
    "CREATE TRIGGER IF NOT EXISTS ctd_eula_version AFTER DELETE ON EULA_Content FOR EACH ROW BEGIN "
    "DELETE FROM EULA_Version WHERE eula_hash NOT IN (SELECT eula_hash FROM EULA_Content); END;",
    "INSERT OR REPLACE INTO pcd_meta (key, value) VALUES ('schema_version', 3);",
    "INSERT OR REPLACE INTO pcd_meta (key, value) VALUES ('schema_compatibility_version', 1);",
    nullptr,
};

// Versions are listed oldest first; nullptr marks the end of the list.
const VorniSchemaVersion gMdbSchemas[] = {gmediadbSchema_v1, gmediadbSchema_v2, gmediadbSchema_v3,
                                          nullptr};
