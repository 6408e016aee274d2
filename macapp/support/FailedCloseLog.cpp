#include "macapp/support/FailedCloseLog.h"

#include <string>

#include "macapp/support/AppLog.h"

namespace krvt {

VorniSessionGuard::FailedCloseReport logFailedClose(std::string_view database) {
  return [name = std::string(database)](int status) {
    appLog("ERROR: Failed to close %@; its changes may be lost (status %d)", {name, std::to_string(status)});
  };
}

VorniSessionGuard::FailedCloseReport noteFailedClose(RunLedger& ledger, FactSource database) {
  return [&ledger, database](int status) { ledger.failedChange(database, "the close of a session", status); };
}

}  // namespace krvt
