#include "macapp/support/HeldDatabases.h"

#include <string>

#include "platform/image/MachineFs.h"
#include "platform/sqlite/SqliteCheck.h"
#include "platform/sqlite/SqliteHold.h"

namespace krvt {

bool HeldDatabases::holdAll(RunLedger& ledger, const std::vector<FactSource>& databases) {
  for (const FactSource database : databases) {
    if (ledger.databaseState(database) == DatabaseState::Unusable) {
      held_.clear();
      return false;
    }
    // A file that appeared since the database was judged is held all the same.
    const std::string path = databasePath(database);
    if (path.empty()) continue;
    machine::SqliteDatabase connection;
    std::string cause;
    switch (machine::holdDatabaseExclusively(path, machine::noFollow(), &connection, &cause)) {
      case machine::DatabaseUse::Missing: break;
      case machine::DatabaseUse::Usable: held_.push_back({database, std::move(connection)}); break;
      case machine::DatabaseUse::Unusable:
        ledger.notHeld(database, cause);
        held_.clear();
        return false;
    }
  }
  return true;
}

void HeldDatabases::release(RunLedger& ledger) {
  for (Held& held : held_) {
    held.connection.reset();
    // Only a file that is not there was deleted: one that cannot be looked at is no sign of it,
    // and the database keeps the state the run judged.
    std::string cause;
    if (machine::databaseFileAt(databasePath(held.database), machine::noFollow(), &cause) ==
        machine::DatabaseUse::Missing) {
      ledger.deleted(held.database);
    }
  }
  held_.clear();
}

}  // namespace krvt
