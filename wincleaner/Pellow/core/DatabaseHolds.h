// Installer database files that one step deletes, each held exclusively from before the step
// deletes anything until the moment it is deleted. A process that reads a database (a shared
// lock) or writes it would go on with a file the run took away: a database that cannot be held
// at that moment stays, and so does everything of the step.
//
// The target refuses to delete a file that a connection has open, so a hold ends the moment
// before its file is deleted; the other databases of the step stay held until their own turn.
// Holds end when the object goes. Not thread-safe: the program has one thread.
#pragma once

#include <map>
#include <string>

#include "platform/sqlite/SqliteOpen.h"
#include "wincleaner/Pellow/core/RunLedger.h"

namespace pellow {

struct RunState;

class DatabaseHolds {
 public:
  DatabaseHolds() = default;
  DatabaseHolds(const DatabaseHolds&) = delete;
  DatabaseHolds& operator=(const DatabaseHolds&) = delete;

  // Holds the database file of `source` at the Windows path `path` (machine::
  // holdDatabaseExclusively, a link on the way refused). True when it is held, or when nothing
  // is at the path. Otherwise logs the error "The database <path> is kept: <cause>", notes
  // `source` in the run's ledger and returns false.
  [[nodiscard]] bool hold(RunState& state, FactSource source, const std::string& path);
  // Whether the file at `path` (compared without regard to ASCII case) is held.
  [[nodiscard]] bool holds(const std::string& path) const;
  // Ends the hold of `path`, for its deletion right after.
  void release(const std::string& path);

 private:
  std::map<std::string, machine::SqliteDatabase> held_;  // by the path in small letters
};

}  // namespace pellow
