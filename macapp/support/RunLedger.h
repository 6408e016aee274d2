// What one run has learnt from the sources of its facts, and which of them failed it.
//
// A run (Clean All, a "removeAll" group, a cleanup list, the clean-up of one selected entry, a
// listing of the window) makes one ledger and hands it by reference to every step it takes.
// Only a database file that does not exist means "no database". Anything else that keeps the
// run from what a source would tell it makes that source unsettled for the rest of the run: a
// database that is there and cannot be used, an open, a query, a record removal or a commit
// that fails (a lock another process holds, a trigger that refuses the change), a database
// that cannot be held at the moment it is to be deleted, an uninstall order that cannot be
// computed, a product left out because its facts could not be read. The first failure of a
// source is logged as an ERROR naming it and the cause.
//
// An unsettled source is not read or written again in the run: a held database costs the busy
// time-out at every attempt, and what it would answer is unknown anyway. What stands for "no
// product of a generation is left" (its installer files, the updater inventories, its
// databases, a product's uninstaller) is removed only while every source behind that
// generation is settled.
//
// Not thread-safe: used on the main thread, like the engines that use it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krvt {

// What a fact of a run comes from.
enum class FactSource {
  CollectionDatabase,  // vorn.db: the oldest generation's sessions
  PayloadDatabase,     // pdb.db: the middle generations' products and payloads
  MediaDatabase,       // Media_db.db: the middle generations' suites
  NewestDatabase,      // ztnuv.db: the newest generation's products
  ManagerDatabase,     // the application manager's nuv.db: the rows of its own package
  UninstallOrder,      // the uninstall order of a middle-generation product
  MiddleProductFacts,  // a middle-generation product whose facts could not be read
  NewestProductFacts,  // a newest-generation product whose facts could not be read
};

// Whose installations and shared files a step decides about.
enum class Generation {
  Oldest,              // vorn.db
  Middle,              // pdb.db, Media_db.db, the uninstall orders, their products
  Newest,              // ztnuv.db and its products
  ApplicationManager,  // the manager's nuv.db
};

enum class DatabaseState {
  Missing,   // nothing at the path (or no folder to look in): no database, no installation
  Usable,    // a regular file SQLite reads, with every table the run reads from it
  Unusable,  // anything else, or a source the run found unsettled (its ERROR is logged)
};

// The database sources, in the order their deletions are held.
inline constexpr FactSource kDatabaseSources[] = {FactSource::CollectionDatabase, FactSource::PayloadDatabase,
                                                  FactSource::MediaDatabase, FactSource::NewestDatabase,
                                                  FactSource::ManagerDatabase};

// The file name of a database source ("vorn.db", ..., "nuv.db"); "" for other sources.
[[nodiscard]] std::string_view databaseFileName(FactSource database);

// The machine path of a database source: "[KorvoCommon]/vorn/<file>" for the installer
// databases, "[Utilities]/Korvo Application Manager/nuv.db" for the manager's; "" for other
// sources or when the folder cannot be found.
[[nodiscard]] std::string databasePath(FactSource database);

// The database sources whose file is `path` or lies below it (both normalised machine paths,
// compared as the disk compares names: macplat::diskNameKey).
[[nodiscard]] std::vector<FactSource> databasesAtOrBelow(std::string_view path);

class RunLedger {
 public:
  RunLedger() = default;
  RunLedger(const RunLedger&) = delete;
  RunLedger& operator=(const RunLedger&) = delete;

  // The state of a database source, judged once per run by reading the file only (never
  // through a link, never creating or changing it): the installer databases with the tables
  // the run reads from them, the manager's database with its schema. Unusable also once any
  // failure of it was noted.
  [[nodiscard]] DatabaseState databaseState(FactSource database);

  // The run itself deleted the database file: it is no database from now on (Missing).
  void deleted(FactSource database);

  // Failures. Each makes `source` unsettled for the rest of the run; the first one of a source
  // logs its ERROR line:
  //   a database that cannot be read: "ERROR: The database <path> cannot be read: <cause>";
  //   a change of one that failed: "ERROR: The database <path> cannot be changed: <cause>";
  //   one that could not be held for its deletion: "ERROR: The database <path> is not deleted:
  //   <cause>".
  void failedRead(FactSource database, std::string_view cause);
  // "it cannot be opened (status <n>)".
  void failedOpen(FactSource database, int status);
  // "a read failed (status <n>)".
  void failedQuery(FactSource database, int status);
  // A status of a read through the older generations' data store (vorn.db, pdb.db,
  // Media_db.db): anything but success and "not found" is a failed read. Returns whether the
  // read answered (success or "not found").
  [[nodiscard]] bool checkStoreRead(FactSource database, int status);
  // The answer of a count(*) query through the older generations' data store, asked after a
  // deletion: true when it read "0". A read that failed is noted as failedQuery; rows that are
  // still there (a trigger that ignores the deletion reports success) as a change that failed,
  // "<what> is still there after its deletion".
  [[nodiscard]] bool checkNoneLeft(FactSource database, int status, const char* count, std::string_view what);
  // A status of a read through the newest generation's session interface: anything but
  // success and "nothing found" is a failed read. Returns whether the read answered.
  [[nodiscard]] bool checkNewestRead(int status);
  // "<what> failed (status <n>)", such as a record removal, a commit or a close.
  void failedChange(FactSource database, std::string_view what, int status);
  // A change that reported success and did not take place (a trigger that ignores a deletion):
  // `cause` says what is still there.
  void failedChange(FactSource database, std::string_view cause);
  // The cause of the hold that failed.
  void notHeld(FactSource database, std::string_view cause);
  // "ERROR: Failed to compute the uninstall order of <product> (status <n>); nothing is
  // removed".
  void failedUninstallOrder(std::string_view productID, int status);
  // A product of the generation of `productFacts` (MiddleProductFacts, NewestProductFacts)
  // that the run leaves out: "ERROR: <product> is left out: <why>".
  void leftOut(FactSource productFacts, std::string_view product, std::string_view why);

  // Whether no failure of `source` was noted (and, for a database, it was not judged
  // unusable).
  [[nodiscard]] bool settled(FactSource source) const;
  // Nullopt when every source behind each generation is settled; otherwise a text naming the
  // unsettled ones ("pdb.db could not be changed, an uninstall order could not be computed").
  // A database behind them that the run has not judged yet is judged first.
  [[nodiscard]] std::optional<std::string> unsettledFacts(const std::vector<Generation>& generations);

 private:
  struct Fact {
    DatabaseState state = DatabaseState::Missing;
    bool judged = false;
    std::string failure;  // how the source failed ("could not be read"); empty while settled
  };

  // Marks the source unsettled; true when it was settled before.
  [[nodiscard]] bool unsettle(FactSource source, std::string_view failure);

  std::map<FactSource, Fact> facts_;
};

}  // namespace krvt
