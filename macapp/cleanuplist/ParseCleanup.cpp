#include "macapp/cleanuplist/ParseCleanup.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/cleanup_list/CleanupListReader_mac.h"
#include "formats/xml/DocumentType.h"
#include "installdb/nuv/nuvDbTypes.h"
#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/VornInterface.h"
#include "installdb/vorni/VorniDataStore.h"
#include "installdb/vorni/VorniStatus.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/NewestProducts.h"
#include "macapp/support/FailedCloseLog.h"
#include "macapp/support/SessionClosing.h"
#include "macapp/support/ProductMatch.h"
#include "platform/image/MachineFs.h"

bool CleanupEngines::cleanupLS3_LS4(krvt::RunLedger& ledger, std::string_view collectionID,
                                    const krvt::XmlRootNode& rootNode) {
  return KRVTInstaller::cleanupLS3_LS4(ledger, collectionID, rootNode);
}
bool CleanupEngines::cleanupLS5(krvt::RunLedger& ledger, std::string_view productID, const krvt::XmlRootNode& rootNode) {
  return KRVTInstaller::cleanupLS5(ledger, productID, rootNode);
}
bool CleanupEngines::cleanupZT(krvt::RunLedger& ledger, std::string_view matchName, const krvt::XmlRootNode& rootNode) {
  return KRVTInstaller::cleanupZT(ledger, matchName, rootNode);
}
bool CleanupEngines::cleanupSVM(krvt::RunLedger& ledger) { return KRVTInstaller::cleanupSVM(ledger); }
bool CleanupEngines::cleanupKVQ(krvt::RunLedger& ledger) { return KRVTInstaller::cleanupKVQ(ledger); }
bool CleanupEngines::cleanupRUZ(krvt::RunLedger& ledger) { return KRVTInstaller::cleanupRUZ(ledger); }

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct Entry {
  pugi::xml_attribute name;
  pugi::xml_attribute version;
  bool complete() const { return !name.empty() && !version.empty(); }
};

Entry entryOf(const pugi::xpath_node& node) {
  return {node.node().attribute("productName"), node.node().attribute("version")};
}

}  // namespace

std::optional<std::string> cleanupListRefusal(std::string_view path) {
  const std::optional<std::string> text = machine::readFile(path);
  if (!text) return "cannot be read";
  if (formats::declaresDocumentType(*text)) return "a document type declaration, which is not accepted";
  if (!krvt::XmlRootNode::parse(*text)) return "not well-formed XML";
  return std::nullopt;
}

ParseCleanup::ParseCleanup(std::string_view path, CleanupEngines* engines) : _xmlFilePath(path), engines_(engines) {
  static CleanupEngines realEngines;
  if (engines_ == nullptr) engines_ = &realEngines;
  const std::optional<std::string> text = machine::readFile(path);
  if (!text) {
    krvt::appLog("ERROR: Cannot read the cleanup list '%@'", {path});
  } else if (formats::declaresDocumentType(*text)) {
    krvt::appLog("ERROR: The cleanup list '%@' declares a document type, which is not accepted", {path});
  } else {
    _rootNodeOfCleanupXML = krvt::XmlRootNode::parse(*text);
    if (!_rootNodeOfCleanupXML) krvt::appLog("ERROR: The cleanup list '%@' is not well-formed XML", {path});
  }
  _rootNodeOfProdXML = KRVTInstaller::productRemovalListForRun();
}

bool ParseCleanup::runCleanup() {
  if (!_rootNodeOfCleanupXML || !_rootNodeOfProdXML) return false;
  // One run: each database is judged once, and what failed stays known to every step.
  krvt::RunLedger ledger;
  const pugi::xml_node root = _rootNodeOfCleanupXML.element();
  if (!formats::licenceAccepted(root)) {
    krvt::appLog("ERROR: EULA has not been accepted, cannot continue");
    return false;
  }
  // A mistyped group would otherwise go unnoticed.
  for (const std::string& group : formats::unknownGroups(root)) {
    krvt::appLog("Ignoring unknown group '%@' in the cleanup list", {group});
  }
  runLS3_LS4Cleanup(ledger);
  const bool everyEntryHandled = runLS5LS6Cleanup(ledger);
  runZTCleanup(ledger);
  return everyEntryHandled;
}

