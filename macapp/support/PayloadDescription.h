// What pdb.db records of a payload for the removal of its content: its install folder and the
// product name and version under which the product removal list lists it.
//
// Thread safety: uses the caller's session on the caller's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "macapp/support/RunLedger.h"

struct VorniSession;

namespace krvt {

struct PayloadDescription {
  std::string installFolder;
  std::string name;
  std::string version;

  // True when the three values can name listed content: a name, a version and an absolute
  // install folder (an empty or relative one would turn "[INSTALLDIR]" into a path relative
  // to wherever the process runs).
  [[nodiscard]] bool complete() const;
};

// Reads "INSTALLDIR" (payload data of domain 0, or of domain 5 when domain 0 has none), then
// the payload's `productName` and `version`, into *description (a NULL cell as ""). When no
// install folder is recorded, logs "ERROR: Failed to get installdir" and stores nullopt: the
// payload's content cannot be found, which is no failure of pdb.db. Returns false, with
// *description nullopt, when a read failed (noted in `ledger`).
[[nodiscard]] bool readPayloadDescription(RunLedger& ledger, VorniSession* session, std::string_view payloadID,
                                          std::optional<PayloadDescription>* description);

}  // namespace krvt
