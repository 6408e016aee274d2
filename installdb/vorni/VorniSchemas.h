// The versioned layouts of the older installer generations' databases, as the maker's
// installers write them. A schema list is a null-terminated array of versions; entry n-1
// holds version n, a null-terminated array of SQL statements that the data store applies in
// order inside one transaction. These are the maker's file format: the tables, columns,
// keys and triggers are declared exactly as the installers declare them (foreign keys are
// declared but never enforced; the triggers carry the cascades and refusals that matter).
#pragma once

using VorniSchemaVersion = const char* const*;
using VorniSchemaList = const VorniSchemaVersion*;

// Collection database "vorn.db": version 1 (21 statements) and version 2 (13 statements).
extern const char* const gVornSchema_v1[];
extern const char* const gVornSchema_v2[];
extern const VorniSchemaVersion gVornSchemas[];

// Payload database "pdb.db": version 1 (22 statements).
extern const char* const gpdbSchema_v1[];
extern const VorniSchemaVersion gPdbSchemas[];

// Media database "Media_db.db", macOS build: versions 1 (13), 2 (7) and 3 (4).
extern const char* const gmediadbSchema_v1[];
extern const char* const gmediadbSchema_v2[];
extern const char* const gmediadbSchema_v3[];
extern const VorniSchemaVersion gMdbSchemas[];

// The Windows build carries version 1 of the media database only, with other cascades in its
// two delete triggers; the other two databases' lists are the same as on macOS.
namespace win {
extern const char* const gmediadbSchema_v1[];
extern const VorniSchemaVersion gMdbSchemas[];
}  // namespace win

// Statements of the collection database's version 2 that the Windows console cleaner also runs
// when it upgrades a version-1 "vorn.db" itself: they must stay the same text.
extern const char* const kVornCollapseUpgradeChains;
// How many times version 2 runs kVornCollapseUpgradeChains in a row (not a loop until nothing
// changes): each run shortens every chain by at least one link, so chains of up to eleven
// payloads end on their last payload. The Windows console cleaner's own upgrade runs it as
// often.
inline constexpr int kVornCollapseUpgradeChainsRuns = 10;
extern const char* const kVornInsertUpgradedPayloadsTrigger;
extern const char* const kVornUpdateUpgradedPayloadsTrigger;

// The number of statements of one version (its entries before the null).
[[nodiscard]] int vorniSchemaStatementCount(VorniSchemaVersion version);
