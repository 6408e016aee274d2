/*
 * Reads one payload's install folder, product name and version from the payload database;
 * complete() says whether the three can be used.
 */
#include "macapp/engine/PayloadDescription.h"

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/VorniDataStore.h"
#include "macapp/engine/AppLog.h"
#include "macapp/engine/LexicalPath.h"

namespace krvt {

// Values read as null come back as empty strings, so callers need this check before using a
// description.
bool PayloadDescription::complete() const {
  return isAbsolutePath(installFolder) && !name.empty() && !version.empty();
}

std::optional<PayloadDescription> readPayloadDescription(VorniSession* session, std::string_view payloadID) {
  const std::string payload(payloadID);
  char* installFolder = nullptr;
  int status = pdbGetPayloadData(session, payload.c_str(), 0, "INSTALLDIR", &installFolder);
  // The second lookup runs only when the first answered not-found; any other failure goes straight
  // to the error.
  if (status == kVorniNotFound) status = pdbGetPayloadData(session, payload.c_str(), 5, "INSTALLDIR", &installFolder);
  if (status != kVorniOK) {
    appLog("ERROR: Failed to get installdir");
    return std::nullopt;
  }
  char* name = nullptr;
  char* version = nullptr;
  status = session->store->querySingle(&name, "SELECT productName FROM payloads WHERE PayloadID = '%q'", payload.c_str());
  // The version is read only when the name query succeeded with a value; otherwise version stays
  // null and becomes empty.
  if (status == kVorniOK && name != nullptr) {
    status = session->store->querySingle(&version, "SELECT version FROM payloads WHERE PayloadID = '%q'",
                                         payload.c_str());
  }
  // The status is that of the last query that ran.
  if (status != kVorniOK) {
    appLog("ERROR: Failed to read the product name and version of %@ (status %d)", {payload, std::to_string(status)});
    return std::nullopt;
  }
  return PayloadDescription{installFolder != nullptr ? installFolder : "", name != nullptr ? name : "",
                            version != nullptr ? version : ""};
}

}  // namespace krvt
