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
#include "macapp/support/FixedPlaces.h"
#include "macapp/support/RemovalFunctions.h"
#include "macapp/support/InstallerDatabaseFacts.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/path/LexicalPath.h"

namespace {

constexpr int kRemoveAction = 2;
constexpr int kInstalled = 2;

struct CollectionPayload {
  std::string installFolder;
  std::string name;
  std::string version;

  bool complete() const { return lexical::isAbsolutePath(installFolder) && !name.empty() && !version.empty(); }
};

// The install folder (INSTALLDIR of domain 0, else of domain 5), name and version vorn.db
// records for a payload; what cannot be read stays empty.
CollectionPayload describePayload(VorniSession* session, const char* payloadID) {
  CollectionPayload payload;
  char* installFolder = nullptr;
  int status = vornGetPayloadData(session, payloadID, 0, "INSTALLDIR", &installFolder);
  if (status == kVorniNotFound) status = vornGetPayloadData(session, payloadID, 5, "INSTALLDIR", &installFolder);
  if (status != kVorniOK || installFolder == nullptr) {
    krvt::appLog("ERROR: Failed to get installdir");
    krvt::checkStoreRead("vorn.db", status);
    return payload;
  }
  payload.installFolder = installFolder;
  char* name = nullptr;
  if (session->store->querySingle(&name, "SELECT productName FROM zelp_payload WHERE payloadID = '%q'", payloadID) ==
          kVorniOK &&
      name != nullptr && *name != '\0') {
    payload.name = name;
    char* version = nullptr;
    if (session->store->querySingle(&version, "SELECT version FROM zelp_payload WHERE payloadID = '%q'", payloadID) ==
            kVorniOK &&
        version != nullptr) {
      payload.version = version;
    }
  }
  return payload;
}

bool carriedOut(VorniSession* session, const VornOperation& operation) {
  VornOperationResult result;
  return processVornOperation(session, operation, &result) && result.status == kVorniOK;
}

enum class PayloadOutcome {
  Removed,   // gone with its content (the log names any part of it that failed)
  Released,  // let go by this session and kept for another collection that has it installed
  Kept,      // still held by this session
};

// One payload of the session.
PayloadOutcome removeCollectionPayload(VorniSession* session, const std::string& sessionID, const char* payloadID,
                             const krvt::XmlRootNode& rootNode) {
  char* installed = nullptr;
  const int read = session->store->querySingle(
      &installed, "SELECT tsInstalled FROM zelp_collection_payload WHERE collectionID = '%q' AND payloadID = '%q'",
      sessionID.c_str(), payloadID);
  if (read != kVorniOK) {
    krvt::appLog("ERROR: Failed to read the payload %@ of the session %@", {payloadID, sessionID});
    if (read != kVorniNotFound) krvt::reportFailedRead("vorn.db", read);
    return PayloadOutcome::Kept;
  }
  const CollectionPayload payload = describePayload(session, payloadID);
  if (!carriedOut(session, VornOperation(sessionID, payloadID, kRemoveAction))) {
    krvt::appLog("ERROR: Failed to remove the payload %@ from the session %@", {payloadID, sessionID});
    return PayloadOutcome::Kept;
  }
  krvt::appLog("Deleting the payload: %@ from the table zelp_payload and other associated tables for payloads",
               {payloadID});
  const int status = vornRemovePayload(session, payloadID);
  if (status == kVorniConstraint) {
    // Still installed in another collection: this session has let it go, the other keeps it.
    krvt::appLog("ERROR: Cannot delete the payload due to constraint: %@", {payloadID});
    return PayloadOutcome::Released;
  }
  if (status != kVorniOK) {
    krvt::appLog("ERROR: Failed to delete the payload: %@", {payloadID});
    return PayloadOutcome::Kept;
  }
  if (payload.complete()) {
    KRVTInstaller::removeProductContent(payload.name, payload.version, payload.installFolder, rootNode);
  } else {
    krvt::appLog("ERROR: Failed to remove product content for : %@", {payloadID});
  }
  KRVTInstaller::removeUninstallJSandDB(payloadID);
  return PayloadOutcome::Removed;
}

// The standing backup of vorn.db is kept under the run's time stamp before a new one is made.
void keepStandingBackup() {
  const std::optional<std::string> folder = krvt::createBackupFolder(krvt::kKorvoCommonFolder);
  if (!folder) return;
  const std::string standing = lexical::appendPathComponent(krvt::kStandingBackupFolder, "vorn.db");
  if (!machine::lexists(standing, machine::noFollow(krvt::kKorvoCommonFolder))) return;
  if (machine::rename(standing, lexical::appendPathComponent(*folder, "vorn.db"),
                      machine::noFollow(krvt::kKorvoCommonFolder)) != 0) {
    krvt::appLog("ERROR: Failed to keep the backup %@: %@", {standing, machine::lastError()});
  }
}

}  // namespace

