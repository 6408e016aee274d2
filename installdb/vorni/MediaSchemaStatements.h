// The statements of version 1 of the media database that the macOS and the Windows version
// lists share (only the two delete triggers differ between them). Internal to the schemas.
#pragma once

namespace media_schema {

// ProductID is the key that SuitePayloads and Branding name in their REFERENCES clauses.
inline constexpr const char* kSuites =
    "CREATE TABLE Suites (ProductID TEXT NOT NULL, group_name TEXT NOT NULL, "
    "group_family TEXT NOT NULL, display_name TEXT NOT NULL, PRIMARY KEY (ProductID));";
// The pair key lets one payload belong to several suites but only once to each; the delete
// triggers in each schema, not these clauses, remove a deleted suite's or payload's rows.
inline constexpr const char* kSuitePayloads =
    "CREATE TABLE SuitePayloads (ProductID TEXT NOT NULL REFERENCES Suites (ProductID), "
    "PayloadID TEXT NOT NULL REFERENCES Payloads (PayloadID), PRIMARY KEY (ProductID, PayloadID));";
inline constexpr const char* kPayloads =
    "CREATE TABLE Payloads (PayloadID TEXT NOT NULL, payload_family TEXT NOT NULL, "
    "payload_name TEXT NOT NULL, payload_version TEXT NOT NULL, payload_type TEXT NOT NULL, "
    "PRIMARY KEY (PayloadID));";
inline constexpr const char* kBranding =
    "CREATE TABLE Branding (ProductID TEXT NOT NULL REFERENCES Suites (ProductID), "
    "resource_type TEXT NOT NULL, resource_data TEXT NOT NULL, "
    "PRIMARY KEY (ProductID, resource_type));";
// One value per payload, domain and key.
inline constexpr const char* kPayloadData =
    "CREATE TABLE PayloadData (PayloadID TEXT NOT NULL REFERENCES Payloads (PayloadID), "
    "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, "
    "PRIMARY KEY (PayloadID, domain, key));";
// The key spans every column except PayloadID's partner columns being optional: PayloadIDb,
// product_family, product_name and version may be NULL.
inline constexpr const char* kDependencyData =
    "CREATE TABLE DependencyData (PayloadID TEXT NOT NULL REFERENCES Payloads (PayloadID), "
    "PayloadIDb TEXT, type TEXT NOT NULL, product_family TEXT, product_name TEXT, version TEXT, "
    "PRIMARY KEY (PayloadID, PayloadIDb, type, product_family, product_name, version));";
inline constexpr const char* kEulaFiles =
    "CREATE TABLE EULA_Files (productID TEXT NOT NULL, langCode TEXT NOT NULL, "
    "eula TEXT NOT NULL, PRIMARY KEY (productID, langCode));";

// The subquery is NULL exactly when no Payloads row has NEW.PayloadID, and RAISE(ABORT) then
// rejects the insert, so PayloadData rows only name existing payloads.
inline constexpr const char* kInsertPayloadDataCheck =
    "CREATE TRIGGER cti_PayloadData BEFORE INSERT ON PayloadData FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_PayloadData: PayloadID is invalid.') "
    "WHERE (SELECT PayloadID FROM Payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;";
// Applies the same check to updates, so changing a row's PayloadID cannot point it at a missing
// payload.
inline constexpr const char* kUpdatePayloadDataCheck =
    "CREATE TRIGGER ctu_PayloadData BEFORE UPDATE ON PayloadData FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_PayloadData: PayloadID is invalid.') "
    "WHERE (SELECT PayloadID FROM Payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;";
// Gives DependencyData the same guard on insert, and the statement below on update.
inline constexpr const char* kInsertDependencyDataCheck =
    "CREATE TRIGGER cti_DependencyData BEFORE INSERT ON DependencyData FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_DependencyData: PayloadID is invalid.') "
    "WHERE (SELECT PayloadID FROM Payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;";
inline constexpr const char* kUpdateDependencyDataCheck =
    "CREATE TRIGGER ctu_DependencyData BEFORE UPDATE ON DependencyData FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_DependencyData: PayloadID is invalid.') "
    "WHERE (SELECT PayloadID FROM Payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;";

}  // namespace media_schema
