// What a run could learn from the installer databases. Only a database file that does not
// exist means "no database". Anything else that keeps the run from reading one is an error of
// the run: something other than a regular file at the path, a file SQLite cannot read
// (damaged, cut short, not a database), one another process holds beyond SQLite's time-out, a
// file without a table that a step of the run reads, or a read or change of it that failed
// during the run. Each is logged once as an ERROR naming the file and the cause; it concludes
// nothing ("no session", "no product", "no payload left"), and what stands for "that
// generation is empty" stays for the rest of the run.
//
// A run (Clean All, a "removeAll" group, a cleanup list, the clean-up of one selected entry)
// is marked by a DatabaseRun: inside it each database is judged once, and the judgement and
// every failure reported are remembered until the run ends. Outside a run each question judges
// anew and nothing is remembered.
//
// Main thread only, like the engines that use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace krvt {

// The machine path of an installer database of the maker's folder: "[KorvoCommon]" joined with
// "vorn" and `fileName` ("vorn.db", "pdb.db", "Media_db.db", "ztnuv.db"); "" when the maker's
// folder cannot be found.
std::string installerDatabasePath(std::string_view fileName);

enum class DatabaseState {
  Missing,   // nothing at the path (or no maker's folder): no database, no installation
  Usable,    // a regular file SQLite reads whole, with every table the run reads
  Unusable,  // anything else, or a read that failed during the run (the ERROR is logged)
};

// The judgement of the installer database `fileName`, made once per run. Reads the file only
// (never through a link, never creating or changing it).
DatabaseState installerDatabaseState(std::string_view fileName);

// A read or change of the installer database `fileName` that failed during the run: logs
// "ERROR: The database <path> cannot be read: <cause>", and the database counts as Unusable
// for the rest of the run.
void reportInstallerDatabaseFailure(std::string_view fileName, std::string_view cause);

// The same for an open, or a read, that failed with `status` ("it cannot be opened (status
// <n>)", "a read failed (status <n>)").
void reportFailedOpen(std::string_view fileName, int status);
void reportFailedRead(std::string_view fileName, int status);
// A status of a read through the older generations' data store (vorn.db, pdb.db,
// Media_db.db): anything but success and "not found" is reported as a failed read.
void checkStoreRead(std::string_view fileName, int status);

// The uninstall order of a middle-generation product that could not be computed: logged as an
// ERROR; the middle generations' facts are incomplete for the rest of the run.
void reportUninstallOrderFailure(std::string_view productID, int status);

// Whether every fact of a generation that the run needed was read: vorn.db; pdb.db, Media_db.db
// and every uninstall order; ztnuv.db. A database judged or reported Unusable makes its
// generation unknown for the rest of the run.
bool oldestGenerationKnown();
bool middleGenerationsKnown();
bool newestGenerationKnown();

// What of the installers' own pseudo product (name, keyword) cannot be known this run: a text
// naming the database or the order behind it, when one of the generations its removal speaks
// for is unknown; nullopt when it may be removed.
std::optional<std::string> unknownFactsOfPseudoProduct(std::string_view productName, std::string_view version);

// When `path` names one of the four installer databases and that database is Unusable: its
// path; otherwise nullopt.
std::optional<std::string> unusableInstallerDatabaseAt(std::string_view path);

// A database file of another owner (the application manager's nuv.db): when something exists
// at `path` that is not a regular file SQLite reads whole, logs the ERROR naming the file and
// the cause and returns true. Nothing is remembered.
bool reportUnusableDatabase(std::string_view path);

// Marks a run for as long as it lives. Runs nest: an inner one belongs to the outer.
class DatabaseRun {
 public:
  DatabaseRun();
  ~DatabaseRun();
  DatabaseRun(const DatabaseRun&) = delete;
  DatabaseRun& operator=(const DatabaseRun&) = delete;
};

}  // namespace krvt
