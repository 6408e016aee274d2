/*
 * Reads what pdb.db holds for one payload through the caller's session and reports failed reads to
 * the run's ledger; complete() then tells whether the values read can name listed content.
 */
#include "macapp/support/PayloadDescription.h"

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/VorniDataStore.h"
#include "macapp/support/AppLog.h"
#include "platform/path/LexicalPath.h"

namespace krvt {

bool PayloadDescription::complete() const {
  return lexical::isAbsolutePath(installFolder) && !name.empty() && !version.empty();
}

bool readPayloadDescription(RunLedger& ledger, VorniSession* session, std::string_view payloadID,
                            std::optional<PayloadDescription>* description) {
  description->reset();
  const std::string payload(payloadID);
  char* installFolder = nullptr;
  int status = pdbGetPayloadData(session, payload.c_str(), 0, "INSTALLDIR", &installFolder);
  // Domain 5 is asked only when domain 0 has no value; any other status of the first read is kept.
  if (status == kVorniNotFound) status = pdbGetPayloadData(session, payload.c_str(), 5, "INSTALLDIR", &installFolder);
  if (status != kVorniOK) {
    appLog("ERROR: Failed to get installdir");
    // A not-found status returns true with *description still nullopt; any other status is noted
    // as a failed read of pdb.db and returns false.
    return ledger.checkStoreRead(FactSource::PayloadDatabase, status);
  }
  char* name = nullptr;
  char* version = nullptr;
  status = session->store->querySingle(&name, "SELECT productName FROM payloads WHERE PayloadID = '%q'", payload.c_str());
  // The version is read only once a name was found; a NULL name leaves the version empty.
  if (status == kVorniOK && name != nullptr) {
    status = session->store->querySingle(&version, "SELECT version FROM payloads WHERE PayloadID = '%q'",
                                         payload.c_str());
  }
  // Not found passes here, so a payload without a row gets an empty name and version, which
  // complete() rejects.
  if (status != kVorniOK && status != kVorniNotFound) {
    appLog("ERROR: Failed to read the product name and version of %@ (status %d)", {payload, std::to_string(status)});
    ledger.failedQuery(FactSource::PayloadDatabase, status);
    return false;
  }
  *description = PayloadDescription{installFolder != nullptr ? installFolder : "", name != nullptr ? name : "",
                                    version != nullptr ? version : ""};
  return true;
}

}  // namespace krvt
