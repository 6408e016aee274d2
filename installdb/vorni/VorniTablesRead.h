// The tables the cleaners' steps read from each of the older generations' databases, beside
// the schemas that declare them (VorniSchemas.h). Every schema version the data store accepts
// has them, in both the macOS and the Windows build: a file without one of them cannot be used
// by a run, which concludes nothing from it. Both editions check a database against these
// lists before they read it; the newest generation's list is NUVSchema::productTableNames().
#pragma once

#include <string_view>

// Collection database "vorn.db".
inline constexpr std::string_view kVornTablesRead[] = {
    "pcd_meta",         "zelp_payload", "zelp_collection",   "zelp_collection_payload", "zelp_payload_constraint",
    "collection_data", "payload_data", "upgraded_payloads",
};

// Payload database "pdb.db".
inline constexpr std::string_view kPdbTablesRead[] = {"payloads", "dependencies", "payload_data", "upgraded_payloads",
                                                      "user_actions"};

// Media database "Media_db.db".
inline constexpr std::string_view kMdbTablesRead[] = {"Suites", "SuitePayloads", "Payloads", "PayloadData"};
