// Payload removal through the payload operations of pdb.db, one payload at a time. No flow of
// the application calls these; they remove what the middle generations' engine removes, but
// driven by a payload instead of a product's uninstall order.
#include <string>
#include <vector>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/PdbOperations.h"
#include "installdb/vorni/VorniDataStore.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/PayloadDescription.h"

bool KRVTInstaller::isPayloadInstalled(std::string_view payloadID, VorniSession* session) const {
  const std::string payload(payloadID);
  char* state = nullptr;
  const int status =
      session->store->querySingle(&state, "SELECT installState FROM payloads WHERE PayloadID = '%q'", payload.c_str());
  if (status != kVorniOK && status != kVorniNotFound) {
    krvt::appLog("ERROR: Failed to read the install state of %@ (status %d)", {payload, std::to_string(status)});
  }
  return status == kVorniOK && state != nullptr && std::string_view(state) == "2";
}

bool KRVTInstaller::removePayload(krvt::RunLedger& ledger, std::string_view payloadID, VorniSession* session,
                                  std::string_view productID, bool retType) const {
  std::string payload(payloadID);
  if (!isPayloadInstalled(payload, session)) {
    std::string resolved;
    if (!resolveUpgradedPayloadID(session, payload, &resolved)) {
      krvt::appLog("ERROR: The upgrades of %@ do not lead to one payload", {payload});
    }
    const int status = pdbRemovePayload(session, payload.c_str());
    if (status != kVorniOK) {
      krvt::appLog("ERROR: Failed to remove PayloadID : %@ Error: %d", {payload, std::to_string(status)});
    }
    if (resolved == payload || resolved.empty()) return retType;
    krvt::appLog("Payload: %@ is not installed and has an effective ZC : %@", {payload, resolved});
    if (!isPayloadInstalled(resolved, session)) return retType;
    payload = resolved;
  }
  krvt::appLog("Payload: %@ is installed", {payload});
  std::optional<krvt::PayloadDescription> description;
  // A description that could not be read is noted in the ledger; the payload's files then stay.
  static_cast<void>(krvt::readPayloadDescription(ledger, session, payload, &description));

  // The payload operation keeps a payload that others still depend on; its files must stay
  // with it, or the products that depend on it lose them.
  std::vector<std::string> dependants;
  const bool stillRequired = collectDependentPayloads(session, payload, &dependants);

  krvt::appLog("Deleting the payload: %@ from the table payloads and other associated tables for payloads", {payload});
  const PdbOperation operation(std::string(productID), payload, kOperationRemove);
  PdbOperationResult result;
  const bool removed = processPdbOperation(session, operation, &result) && result.status == kVorniOK;
  if (!removed) {
    if (result.status == kVorniConstraint) {
      krvt::appLog("ERROR: Cannot delete the payload due to constraint: %@", {payload});
    } else {
      krvt::appLog("ERROR: Failed to delete the payload: %@", {payload});
    }
    return false;
  }
  if (stillRequired) {
    krvt::appLog("Payload: %@ is still required by other payloads; its files are kept", {payload});
    return true;
  }
  if (description && description->complete()) {
    krvt::appLog("KorvoCode : %@ => %@ (%@) ", {payload, description->name, description->version});
    // What stays of the content is named by the removal's own lines; the database removal,
    // which this call reports, is done.
    static_cast<void>(
        removeProductContent(ledger, description->name, description->version, description->installFolder, _rootNode));
  } else {
    krvt::appLog("ERROR: Failed to remove product content for : %@", {payload});
  }
  static_cast<void>(removeUninstallJSandDB(payload));  // the same
  return true;
}

void KRVTInstaller::removePayloadFromDB(std::string_view payloadID, VorniSession* session) const {
  const std::string payload(payloadID);
  int status = pdbRemovePayload(session, payload.c_str());
  if (status == kVorniOK) status = pdbRemoveUserAction(session, payload.c_str());
  if (status == kVorniOK) {
    krvt::appLog("Successfully removed PayloadID : %@", {payload});
  } else {
    krvt::appLog("ERROR: Failed to remove PayloadID : %@ Error: %d", {payload, std::to_string(status)});
  }
}
