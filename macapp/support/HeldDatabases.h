// The database files a removal is about to delete, held for as long as it deletes: a file
// another process has open (reading it, or writing it) is never taken away from under it,
// since what that process writes then is lost. Every database of a removal is held before
// any of them is deleted, so that a removal that cannot hold one deletes none.
//
// Not copyable; main thread only, like the engines that use it. The holds end (writing
// nothing) when the object goes.
#pragma once

#include <vector>

#include "macapp/support/RunLedger.h"
#include "platform/sqlite/SqliteOpen.h"

namespace krvt {

class HeldDatabases {
 public:
  HeldDatabases() = default;
  HeldDatabases(const HeldDatabases&) = delete;
  HeldDatabases& operator=(const HeldDatabases&) = delete;

  // Holds each database of `databases` that is there exclusively
  // (machine::holdDatabaseExclusively). True when every one is held or missing. False, having
  // given up the holds already taken, when one is unsettled in the ledger (its error is logged
  // already, and it is not tried again) or cannot be held now (noted in the ledger, which logs
  // the ERROR naming it).
  [[nodiscard]] bool holdAll(RunLedger& ledger, const std::vector<FactSource>& databases);

  // Gives the holds up once the removal is done, and tells `ledger` which of the held
  // databases are gone: a later step finds no database there.
  void release(RunLedger& ledger);

 private:
  struct Held {
    FactSource database;
    machine::SqliteDatabase connection;
  };
  std::vector<Held> held_;
};

}  // namespace krvt
