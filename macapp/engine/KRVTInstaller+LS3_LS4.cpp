// The oldest generation's engine: one installation session (a collection of vorn.db) removed
// payload by payload, then the session itself with its folder, keeping the standing backup of
// vorn.db under the run's time stamp and making a new one.
#include <string>
#include <vector>

#include "installdb/vorni/VornInterface.h"
#include "installdb/vorni/VorniSessionGuard.h"
#include "installdb/vorni/VornOperations.h"
#include "installdb/vorni/VorniDataStore.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/BackupFolder.h"
#include "macapp/support/SessionClosing.h"
#include "macapp/support/FixedPlaces.h"
#include "macapp/support/RemovalFunctions.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/path/LexicalPath.h"

namespace {

using krvt::FactSource;

constexpr int kRemoveAction = 2;
constexpr int kInstalled = 2;

struct CollectionPayload {
  std::string id;
  std::string installFolder;  // empty when none is recorded
  std::string name;
  std::string version;

  bool complete() const { return lexical::isAbsolutePath(installFolder) && !name.empty() && !version.empty(); }
};

// The install folder (INSTALLDIR of domain 0, else of domain 5), name and version vorn.db
// records for a payload; what is not recorded stays empty. False when a read failed (noted).
bool describePayload(krvt::RunLedger& ledger, VorniSession* session, CollectionPayload* payload) {
  const char* id = payload->id.c_str();
  char* installFolder = nullptr;
  int status = vornGetPayloadData(session, id, 0, "INSTALLDIR", &installFolder);
  if (status == kVorniNotFound) status = vornGetPayloadData(session, id, 5, "INSTALLDIR", &installFolder);
  if (status != kVorniOK || installFolder == nullptr) {
    krvt::appLog("ERROR: Failed to get installdir");
    return ledger.checkStoreRead(FactSource::CollectionDatabase, status);
  }
  payload->installFolder = installFolder;
  char* name = nullptr;
  status = session->store->querySingle(&name, "SELECT productName FROM zelp_payload WHERE payloadID = '%q'", id);
  if (!ledger.checkStoreRead(FactSource::CollectionDatabase, status)) return false;
  if (status != kVorniOK || name == nullptr || *name == '\0') return true;
  payload->name = name;
  char* version = nullptr;
  status = session->store->querySingle(&version, "SELECT version FROM zelp_payload WHERE payloadID = '%q'", id);
  if (!ledger.checkStoreRead(FactSource::CollectionDatabase, status)) return false;
  if (status == kVorniOK && version != nullptr) payload->version = version;
  return true;
}

// Whether the operation was carried out; a change vorn.db refused is noted.
bool carriedOut(krvt::RunLedger& ledger, VorniSession* session, const VornOperation& operation) {
  VornOperationResult result;
  const bool done = processVornOperation(session, operation, &result);
  if (result.status != kVorniOK) ledger.failedChange(FactSource::CollectionDatabase, "a record removal", result.status);
  return done && result.status == kVorniOK;
}

enum class PayloadOutcome {
  Removed,   // its rows are gone: its content goes once the removal is committed
  Released,  // let go by this session and kept for another collection that has it installed
  Kept,      // still held by this session (the log says why)
};

// The database part of one payload of the session; what it stands for on the disk waits for
// the commit.
PayloadOutcome removeCollectionPayload(krvt::RunLedger& ledger, VorniSession* session, const std::string& sessionID,
                                       CollectionPayload* payload) {
  const char* id = payload->id.c_str();
  char* installed = nullptr;
  const int read = session->store->querySingle(
      &installed, "SELECT tsInstalled FROM zelp_collection_payload WHERE collectionID = '%q' AND payloadID = '%q'",
      sessionID.c_str(), id);
  if (read != kVorniOK) {
    krvt::appLog("ERROR: Failed to read the payload %@ of the session %@", {payload->id, sessionID});
    static_cast<void>(ledger.checkStoreRead(FactSource::CollectionDatabase, read));  // the line above says it
    return PayloadOutcome::Kept;
  }
  if (!describePayload(ledger, session, payload)) return PayloadOutcome::Kept;
  if (!carriedOut(ledger, session, VornOperation(sessionID, payload->id, kRemoveAction))) {
    krvt::appLog("ERROR: Failed to remove the payload %@ from the session %@", {payload->id, sessionID});
    return PayloadOutcome::Kept;
  }
  krvt::appLog("Deleting the payload: %@ from the table zelp_payload and other associated tables for payloads",
               {payload->id});
  const int status = vornRemovePayload(session, id);
  if (status == kVorniConstraint) {
    // Still installed in another collection: this session has let it go, the other keeps it.
    krvt::appLog("ERROR: Cannot delete the payload due to constraint: %@", {payload->id});
    return PayloadOutcome::Released;
  }
  if (status != kVorniOK) {
    krvt::appLog("ERROR: Failed to delete the payload: %@", {payload->id});
    ledger.failedChange(FactSource::CollectionDatabase, "a record removal", status);
    return PayloadOutcome::Kept;
  }
  char* left = nullptr;
  const int counted =
      session->store->querySingle(&left, "SELECT count(*) FROM zelp_payload WHERE payloadID = '%q'", id);
  if (!ledger.checkNoneLeft(FactSource::CollectionDatabase, counted, left, "the row of the payload " + payload->id)) {
    krvt::appLog("ERROR: Failed to delete the payload: %@", {payload->id});
    return PayloadOutcome::Kept;
  }
  return PayloadOutcome::Removed;
}

// A removed payload's listed content and uninstall files. True when all of it is gone.
bool removePayloadFiles(krvt::RunLedger& ledger, const CollectionPayload& payload, const krvt::XmlRootNode& rootNode) {
  bool complete = true;
  if (payload.complete()) {
    complete = KRVTInstaller::removeProductContent(ledger, payload.name, payload.version, payload.installFolder,
                                                   rootNode) != KRVTInstaller::ContentRemoval::Incomplete;
  } else {
    krvt::appLog("ERROR: Failed to remove product content for : %@", {payload.id});
    complete = false;
  }
  return KRVTInstaller::removeUninstallJSandDB(payload.id) && complete;
}

// The standing backup of vorn.db is kept under the run's time stamp before a new one is made.
// False when it could not be kept.
bool keepStandingBackup() {
  const std::optional<std::string> folder = krvt::createBackupFolder(krvt::kKorvoCommonFolder);
  if (!folder) return false;
  const std::string standing = lexical::appendPathComponent(krvt::kStandingBackupFolder, "vorn.db");
  if (!machine::lexists(standing, machine::noFollow(krvt::kKorvoCommonFolder))) return true;
  if (machine::rename(standing, lexical::appendPathComponent(*folder, "vorn.db"),
                      machine::noFollow(krvt::kKorvoCommonFolder)) != 0) {
    krvt::appLog("ERROR: Failed to keep the backup %@: %@", {standing, machine::lastError()});
    return false;
  }
  return true;
}

}  // namespace