bool ParseCleanup::runLS3_LS4Cleanup(krvt::RunLedger& ledger) {
  const pugi::xml_node root = _rootNodeOfCleanupXML.element();
  const pugi::xpath_node_set ls3 = formats::selectedProducts(root, "LS3");
  const pugi::xpath_node_set ls4 = formats::selectedProducts(root, "LS4");
  if (!ls3.empty()) {
    krvt::appLog("Removing selected LS3 entries -");
    vornCleanupFor(ledger, ls3);
  } else {
    krvt::appLog("No LS3 entry selected for removal");
  }
  if (!ls4.empty()) {
    krvt::appLog("Removing selected LS4 entries -");
    vornCleanupFor(ledger, ls4);
  } else {
    krvt::appLog("No LS4 entry selected for removal");
  }
  return true;
}

bool ParseCleanup::vornCleanupFor(krvt::RunLedger& ledger, const pugi::xpath_node_set& products) {
  // A database that is there and cannot be used finds no entry (its error is logged once).
  VorniSessionGuard vorn(vornCloseSession, krvt::noteFailedClose(ledger, krvt::FactSource::CollectionDatabase));
  if (!krvt::openUsableSession(ledger, krvt::FactSource::CollectionDatabase, vorn, vornOpenSessionNoCreate)) {
    return true;
  }
  for (const pugi::xpath_node& product : products) {
    const Entry entry = entryOf(product);
    if (!entry.complete()) {
      krvt::appLog("Skipping a Product without productName and version");
      continue;
    }
    // A database that failed once is not asked again (a lock costs its time-out every time).
    if (!ledger.settled(krvt::FactSource::CollectionDatabase)) break;
    char** payloads = nullptr;
    const int found = vorn.session->store->queryList(
        &payloads, "SELECT payloadID FROM zelp_payload WHERE productName = '%q' AND version = '%q'", entry.name.value(),
        entry.version.value());
    if (!ledger.checkStoreRead(krvt::FactSource::CollectionDatabase, found)) break;
    std::vector<std::pair<std::string, std::string>> removals;  // payload ID, collection ID
    for (char** payload = payloads; *payload != nullptr; ++payload) {
      char** collections = nullptr;
      const int held = vorn.session->store->queryList(
          &collections, "SELECT collectionID FROM zelp_collection WHERE collectionPayloadID = '%q'", *payload);
      if (!ledger.checkStoreRead(krvt::FactSource::CollectionDatabase, held)) {
        removals.clear();
        break;
      }
      if (collections[0] != nullptr) removals.emplace_back(*payload, collections[0]);
    }
    for (const auto& [payloadID, collectionID] : removals) {
      krvt::appLog("Zelp Removing %@ Product:%@ Version:%@ ", {payloadID, entry.name.value(), entry.version.value()});
      engines_->cleanupLS3_LS4(ledger, collectionID, _rootNodeOfProdXML);
    }
  }
  static_cast<void>(vorn.close());  // a failed close is noted in the ledger by the guard's report
  return true;
}

