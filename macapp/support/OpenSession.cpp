/*
 * Closes the session at most once: the exchange clears the handle before the close, so the
 * destructor that follows an explicit close() finds null and returns.
 */
#include "macapp/support/OpenSession.h"

#include <string>
#include <utility>

#include "macapp/support/AppLog.h"

namespace krvt {

void OpenSession::close() {
  VorniSession* session = std::exchange(session_, nullptr);
  if (session == nullptr) return;
  const int status = close_(session);
  if (status != 0) {
    appLog("ERROR: Failed to close %@; its changes may be lost (status %d)", {database_, std::to_string(status)});
  }
}

}  // namespace krvt