bool KRVTInstaller::cleanupLS3_LS4(std::string_view sessionID, const krvt::XmlRootNode& rootNode) {
  const std::string session(sessionID);
  // The ID names the session's folder: only one plain folder name of the installers' folder.
  if (!lexical::isSingleComponent(session)) {
    krvt::appLog("ERROR: Not removing the session '%@': it is not a single path component", {session});
    return false;
  }
  const std::string sessionFolder = lexical::appendPathComponent(krvt::kInstallersFolder, session);

  // A database that is there and cannot be read tells nothing of the session (its error is
  // logged once for the run); one that is not there holds no session.
  if (krvt::installerDatabaseState("vorn.db") != krvt::DatabaseState::Usable) return false;
  // A failed close matters only once the removal is done: it is logged there.
  VorniSessionGuard vornSession(vornCloseSession);
  if (const int opened = vornSession.open(vornOpenSessionNoCreate); opened != kVorniOK) {
    krvt::reportFailedOpen("vorn.db", opened);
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
    if (found != kVorniNotFound) krvt::reportFailedRead("vorn.db", found);
    return false;
  }
  char** payloads = nullptr;
  const int listed = vornGetCollectionPayloads(vorn, kInstalled, session.c_str(), &payloads);
  // No installed payload left (an uninstaller that stopped half-way, an earlier run that
  // released a shared payload) goes straight to the removal of the whole collection.
  if (listed != kVorniOK && listed != kVorniNotFound) {
    krvt::appLog("ERROR: Failed to list the payloads of the session %@ (status %d)", {session, std::to_string(listed)});
    krvt::reportFailedRead("vorn.db", listed);
    return false;
  }
  // Whatever of the session fails from here on is logged as an error; the session is reported
  // removed only when nothing did. A payload released to another collection is no failure,
  // although its line reads as an error.
  bool everyPayloadDone = true;
  bool everyPayloadClean = true;
  for (char** payload = payloads; listed == kVorniOK && payload != nullptr && *payload != nullptr; ++payload) {
    const krvt::StepErrors payloadStep;
    const PayloadOutcome outcome = removeCollectionPayload(vorn, session, *payload, rootNode);
    if (outcome == PayloadOutcome::Kept) everyPayloadDone = false;
    if (outcome != PayloadOutcome::Released && !payloadStep.none()) everyPayloadClean = false;
  }
  const krvt::StepErrors sessionStep;

  bool removed = false;
  if (everyPayloadDone) {
    krvt::appLog("Deleting the session: %@", {session});
    removed = carriedOut(vorn, VornOperation(session, kRemoveAction));
  }
  if (!removed) krvt::appLog("ERROR: Failed to delete the session: %@", {session});
  // The removal counts only once it is committed.
  const int closed = vornSession.close();
  if (closed != kVorniOK) {
    krvt::appLog("ERROR: Failed to close vorn.db; the removal of the session %@ is lost (status %d)",
                 {session, std::to_string(closed)});
    return false;
  }
  if (!removed) return false;

  removeUninstallJSandDB(session);
  keepStandingBackup();
  vornBackup();
  krvt::appLog("Deleting the session folder: %@", {sessionFolder});
  if (machine::lexists(sessionFolder)) {
    removeItemAtPath(sessionFolder, krvt::kInstallersFolder);
  } else {
    krvt::appLog("Session folder does not exist.");
  }
  // The session is gone from vorn.db either way; the line says the whole session is gone.
  const bool folderGone = confirmRemoved(sessionFolder);
  if (folderGone && everyPayloadClean && sessionStep.none()) {
    krvt::appLog("======== Session %@ has been successfully removed ======", {session});
  } else {
    krvt::appLog("ERROR: Session %@ is removed from vorn.db, but not all of it: what stayed is named above", {session});
  }
  return true;
}