bool KRVTInstaller::cleanupLS3_LS4(krvt::RunLedger& ledger, std::string_view sessionID,
                                   const krvt::XmlRootNode& rootNode) {
  const std::string session(sessionID);
  // The ID names the session's folder: only one plain folder name of the installers' folder.
  if (!lexical::isSingleComponent(session)) {
    krvt::appLog("ERROR: Not removing the session '%@': it is not a single path component", {session});
    return false;
  }
  const std::string sessionFolder = lexical::appendPathComponent(krvt::kInstallersFolder, session);

  // A database that is there and cannot be read tells nothing of the session (its error is
  // logged once for the run); one that is not there holds no session.
  VorniSessionGuard vornSession(vornCloseSession);
  if (!krvt::openUsableSession(ledger, FactSource::CollectionDatabase, vornSession, vornOpenSessionNoCreate)) {
    return false;
  }
  VorniSession* const vorn = vornSession.session;
  krvt::appLog("Opened the database connection with path: %@", {krvt::kCollectionDatabase});
  krvt::appLog("The following session will be removed: %@", {session});

  // Only a session vorn.db holds can be reported as removed.
  VornCollectionInfo info{};
  const int found = vornGetCollection(vorn, session.c_str(), &info);
  if (found != kVorniOK) {
    krvt::appLog("ERROR: The session %@ cannot be read from vorn.db (status %d)", {session, std::to_string(found)});
    static_cast<void>(ledger.checkStoreRead(FactSource::CollectionDatabase, found));  // the line above says it
    return false;
  }
  char** payloads = nullptr;
  const int listed = vornGetCollectionPayloads(vorn, kInstalled, session.c_str(), &payloads);
  // No installed payload left (an uninstaller that stopped half-way, an earlier run that
  // released a shared payload) goes straight to the removal of the whole collection.
  if (!ledger.checkStoreRead(FactSource::CollectionDatabase, listed)) {
    krvt::appLog("ERROR: Failed to list the payloads of the session %@ (status %d)", {session, std::to_string(listed)});
    return false;
  }
  // The session goes from vorn.db as a whole or not at all: a payload that stays, or a
  // collection vorn.db refuses to delete, rolls every change of the session back.
  bool everyPayloadDone = true;
  std::vector<CollectionPayload> removedPayloads;
  for (char** payload = payloads; listed == kVorniOK && payload != nullptr && *payload != nullptr; ++payload) {
    // A database that failed once is not asked again (a lock costs its time-out every time).
    if (!ledger.settled(FactSource::CollectionDatabase)) {
      everyPayloadDone = false;
      break;
    }
    CollectionPayload removal{*payload, {}, {}, {}};
    switch (removeCollectionPayload(ledger, vorn, session, &removal)) {
      case PayloadOutcome::Removed: removedPayloads.push_back(std::move(removal)); break;
      case PayloadOutcome::Released: break;
      case PayloadOutcome::Kept: everyPayloadDone = false; break;
    }
  }
  bool removed = false;
  if (everyPayloadDone) {
    krvt::appLog("Deleting the session: %@", {session});
    removed = carriedOut(ledger, vorn, VornOperation(session, kRemoveAction));
    char* left = nullptr;
    const int counted = vorn->store->querySingle(
        &left, "SELECT count(*) FROM zelp_collection WHERE collectionID = '%q'", session.c_str());
    removed = removed &&
              ledger.checkNoneLeft(FactSource::CollectionDatabase, counted, left, "the row of the session " + session);
  }
  if (!removed) {
    krvt::appLog("ERROR: Failed to delete the session: %@", {session});
    krvt::discardSession(ledger, FactSource::CollectionDatabase, vornSession);
    return false;
  }
  // The removal counts only once it is committed.
  if (const int closed = vornSession.close(); closed != kVorniOK) {
    krvt::appLog("ERROR: Failed to close vorn.db; the removal of the session %@ is lost (status %d)",
                 {session, std::to_string(closed)});
    ledger.failedChange(FactSource::CollectionDatabase, "the commit of a session's removal", closed);
    return false;
  }

  bool complete = true;
  for (const CollectionPayload& payload : removedPayloads) {
    complete = removePayloadFiles(ledger, payload, rootNode) && complete;
  }
  complete = removeUninstallJSandDB(session) && complete;
  complete = keepStandingBackup() && complete;
  // The standing backup is a copy of what vorn.db now holds; one that could not be made leaves
  // the one kept above in place.
  if (const int backedUp = vornBackup(); backedUp != kVorniOK) {
    krvt::appLog("ERROR: Failed to make the standing backup of vorn.db (status %d)", {std::to_string(backedUp)});
    complete = false;
  }
  krvt::appLog("Deleting the session folder: %@", {sessionFolder});
  if (machine::lexists(sessionFolder)) {
    // Whether anything stays is told by the look that follows.
    static_cast<void>(removeItemAtPath(sessionFolder, krvt::kInstallersFolder));
  } else {
    krvt::appLog("Session folder does not exist.");
  }
  complete = confirmRemoved(sessionFolder) && complete;
  // The session is gone from vorn.db either way; the line says the whole session is gone.
  if (complete) {
    krvt::appLog("======== Session %@ has been successfully removed ======", {session});
  } else {
    krvt::appLog("ERROR: Session %@ is removed from vorn.db, but not all of it: what stayed is named above", {session});
  }
  return true;
}
