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
#include "macapp/support/SessionClosing.h"
#include "macapp/support/FailedCloseLog.h"
#include "macapp/support/PayloadDescription.h"
#include "macapp/support/RemovalFunctions.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/path/LexicalPath.h"

namespace {

using krvt::FactSource;

struct References {
  bool read = true;  // every upgrade read succeeded
  std::vector<std::string> ids;
};

// The payload itself and every payload that was upgraded into it, directly or through a
// chain, each once; a cycle in the upgrade rows ends the walk.
References referenceIDs(krvt::RunLedger& ledger, VorniSession* pdb, const std::string& parentID) {
  References references{true, {parentID}};
  std::vector<std::string>& ids = references.ids;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    char** originals = nullptr;
    const int status = pdb->store->queryList(
        &originals, "SELECT payloadIDOriginal FROM upgraded_payloads WHERE payloadIDUpgraded = '%q'", ids[i].c_str());
    if (!ledger.checkStoreRead(FactSource::PayloadDatabase, status)) {
      references.read = false;
      krvt::appLog("ERROR: Failed to read the upgrades of %@ (status %d)", {ids[i], std::to_string(status)});
      return references;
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
ReferenceCount referenceCount(krvt::RunLedger& ledger, VorniSession* pdb, const std::vector<std::string>& ids) {
  ReferenceCount count;
  for (const std::string& id : ids) {
    char* text = nullptr;
    const int status = pdb->store->querySingle(
        &text, "SELECT count(*) FROM dependencies WHERE PayloadIDb = '%q' AND type NOT IN (1,6,7)", id.c_str());
    if (status != kVorniOK || text == nullptr) {
      count.read = false;
      krvt::appLog("ERROR: Failed to read the reference count of %@ (status %d)", {id, std::to_string(status)});
      ledger.failedQuery(FactSource::PayloadDatabase, status);
      return count;
    }
    count.lastCount = text;
    count.sum += std::strtol(text, nullptr, 10);
  }
  return count;
}

// The log line of an entry; its look-ups decide nothing, but one that fails is a failed read.
void logOrderEntry(krvt::RunLedger& ledger, VorniSession* media, const OrderEntry& entry) {
  char* payloadName = nullptr;
  char* parentName = nullptr;
  const int payloadRead = media->store->querySingle(
      &payloadName, "SELECT payload_name FROM Payloads WHERE PayloadID = '%q'", entry.payloadID.c_str());
  if (!ledger.checkStoreRead(FactSource::MediaDatabase, payloadRead) || payloadRead != kVorniOK) return;
  const int parentRead = media->store->querySingle(
      &parentName, "SELECT payload_name FROM Payloads WHERE PayloadID = '%q'", entry.parentID.c_str());
  if (!ledger.checkStoreRead(FactSource::MediaDatabase, parentRead) || parentRead != kVorniOK) return;
  if (payloadName != nullptr && parentName != nullptr) {
    krvt::appLog("%@ %@\tRefKorvoCode %@", {entry.payloadID, payloadName, parentName});
  }
}

// One row removal of the product's transaction; a failure is logged and noted.
bool removedRows(krvt::RunLedger& ledger, const char* what, const std::string& id, int status) {
  if (status == kVorniOK) return true;
  krvt::appLog("ERROR: Failed to remove the %@ of %@ from PDB (status %d)", {what, id, std::to_string(status)});
  ledger.failedChange(FactSource::PayloadDatabase, "a record removal", status);
  return false;
}

// Whether the rows of `id` are gone after their deletion: its payload row, and with
// `userActions` its user actions. A trigger that ignores a deletion reports success and
// leaves the row; a row left, or a read that fails, is logged and noted.
bool rowsGone(krvt::RunLedger& ledger, VorniSession* pdb, const std::string& id, bool userActions) {
  char* left = nullptr;
  const int counted = pdb->store->querySingle(
      &left,
      "SELECT (SELECT count(*) FROM payloads WHERE PayloadID = '%q') + (SELECT count(*) FROM user_actions WHERE "
      "product_id = '%q' AND %d)",
      id.c_str(), id.c_str(), userActions ? 1 : 0);
  if (ledger.checkNoneLeft(FactSource::PayloadDatabase, counted, left, "a row of " + id)) return true;
  krvt::appLog("ERROR: The rows of %@ are not removed from PDB", {id});
  return false;
}

// What a payload whose rows go stands for on the disk, read before its rows go.
struct PayloadFiles {
  std::string payloadID;
  bool isPatch = false;
  std::optional<std::string> channel;                    // its update inventory's ChannelID
  std::optional<krvt::PayloadDescription> description;  // none: its content cannot be found
};

// "[KorvoCommon]/YAVUpdaterInventory/1.0/<ChannelID>": a channel that is not one folder name
// (empty, "..", with a "/") would name the inventory folder of every product, or a folder
// outside it, so it removes nothing. True when nothing of it stays that was to go.
bool removeUpdaterInventory(const std::string& payloadID, const std::string& channel) {
  const std::string korvoCommon = resolveFolderToken(kKorvoCommonToken);
  const std::string inventories = lexical::appendPathComponent(korvoCommon, "YAVUpdaterInventory/1.0");
  const std::string path = lexical::appendPathComponent(inventories, channel);
  krvt::appLog("Removing updater inventory at : %@", {path});
  if (!lexical::isAbsolutePath(korvoCommon) || !lexical::isSingleComponent(channel)) {
    krvt::appLog("ERROR: Not removing updater inventory '%@' of %@: not a single folder of %@",
                 {channel, payloadID, inventories});
    return false;
  }
  return removeItemIfPresent(path) != ItemRemoval::Failed;
}

// "<install folder>/Korvo/KorvoPatchFiles/<payload ID>": the backup a patch keeps of the files
// it replaced. True when nothing of it stays that was to go.
bool removePatchFilesBackup(const std::string& installFolder, const std::string& payloadID) {
  const std::string backups = lexical::appendPathComponent(installFolder, "Korvo/KorvoPatchFiles");
  if (!lexical::isSingleComponent(payloadID)) {
    krvt::appLog("ERROR: Not removing patch files backup of '%@': not a single folder of %@", {payloadID, backups});
    return false;
  }
  const std::string path = lexical::appendPathComponent(backups, payloadID);
  // Only a folder is the backup; links on the way are judged by the removal itself.
  struct stat info {};
  if (machine::stat(path, &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    krvt::appLog("ERROR: Cannot examine %@: %@", {path, machine::lastError()});
    return false;
  }
  if (!S_ISDIR(info.st_mode)) return true;
  switch (removeItemIfPresent(path, installFolder)) {
    case ItemRemoval::Removed: krvt::appLog("Removed patch files backup at: %@", {path}); return true;
    case ItemRemoval::Missing: return true;
    case ItemRemoval::Failed: return false;
  }
  return false;
}

// The rows of one payload, with the facts its files are found by read first. False when it
// stays (the log and the ledger say why); *files then holds nothing to remove.
bool removePayloadRows(krvt::RunLedger& ledger, VorniSession* media, VorniSession* pdb, const OrderEntry& entry,
                       const std::vector<std::string>& references, PayloadFiles* files) {
  files->payloadID = entry.payloadID;
  files->isPatch = entry.kind == kPayloadNodePatch;
  char* channel = nullptr;
  const int channelRead = mdbGetPayloadData(media, entry.payloadID.c_str(), 0, "ChannelID", &channel);
  if (!ledger.checkStoreRead(FactSource::MediaDatabase, channelRead)) {
    krvt::appLog("ERROR: Failed to read the ChannelID of %@ (status %d)", {entry.payloadID, std::to_string(channelRead)});
    return false;
  }
  if (channelRead == kVorniOK && channel != nullptr) files->channel = channel;
  if (!krvt::readPayloadDescription(ledger, pdb, entry.payloadID, &files->description)) return false;

  const char* id = entry.payloadID.c_str();
  if (!removedRows(ledger, "payload", entry.payloadID, pdbRemovePayload(pdb, id))) return false;
  bool complete = true;
  if (files->isPatch) {
    complete = removedRows(ledger, "upgrade rows", entry.payloadID, pdbRemoveUpgradePayloads(pdb, id)) &&
               removedRows(ledger, "user actions", entry.payloadID, pdbRemoveUserAction(pdb, id));
  }
  // A patch's user actions go with it; any other payload's are its product's.
  complete = complete && rowsGone(ledger, pdb, entry.payloadID, files->isPatch);
  // The upgrade rows of the chain go with the payload the chain belongs to. A language pack or
  // patch comes before its parent and shares the parent's chain; deleting the rows then would
  // leave the parent's removal without the rows that name the payloads upgraded into it, and
  // their rows would stay behind.
  if (complete && references.size() > 1 && entry.payloadID == entry.parentID) {
    for (const std::string& reference : references) {
      complete = removedRows(ledger, "upgrade rows", reference, pdbRemoveUpgradePayloads(pdb, reference.c_str()));
      if (!complete) break;
    }
  }
  return complete;
}

// What a payload whose rows are gone stands for on the disk. True when all of it is gone.
bool removePayloadFiles(krvt::RunLedger& ledger, const PayloadFiles& files, const krvt::XmlRootNode& rootNode) {
  const bool inventory = !files.channel || removeUpdaterInventory(files.payloadID, *files.channel);
  const bool content =
      KRVTInstaller::prepareContentRemoval(ledger, files.payloadID, files.isPatch, files.description, rootNode);
  return inventory && content;
}

// The uninstall order of a suite product, appended to *order. Returns the builder's status: 0
// computed, 8 no suite payloads (an empty order), 1 a database missing, anything else a read
// that failed (the order may be incomplete).
int computeUninstallOrder(const std::string& product, bool readOnly, std::vector<OrderEntry>* order) {
  UninstallOrderBuilder builder(product, VorniFlavour::MacOS, readOnly);
  const bool computed = builder.computeOrder(*order);
  // The status says how the computation went; a refusal without one is a failure all the same.
  if (!computed && builder.status() == kVorniOK) return kVorniSQLiteError;
  return builder.status();
}

bool orderFailed(int orderStatus) { return orderStatus != kVorniOK && orderStatus != kVorniNotFound; }

// Whether both databases of the middle generations can still be used this run.
bool middleDatabasesUsable(krvt::RunLedger& ledger) {
  return ledger.databaseState(FactSource::PayloadDatabase) != krvt::DatabaseState::Unusable &&
         ledger.databaseState(FactSource::MediaDatabase) != krvt::DatabaseState::Unusable;
}

}  // namespace

bool KRVTInstaller::cleanupLS5(krvt::RunLedger& ledger, std::string_view productID, const krvt::XmlRootNode& rootNode) {
  static_cast<void>(removeMiddleProduct(ledger, productID, rootNode));  // its lines say how it went
  return true;
}

bool KRVTInstaller::removeMiddleProduct(krvt::RunLedger& ledger, std::string_view productID,
                                        const krvt::XmlRootNode& rootNode) {
  const std::string product(productID);
  // The order is computed from both databases: one that is unsettled leaves the product as it
  // is (its error is logged once for the run).
  if (!middleDatabasesUsable(ledger)) {
    krvt::appLog("ERROR: %@ is not removed: pdb.db or Media_db.db cannot be used", {product});
    return false;
  }
  // The computation only reads; its sessions' close refreshes the backup of vorn.db, unless
  // the run found vorn.db unsettled (read-only sessions make no copy).
  std::vector<OrderEntry> order;
  const int orderStatus = computeUninstallOrder(product, !ledger.settled(FactSource::CollectionDatabase), &order);
  // An order that could not be computed is no empty product: removing the product's rows then
  // would orphan every payload it still has on the disk. A database that was missing for the
  // computation is told apart by the opens below.
  if (orderFailed(orderStatus) && orderStatus != kVorniNotOpen) {
    ledger.failedUninstallOrder(product, orderStatus);
    return false;
  }

  // Without either database the product has nothing in them to remove: no failure.
  VorniSessionGuard media(mdbCloseSession, krvt::noteFailedClose(ledger, FactSource::MediaDatabase));
  if (const int mediaStatus = media.open(mdbOpenSessionNoCreate); mediaStatus != kVorniOK) {
    krvt::appLog("Failed to open Media DB (status %d)", {std::to_string(mediaStatus)});
    if (mediaStatus == kVorniNotFound) return true;
    ledger.failedOpen(FactSource::MediaDatabase, mediaStatus);
    return false;
  }
  for (const OrderEntry& entry : order) logOrderEntry(ledger, media.session, entry);

  VorniSessionGuard pdb(krvt::payloadSessionClose(ledger));
  if (const int pdbStatus = pdb.open(pdbOpenSessionNoCreate); pdbStatus != kVorniOK) {
    krvt::appLog("Failed to open PDB");
    if (pdbStatus == kVorniNotFound) return true;
    ledger.failedOpen(FactSource::PayloadDatabase, pdbStatus);
    return false;
  }

  // Both are there now, and one of them was not when the order was computed.
  if (orderFailed(orderStatus)) {
    ledger.failedUninstallOrder(product, orderStatus);
    return false;
  }

  // The product goes from pdb.db as a whole or not at all: any failure below rolls its rows
  // back, and its files stay with them.
  bool rowsRemoved = true;
  std::vector<PayloadFiles> removedPayloads;
  for (const OrderEntry& entry : order) {
    // A database that failed once is not asked again (a lock costs its time-out every time).
    if (!middleDatabasesUsable(ledger)) {
      rowsRemoved = false;
      break;
    }
    const References references = referenceIDs(ledger, pdb.session, entry.parentID);
    const ReferenceCount count =
        references.read ? referenceCount(ledger, pdb.session, references.ids) : ReferenceCount{false, 0, {}};
    if (!count.read) {
      rowsRemoved = false;
      break;
    }
    krvt::appLog("%@ payloadID : %@ refcount = %@", {count.sum != 0 ? "Skip" : "Remove", entry.payloadID, count.lastCount});
    if (count.sum != 0) continue;
    PayloadFiles files;
    if (!removePayloadRows(ledger, media.session, pdb.session, entry, references.ids, &files)) {
      rowsRemoved = false;
      break;
    }
    removedPayloads.push_back(std::move(files));
  }
  rowsRemoved = rowsRemoved && removedRows(ledger, "payload", product, pdbRemovePayload(pdb.session, product.c_str())) &&
                removedRows(ledger, "user actions", product, pdbRemoveUserAction(pdb.session, product.c_str())) &&
                rowsGone(ledger, pdb.session, product, true);
  if (!rowsRemoved) {
    krvt::appLog("ERROR: %@ stays in PDB with its files: a part of its removal failed", {product});
    krvt::discardSession(ledger, FactSource::PayloadDatabase, pdb);
    return false;
  }
  // The rows count as gone only once they are committed.
  if (const int closed = pdb.close(); closed != kVorniOK) {
    krvt::appLog("ERROR: Failed to close PDB; the removal of %@ is lost (status %d)", {product, std::to_string(closed)});
    ledger.failedChange(FactSource::PayloadDatabase, "the commit of a product's removal", closed);
    return false;
  }
  bool complete = true;
  for (const PayloadFiles& files : removedPayloads) complete = removePayloadFiles(ledger, files, rootNode) && complete;
  complete = media.close() == kVorniOK && complete;
  if (complete) {
    krvt::appLog("Done");
  } else {
    krvt::appLog("ERROR: %@ is not completely removed: what stayed is named above", {product});
  }
  return complete;
}

bool KRVTInstaller::prepareContentRemoval(krvt::RunLedger& ledger, std::string_view payloadID, bool isPatchPayload,
                                          const std::optional<krvt::PayloadDescription>& description,
                                          const krvt::XmlRootNode& rootNode) {
  const std::string payload(payloadID);
  bool complete = true;
  if (description && description->complete()) {
    krvt::appLog("KorvoCode : %@ => %@ (%@) ", {payload, description->name, description->version});
    // A payload the list does not name has nothing listed to remove, which is no failure.
    complete = removeProductContent(ledger, description->name, description->version, description->installFolder,
                                    rootNode) != ContentRemoval::Incomplete;
    if (isPatchPayload) {
      complete = removePatchFilesBackup(lexical::normalizePath(description->installFolder), payload) && complete;
    }
  } else if (description) {
    krvt::appLog("ERROR: Failed to remove product content for : %@", {payload});
    complete = false;
  } else {
    // No install folder recorded: "Failed to get installdir" was logged when it was read.
    complete = false;
  }
  return removeUninstallAppDBandAlias(payload) && complete;
}
