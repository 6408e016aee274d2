// The middle generations' engine: one suite product of pdb.db and Media_db.db removed payload
// by payload in uninstall order, each payload only when no other installed payload still
// depends on it.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/UninstallOrder.h"
#include "installdb/vorni/VorniDataStore.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/FolderTokens.h"
#include "macapp/support/FailedCloseLog.h"
#include "macapp/support/PayloadDescription.h"
#include "macapp/support/RemovalFunctions.h"
#include "macapp/support/InstallerDatabaseFacts.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/path/LexicalPath.h"

namespace {

struct References {
  bool read = true;  // every upgrade read succeeded
  std::vector<std::string> ids;
};

// The payload itself and every payload that was upgraded into it, directly or through a
// chain, each once; a cycle in the upgrade rows ends the walk.
References referenceIDs(VorniSession* pdb, const std::string& parentID) {
  References references{true, {parentID}};
  std::vector<std::string>& ids = references.ids;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    char** originals = nullptr;
    const int status = pdb->store->queryList(
        &originals, "SELECT payloadIDOriginal FROM upgraded_payloads WHERE payloadIDUpgraded = '%q'", ids[i].c_str());
    if (status != kVorniOK && status != kVorniNotFound) {
      references.read = false;
      krvt::appLog("ERROR: Failed to read the upgrades of %@ (status %d)", {ids[i], std::to_string(status)});
      krvt::reportFailedRead("pdb.db", status);
    }
    for (char** original = originals; original != nullptr && *original != nullptr; ++original) {
      const std::string id(*original);
      if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  return references;
}

struct ReferenceCount {
  bool read = true;         // every count query succeeded
  long sum = 0;             // decides the removal
  std::string lastCount;    // the count text of the last ID, as the log line shows it
};

// Dependency rows of every type but Upgrades (1), loadPatch (6) and loadLangPack (7) that point
// at the reference IDs: Conflicts (0), Requires (2), Required (3), Critical (4), Recommended (5).
ReferenceCount referenceCount(VorniSession* pdb, const std::vector<std::string>& ids) {
  ReferenceCount count;
  for (const std::string& id : ids) {
    char* text = nullptr;
    const int status = pdb->store->querySingle(
        &text, "SELECT count(*) FROM dependencies WHERE PayloadIDb = '%q' AND type NOT IN (1,6,7)", id.c_str());
    if (status != kVorniOK || text == nullptr) {
      count.read = false;
      krvt::appLog("ERROR: Failed to read the reference count of %@ (status %d)", {id, std::to_string(status)});
      krvt::reportFailedRead("pdb.db", status);
      continue;
    }
    count.lastCount = text;
    count.sum += std::strtol(text, nullptr, 10);
  }
  return count;
}

void logOrderEntry(VorniSession* media, const OrderEntry& entry) {
  char* payloadName = nullptr;
  char* parentName = nullptr;
  if (media->store->querySingle(&payloadName, "SELECT payload_name FROM Payloads WHERE PayloadID = '%q'",
                                entry.payloadID.c_str()) == kVorniOK &&
      media->store->querySingle(&parentName, "SELECT payload_name FROM Payloads WHERE PayloadID = '%q'",
                                entry.parentID.c_str()) == kVorniOK &&
      payloadName != nullptr && parentName != nullptr) {
    krvt::appLog("%@ %@\tRefKorvoCode %@", {entry.payloadID, payloadName, parentName});
  }
}

void logRowRemoval(const char* what, const std::string& id, int status) {
  if (status != kVorniOK) {
    krvt::appLog("ERROR: Failed to remove the %@ of %@ from PDB (status %d)", {what, id, std::to_string(status)});
  }
}

// "[KorvoCommon]/YAVUpdaterInventory/1.0/<ChannelID>": a channel that is not one folder name
// (empty, "..", with a "/") would name the inventory folder of every product, or a folder
// outside it, so it removes nothing.
void removeUpdaterInventory(VorniSession* media, const std::string& payloadID) {
  char* channel = nullptr;
  const int status = mdbGetPayloadData(media, payloadID.c_str(), 0, "ChannelID", &channel);
  if (status != kVorniOK && status != kVorniNotFound) {
    krvt::appLog("ERROR: Failed to read the ChannelID of %@ (status %d)", {payloadID, std::to_string(status)});
    krvt::reportFailedRead("Media_db.db", status);
  }
  if (status != kVorniOK || channel == nullptr) return;
  const std::string korvoCommon = resolveFolderToken(kKorvoCommonToken);
  const std::string inventories = lexical::appendPathComponent(korvoCommon, "YAVUpdaterInventory/1.0");
  const std::string path = lexical::appendPathComponent(inventories, channel);
  krvt::appLog("Removing updater inventory at : %@", {path});
  if (!lexical::isAbsolutePath(korvoCommon) || !lexical::isSingleComponent(channel)) {
    krvt::appLog("ERROR: Not removing updater inventory '%@' of %@: not a single folder of %@",
                 {channel, payloadID, inventories});
    return;
  }
  removeItemIfPresent(path);
}

// "<install folder>/Korvo/KorvoPatchFiles/<payload ID>": the backup a patch keeps of the files
// it replaced.
void removePatchFilesBackup(const std::string& installFolder, const std::string& payloadID) {
  const std::string backups = lexical::appendPathComponent(installFolder, "Korvo/KorvoPatchFiles");
  if (!lexical::isSingleComponent(payloadID)) {
    krvt::appLog("ERROR: Not removing patch files backup of '%@': not a single folder of %@", {payloadID, backups});
    return;
  }
  const std::string path = lexical::appendPathComponent(backups, payloadID);
  // Only a folder is the backup; links on the way are judged by the removal itself.
  struct stat info {};
  if (machine::stat(path, &info) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) krvt::appLog("ERROR: Cannot examine %@: %@", {path, machine::lastError()});
    return;
  }
  if (!S_ISDIR(info.st_mode)) return;
  if (removeItemIfPresent(path, installFolder)) krvt::appLog("Removed patch files backup at: %@", {path});
}

void removePayloadEntry(VorniSession* media, VorniSession* pdb, const OrderEntry& entry,
                        const std::vector<std::string>& references, const krvt::XmlRootNode& rootNode) {
  removeUpdaterInventory(media, entry.payloadID);
  const bool isPatch = entry.kind == kPayloadNodePatch;
  KRVTInstaller::prepareContentRemoval(entry.payloadID, isPatch, pdb, rootNode);
  logRowRemoval("payload", entry.payloadID, pdbRemovePayload(pdb, entry.payloadID.c_str()));
  if (isPatch) {
    logRowRemoval("upgrade rows", entry.payloadID, pdbRemoveUpgradePayloads(pdb, entry.payloadID.c_str()));
    logRowRemoval("user actions", entry.payloadID, pdbRemoveUserAction(pdb, entry.payloadID.c_str()));
  }
  // The upgrade rows of the chain go with the payload the chain belongs to. A language pack or
  // patch comes before its parent and shares the parent's chain; deleting the rows then would
  // leave the parent's removal without the rows that name the payloads upgraded into it, and
  // their rows would stay behind.
  if (references.size() > 1 && entry.payloadID == entry.parentID) {
    for (const std::string& id : references) {
      logRowRemoval("upgrade rows", id, pdbRemoveUpgradePayloads(pdb, id.c_str()));
    }
  }
}

}  // namespace