bool ParseCleanup::runLS5LS6Cleanup(krvt::RunLedger& ledger) {
  // A database that is there and cannot be used is not opened (its error is logged once).
  const krvt::DatabaseState pdbState = ledger.databaseState(krvt::FactSource::PayloadDatabase);
  VorniSessionGuard pdb(krvt::payloadSessionClose(ledger),
                        krvt::noteFailedClose(ledger, krvt::FactSource::PayloadDatabase));
  const int openStatus = pdbState == krvt::DatabaseState::Usable   ? pdb.open(pdbOpenSessionNoCreate)
                         : pdbState == krvt::DatabaseState::Missing ? kVorniNotFound
                                                                    : kVorniIOError;
  if (openStatus != kVorniOK && pdbState == krvt::DatabaseState::Usable) {
    ledger.failedOpen(krvt::FactSource::PayloadDatabase, openStatus);
  }

  const pugi::xml_node root = _rootNodeOfCleanupXML.element();
  const pugi::xpath_node_set ls5 = formats::selectedProducts(root, "LS5");
  const pugi::xpath_node_set ls6 = formats::selectedProducts(root, "LS6");
  const pugi::xpath_node_set skyvault = formats::selectedProducts(root, "Skyvault");
  const pugi::xpath_node_set yav = formats::selectedProducts(root, "YAV");
  const pugi::xpath_node_set credentials = formats::selectedProducts(root, "KorvoIdCredentials");
  if (ls5.empty()) krvt::appLog("No LS5-LS5.5 entry selected for removal");
  if (ls6.empty()) krvt::appLog("No LS6 entry selected for removal");
  if (yav.empty()) krvt::appLog("No YAV entry selected for removal");
  if (!skyvault.empty()) {
    krvt::appLog("Kvq count =%@u", {std::to_string(skyvault.size())});
  } else {
    krvt::appLog("No SV entry selected for removal");
  }
  if (credentials.empty()) krvt::appLog("No Korvo Credentials Id entry selected for removal");

  // Entries of `Skyvault` are looked up in ztnuv.db as well, so pdb.db missing them is normal.
  std::vector<std::pair<pugi::xpath_node, bool>> entries;  // element, also served by ztnuv.db
  for (const pugi::xpath_node& node : ls5) entries.emplace_back(node, false);
  for (const pugi::xpath_node& node : ls6) entries.emplace_back(node, false);
  for (const pugi::xpath_node& node : yav) entries.emplace_back(node, false);
  for (const pugi::xpath_node& node : skyvault) entries.emplace_back(node, true);
  for (const pugi::xpath_node& node : credentials) entries.emplace_back(node, false);
  krvt::appLog("productNodesCount  =%@u", {std::to_string(entries.size())});

  bool everyEntryHandled = true;
  for (const auto& [node, inSkyvault] : entries) {
    const Entry entry = entryOf(node);
    krvt::appLog("Checking for  Product:%@ Version:%@ ", {entry.name.value(), entry.version.value()});
    if (!entry.complete()) continue;
    const std::string_view name = entry.name.value();
    // What of the family-wide clean-ups stays is named by their own lines; the result speaks
    // only for entries that could not be looked up, and for the desktop application's product
    // kept for want of a backup.
    if (equalsIgnoringCase(name, "KorvoApplicationManager")) {
      static_cast<void>(engines_->cleanupSVM(ledger));
      continue;
    }
    if (equalsIgnoringCase(name, "KorvoSkyvault")) {
      if (!engines_->cleanupKVQ(ledger)) everyEntryHandled = false;
      continue;
    }
    if (equalsIgnoringCase(name, "Korvo Id Credentials")) {
      static_cast<void>(engines_->cleanupRUZ(ledger));
      continue;
    }
    if (!pdb.isOpen) {
      // The entries after this one need no pdb.db or have another database: they are still
      // handled, and the run reports that this one could not be looked up.
      krvt::appLog("Not found  Product:%@ Version:%@ Error=%d",
                   {name, entry.version.value(), std::to_string(openStatus)});
      if (!inSkyvault) everyEntryHandled = false;
      continue;
    }
    // A database that failed once is not asked again (a lock costs its time-out every time).
    // An entry of `Skyvault` may be the newest generation's, which ztnuv.db still serves.
    if (!ledger.settled(krvt::FactSource::PayloadDatabase)) {
      krvt::appLog(inSkyvault ? "Product:%@ Version:%@ is not looked up in pdb.db: it failed earlier in this run"
                              : "ERROR: Product:%@ Version:%@ is not removed: pdb.db failed earlier in this run",
                   {name, entry.version.value()});
      continue;
    }
    // Only the products the writer lists (those with user actions): a payload of a suite may
    // carry the suite's own name and version.
    char* productID = nullptr;
    const int status = pdb.session->store->querySingle(
        &productID,
        "SELECT PayloadID FROM payloads WHERE productName = '%q' AND version = '%q' AND PayloadID IN "
        "(SELECT product_id FROM user_actions)",
        entry.name.value(), entry.version.value());
    if (status != kVorniOK || productID == nullptr) {
      krvt::appLog("Not found  Product:%@ Version:%@ Error=%d", {name, entry.version.value(), std::to_string(status)});
      if (!ledger.checkStoreRead(krvt::FactSource::PayloadDatabase, status) && !inSkyvault) everyEntryHandled = false;
      continue;
    }
    const std::string product = productID;
    krvt::appLog("Found  Product:%@ Version:%@ ", {name, entry.version.value()});
    krvt::appLog("Removing %@ Product:%@ Version:%@ ", {product, name, entry.version.value()});
    engines_->cleanupLS5(ledger, product, _rootNodeOfProdXML);
  }
  static_cast<void>(pdb.close());  // a failed close is noted in the ledger by the guard's report
  return everyEntryHandled;
}

