/*
 * Ends a guard's session once, without committing; a close that fails becomes a ledger note.
 */
#include "macapp/support/DiscardedSession.h"

#include <utility>

#include "installdb/vorni/VorniSession.h"

namespace krvt {

void discardSession(RunLedger& ledger, FactSource database, VorniSessionGuard& guard) {
  if (!guard.isOpen) return;
  guard.isOpen = false;
  // The guard's handle becomes null before the close, whatever the close returns.
  if (const int closed = vorniCloseReadOnlySession(std::exchange(guard.session, nullptr)); closed != kVorniOK) {
    ledger.failedChange(database, "the close of a session", closed);
  }
}

}  // namespace krvt
