// The application's report of a database session whose close failed (for the payload
// database: its commit, so the session's row removals are lost), for VorniSessionGuard.
//
// Thread safety: safe (the report writes one log line).
#pragma once

#include <string_view>

#include "installdb/vorni/VorniSessionGuard.h"

namespace krvt {

// A report that logs "ERROR: Failed to close <database>; its changes may be lost (status <n>)".
VorniSessionGuard::FailedCloseReport logFailedClose(std::string_view database);

}  // namespace krvt