bool ParseCleanup::runZTCleanup(krvt::RunLedger& ledger) {
  const pugi::xml_node root = _rootNodeOfCleanupXML.element();
  for (const pugi::xpath_node& node : formats::selectedProducts(root, "Skyvault")) {
    const Entry entry = entryOf(node);
    if (!entry.complete()) continue;
    const std::string name = entry.name.value();
    const std::string version = entry.version.value();
    // A database that is there and cannot be used is not opened (its error is logged once),
    // nor one that failed earlier in the run.
    const krvt::DatabaseState state = ledger.databaseState(krvt::FactSource::NewestDatabase);
    const krvt::NewestProducts newest =
        state == krvt::DatabaseState::Unusable ? krvt::NewestProducts{AshcombeStatus_CannotOpen, 0, false, {}}
                                               : krvt::readNewestProducts();
    if (newest.openStatus != AshcombeStatus_Success) {
      krvt::appLog("Error in opening ZT product Error=%d", {std::to_string(newest.openStatus)});
      if (state == krvt::DatabaseState::Usable) ledger.failedOpen(krvt::FactSource::NewestDatabase, newest.openStatus);
      continue;
    }
    if (!newest.listed) {
      krvt::appLog("Error in fetching ZT product info Error=%d", {std::to_string(newest.listStatus)});
      static_cast<void>(ledger.checkNewestRead(newest.listStatus));  // the line above says it
    }
    std::vector<std::string> codes;  // of every product that the entry names
    for (const krvt::NewestProduct& product : newest.products) {
      if (product.version != version) continue;
      if (product.nameStatus != AshcombeStatus_Success) {
        krvt::appLog("Error in fetching metadata from ZT database Error %d", {std::to_string(product.nameStatus)});
        // A product whose name cannot be read may be the one the entry names: it stays, and
        // with it what stands for its generation.
        if (ledger.checkNewestRead(product.nameStatus)) {
          ledger.leftOut(krvt::FactSource::NewestProductFacts, product.code + "_" + product.version,
                         "ztnuv.db records no name for it");
        }
        continue;
      }
      if (product.name == name) codes.push_back(product.code);
    }
    // The session was closed before the engine opens its own to change the database.
    for (const std::string& code : codes) {
      krvt::appLog("Removing ZT %@ Product:%@ Version:%@ ", {code + "_" + version, name, version});
      engines_->cleanupZT(ledger, code + "-" + krvt::underscoredVersion(version), _rootNodeOfProdXML);
    }
  }
  return true;
}
