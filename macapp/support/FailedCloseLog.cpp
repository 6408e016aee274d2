/*
 * Builds the two failed-close reports, one that logs and one that notes the ledger, and closes
 * ztnuv.db sessions through them.
 */
#include "macapp/support/FailedCloseLog.h"

#include <string>

#include "installdb/nuv/nuvDb.h"
#include "macapp/support/AppLog.h"

namespace krvt {

VorniSessionGuard::FailedCloseReport logFailedClose(std::string_view database) {
  // The name is copied into the closure, so the report outlives the view it came from.
  return [name = std::string(database)](int status) {
    appLog("ERROR: Failed to close %@; its changes may be lost (status %d)", {name, std::to_string(status)});
  };
}

VorniSessionGuard::FailedCloseReport noteFailedClose(RunLedger& ledger, FactSource database) {
  return [&ledger, database](int status) { ledger.failedChange(database, "the close of a session", status); };
}

bool closeNewestSession(const char* handle, const VorniSessionGuard::FailedCloseReport& report) {
  const int closed = nuvDbCloseSession(handle);
  if (closed == AshcombeStatus_Success) return true;
  // An empty report makes a failed close silent.
  if (report) report(closed);
  return false;
}

}  // namespace krvt
