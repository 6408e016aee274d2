// What pdb.db records of a payload for the removal of its content: its install folder and the
// product name and version under which the product removal list lists it.
//
// Thread safety: uses the caller's session on the caller's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct VorniSession;

namespace krvt {

struct PayloadDescription {
  std::string installFolder;
  std::string name;
  std::string version;

  // True when the three values can name listed content: a name, a version and an absolute
  // install folder (an empty or relative one would turn "[INSTALLDIR]" into a path relative
  // to wherever the process runs).
  bool complete() const;
};

// Reads "INSTALLDIR" (payload data of domain 0, or of domain 5 when domain 0 has none), then
// the payload's `productName` and `version`. On success returns the three values (a NULL cell
// as ""). When the install folder cannot be read, logs "ERROR: Failed to get installdir" and
// returns nullopt; when the name or version cannot be read, logs the failure and returns
// nullopt.
std::optional<PayloadDescription> readPayloadDescription(VorniSession* session, std::string_view payloadID);

}  // namespace krvt