bool KRVTInstaller::cleanupLS5(std::string_view productID, const krvt::XmlRootNode& rootNode) {
  const std::string product(productID);
  // The order is computed from both databases: one that is there and cannot be read leaves
  // the product as it is (its error is logged once for the run).
  if (krvt::installerDatabaseState("Media_db.db") == krvt::DatabaseState::Unusable ||
      krvt::installerDatabaseState("pdb.db") == krvt::DatabaseState::Unusable) {
    krvt::appLog("ERROR: %@ is not removed: pdb.db or Media_db.db cannot be read", {product});
    return true;
  }
  // Whatever of the product fails from here on is logged as an error; it is reported done
  // only when nothing did.
  const krvt::StepErrors step;
  std::vector<OrderEntry> order;
  int orderStatus = kVorniOK;
  {
    UninstallOrderBuilder builder(product);
    builder.computeOrder(order);
    orderStatus = builder.status();
  }

  VorniSession* mediaSession = nullptr;
  const int mediaStatus = mdbOpenSessionNoCreate(&mediaSession);
  if (mediaStatus != kVorniOK) {
    krvt::appLog("Failed to open Media DB (status %d)", {std::to_string(mediaStatus)});
    if (mediaStatus != kVorniNotFound) {
      krvt::reportFailedOpen("Media_db.db", mediaStatus);
    }
    return true;
  }
  VorniSessionGuard media(mediaSession, mdbCloseSession, krvt::logFailedClose("Media DB"));
  for (const OrderEntry& entry : order) logOrderEntry(media.session, entry);

  VorniSession* pdbSession = nullptr;
  if (const int pdbStatus = pdbOpenSessionNoCreate(&pdbSession); pdbStatus != kVorniOK) {
    krvt::appLog("Failed to open PDB");
    if (pdbStatus != kVorniNotFound) {
      krvt::reportFailedOpen("pdb.db", pdbStatus);
    }
    return true;
  }
  VorniSessionGuard pdb(pdbSession, pdbCloseSession, krvt::logFailedClose("PDB"));

  // An order that could not be computed is no empty product: removing the product's rows then
  // would orphan every payload it still has on the disk.
  if (orderStatus != kVorniOK && orderStatus != kVorniNotFound) {
    krvt::reportUninstallOrderFailure(product, orderStatus);
    return true;
  }

  bool everyCountRead = true;
  for (const OrderEntry& entry : order) {
    const References references = referenceIDs(pdb.session, entry.parentID);
    const ReferenceCount count = referenceCount(pdb.session, references.ids);
    // A count that could not be read whole is no zero: the entry keeps its files and rows.
    if (!references.read || !count.read) {
      everyCountRead = false;
      continue;
    }
    krvt::appLog("%@ payloadID : %@ refcount = %@", {count.sum != 0 ? "Skip" : "Remove", entry.payloadID, count.lastCount});
    if (count.sum == 0) removePayloadEntry(media.session, pdb.session, entry, references.ids, rootNode);
  }

  // A payload whose count could not be read may still be installed: the product keeps its own
  // rows, so that it stays listed.
  if (everyCountRead) {
    logRowRemoval("payload", product, pdbRemovePayload(pdb.session, product.c_str()));
    logRowRemoval("user actions", product, pdbRemoveUserAction(pdb.session, product.c_str()));
  } else {
    krvt::appLog("ERROR: %@ stays in PDB: the reference count of one of its payloads could not be read", {product});
  }
  pdb.close();
  if (step.none()) {
    krvt::appLog("Done");
  } else {
    krvt::appLog("ERROR: %@ is not completely removed: what stayed is named above", {product});
  }
  media.close();
  return true;
}

void KRVTInstaller::prepareContentRemoval(std::string_view payloadID, bool isPatchPayload, VorniSession* session,
                                          const krvt::XmlRootNode& rootNode) {
  const std::string payload(payloadID);
  const std::optional<krvt::PayloadDescription> description = krvt::readPayloadDescription(session, payload);
  if (!description) return;
  if (description->complete()) {
    krvt::appLog("KorvoCode : %@ => %@ (%@) ", {payload, description->name, description->version});
    // A payload the list does not name has nothing listed to remove, which is no error.
    static_cast<void>(removeProductContent(description->name, description->version, description->installFolder, rootNode));
    if (isPatchPayload) removePatchFilesBackup(lexical::normalizePath(description->installFolder), payload);
  } else {
    krvt::appLog("ERROR: Failed to remove product content for : %@", {payload});
  }
  removeUninstallAppDBandAlias(payload);
}
