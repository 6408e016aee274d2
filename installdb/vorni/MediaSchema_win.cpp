#include "installdb/vorni/MediaSchemaStatements.h"
#include "installdb/vorni/VorniSchemas.h"

using namespace media_schema;

namespace win {

// The Windows installers' version 1: deleting a suite also clears its branding, and deleting a
// payload leaves Branding and EULA_Files alone.
const char* const gmediadbSchema_v1[] = {
    kSuites,
    kSuitePayloads,
    kPayloads,
    kBranding,
    kPayloadData,
    kDependencyData,
    kEulaFiles,
    "CREATE TRIGGER ctd_Suites BEFORE DELETE ON Suites FOR EACH ROW BEGIN "
    "DELETE FROM SuitePayloads WHERE ProductID = OLD.ProductID; "
    "DELETE FROM Branding WHERE ProductID = OLD.ProductID; END;",
    "CREATE TRIGGER ctd_Payloads BEFORE DELETE ON Payloads FOR EACH ROW BEGIN "
    "DELETE FROM DependencyData WHERE PayloadID = OLD.PayloadID; "
    "DELETE FROM PayloadData WHERE PayloadID = OLD.PayloadID; "
    "DELETE FROM SuitePayloads WHERE PayloadID = OLD.PayloadID; END;",
    kInsertPayloadDataCheck,
    kUpdatePayloadDataCheck,
    kInsertDependencyDataCheck,
    kUpdateDependencyDataCheck,
    nullptr,
};

const VorniSchemaVersion gMdbSchemas[] = {gmediadbSchema_v1, nullptr};

}  // namespace win
