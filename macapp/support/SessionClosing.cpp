/*
 * Opens and ends sessions of the older generations' databases under the run's ledger. The ledger's
 * judgement decides whether a session is opened and which close a payload session gets, and failed
 * opens and closes are noted back into it.
 */
#include "macapp/support/SessionClosing.h"

#include <utility>

#include "installdb/vorni/VorniDataStore.h"
#include "installdb/vorni/VorniSession.h"

namespace krvt {

bool openUsableSession(RunLedger& ledger, FactSource database, VorniSessionGuard& guard,
                       VorniSessionGuard::OpenFunction open) {
  // Judged before opening, so a missing or unusable database is never opened and costs no busy
  // time-out.
  if (ledger.databaseState(database) != DatabaseState::Usable) return false;
  const int status = guard.open(open);
  if (status == kVorniOK) return true;
  ledger.failedOpen(database, status);
  return false;
}

void discardSession(RunLedger& ledger, FactSource database, VorniSessionGuard& guard) {
  if (!guard.isOpen) return;
  // Cleared before the close, so a close that fails still leaves the guard holding no session.
  guard.isOpen = false;
  if (const int closed = vorniCloseReadOnlySession(std::exchange(guard.session, nullptr)); closed != kVorniOK) {
    ledger.failedChange(database, "the close of a session", closed);
  }
}

VorniSessionGuard::CloseFunction payloadSessionClose(const RunLedger& ledger) {
  if (ledger.settled(FactSource::CollectionDatabase)) return pdbCloseSession;
  return [](VorniSession* session) -> int {
    if (session == nullptr) return kVorniBadArgument;
    const int committed = session->store != nullptr ? session->store->commit() : kVorniOK;
    // The commit was made above: this close adds none, and no copy of vorn.db.
    const int closed = vorniCloseReadOnlySession(session);
    // A failed commit's status wins over the close's: the close's status is returned only when the
    // commit succeeded.
    return committed != kVorniOK ? committed : closed;
  };
}

}  // namespace krvt
