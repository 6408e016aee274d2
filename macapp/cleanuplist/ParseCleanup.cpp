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
#include "macapp/support/ProductMatch.h"
#include "macapp/support/InstallerDatabaseFacts.h"
#include "platform/image/MachineFs.h"

bool CleanupEngines::cleanupLS3_LS4(std::string_view collectionID, const krvt::XmlRootNode& rootNode) {
  return KRVTInstaller::cleanupLS3_LS4(collectionID, rootNode);
}
bool CleanupEngines::cleanupLS5(std::string_view productID, const krvt::XmlRootNode& rootNode) {
  return KRVTInstaller::cleanupLS5(productID, rootNode);
}
bool CleanupEngines::cleanupZT(std::string_view matchName, const krvt::XmlRootNode& rootNode) {
  return KRVTInstaller::cleanupZT(matchName, rootNode);
}
bool CleanupEngines::cleanupSVM() { return KRVTInstaller::cleanupSVM(); }
bool CleanupEngines::cleanupKVQ() { return KRVTInstaller::cleanupKVQ(); }
bool CleanupEngines::cleanupRUZ() { return KRVTInstaller::cleanupRUZ(); }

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
  // One run: each installer database is judged once, and what could not be read stays known.
  const krvt::DatabaseRun run;
  const pugi::xml_node root = _rootNodeOfCleanupXML.element();
  if (!formats::licenceAccepted(root)) {
    krvt::appLog("ERROR: EULA has not been accepted, cannot continue");
    return false;
  }
  // A mistyped group would otherwise go unnoticed.
  for (const std::string& group : formats::unknownGroups(root)) {
    krvt::appLog("Ignoring unknown group '%@' in the cleanup list", {group});
  }
  runLS3_LS4Cleanup();
  const bool everyEntryHandled = runLS5LS6Cleanup();
  runZTCleanup();
  return everyEntryHandled;
}

bool ParseCleanup::runLS3_LS4Cleanup() {
  const pugi::xml_node root = _rootNodeOfCleanupXML.element();
  const pugi::xpath_node_set ls3 = formats::selectedProducts(root, "LS3");
  const pugi::xpath_node_set ls4 = formats::selectedProducts(root, "LS4");
  if (!ls3.empty()) {
    krvt::appLog("Removing selected LS3 entries -");
    vornCleanupFor(ls3);
  } else {
    krvt::appLog("No LS3 entry selected for removal");
  }
  if (!ls4.empty()) {
    krvt::appLog("Removing selected LS4 entries -");
    vornCleanupFor(ls4);
  } else {
    krvt::appLog("No LS4 entry selected for removal");
  }
  return true;
}

bool ParseCleanup::vornCleanupFor(const pugi::xpath_node_set& products) {
  // A database that is there and cannot be used finds no entry (its error is logged once).
  if (krvt::installerDatabaseState("vorn.db") != krvt::DatabaseState::Usable) return true;
  VorniSession* session = nullptr;
  const int opened = vornOpenSessionNoCreate(&session);
  if (opened != kVorniOK) {
    krvt::reportFailedOpen("vorn.db", opened);
    return true;
  }
  VorniSessionGuard vorn(session, vornCloseSession, krvt::logFailedClose("vorn.db"));
  for (const pugi::xpath_node& product : products) {
    const Entry entry = entryOf(product);
    if (!entry.complete()) {
      krvt::appLog("Skipping a Product without productName and version");
      continue;
    }
    char** payloads = nullptr;
    krvt::checkStoreRead("vorn.db", session->store->queryList(
        &payloads, "SELECT payloadID FROM zelp_payload WHERE productName = '%q' AND version = '%q'",
        entry.name.value(), entry.version.value()));
    std::vector<std::pair<std::string, std::string>> removals;  // payload ID, collection ID
    for (char** payload = payloads; *payload != nullptr; ++payload) {
      char** collections = nullptr;
      krvt::checkStoreRead("vorn.db", session->store->queryList(
          &collections, "SELECT collectionID FROM zelp_collection WHERE collectionPayloadID = '%q'", *payload));
      if (collections[0] != nullptr) removals.emplace_back(*payload, collections[0]);
    }
    for (const auto& [payloadID, collectionID] : removals) {
      krvt::appLog("Zelp Removing %@ Product:%@ Version:%@ ", {payloadID, entry.name.value(), entry.version.value()});
      engines_->cleanupLS3_LS4(collectionID, _rootNodeOfProdXML);
    }
  }
  vorn.close();
  return true;
}

bool ParseCleanup::runLS5LS6Cleanup() {
  VorniSession* session = nullptr;
  // A database that is there and cannot be used is not opened (its error is logged once).
  const krvt::DatabaseState pdbState = krvt::installerDatabaseState("pdb.db");
  const int openStatus =
      pdbState == krvt::DatabaseState::Usable ? pdbOpenSessionNoCreate(&session)
      : pdbState == krvt::DatabaseState::Missing ? kVorniNotFound
                                                 : kVorniIOError;
  std::optional<VorniSessionGuard> pdb;
  if (openStatus == kVorniOK) {
    pdb.emplace(session, pdbCloseSession, krvt::logFailedClose("pdb.db"));
  } else if (pdbState == krvt::DatabaseState::Usable) {
    krvt::reportFailedOpen("pdb.db", openStatus);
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
    if (equalsIgnoringCase(name, "KorvoApplicationManager")) {
      engines_->cleanupSVM();
      continue;
    }
    if (equalsIgnoringCase(name, "KorvoSkyvault")) {
      if (!engines_->cleanupKVQ()) everyEntryHandled = false;
      continue;
    }
    if (equalsIgnoringCase(name, "Korvo Id Credentials")) {
      engines_->cleanupRUZ();
      continue;
    }
    if (!pdb) {
      // The entries after this one need no pdb.db or have another database: they are still
      // handled, and the run reports that this one could not be looked up.
      krvt::appLog("Not found  Product:%@ Version:%@ Error=%d",
                   {name, entry.version.value(), std::to_string(openStatus)});
      if (!inSkyvault) everyEntryHandled = false;
      continue;
    }
    // Only the products the writer lists (those with user actions): a payload of a suite may
    // carry the suite's own name and version.
    char* productID = nullptr;
    const int status = session->store->querySingle(
        &productID,
        "SELECT PayloadID FROM payloads WHERE productName = '%q' AND version = '%q' AND PayloadID IN "
        "(SELECT product_id FROM user_actions)",
        entry.name.value(), entry.version.value());
    if (status != kVorniOK || productID == nullptr) {
      krvt::appLog("Not found  Product:%@ Version:%@ Error=%d", {name, entry.version.value(), std::to_string(status)});
      if (status != kVorniOK && status != kVorniNotFound) {
        krvt::reportFailedRead("pdb.db", status);
        if (!inSkyvault) everyEntryHandled = false;
      }
      continue;
    }
    const std::string product = productID;
    krvt::appLog("Found  Product:%@ Version:%@ ", {name, entry.version.value()});
    krvt::appLog("Removing %@ Product:%@ Version:%@ ", {product, name, entry.version.value()});
    engines_->cleanupLS5(product, _rootNodeOfProdXML);
  }
  if (pdb) pdb->close();
  return everyEntryHandled;
}

bool ParseCleanup::runZTCleanup() {
  const pugi::xml_node root = _rootNodeOfCleanupXML.element();
  for (const pugi::xpath_node& node : formats::selectedProducts(root, "Skyvault")) {
    const Entry entry = entryOf(node);
    if (!entry.complete()) continue;
    const std::string name = entry.name.value();
    const std::string version = entry.version.value();
    // A database that is there and cannot be used is not opened (its error is logged once).
    const krvt::DatabaseState state = krvt::installerDatabaseState("ztnuv.db");
    const krvt::NewestProducts newest =
        state == krvt::DatabaseState::Unusable ? krvt::NewestProducts{AshcombeStatus_CannotOpen, 0, false, {}}
                                               : krvt::readNewestProducts();
    if (newest.openStatus != AshcombeStatus_Success) {
      krvt::appLog("Error in opening ZT product Error=%d", {std::to_string(newest.openStatus)});
      if (state == krvt::DatabaseState::Usable) {
        krvt::reportFailedOpen("ztnuv.db", newest.openStatus);
      }
      continue;
    }
    if (!newest.listed) {
      krvt::appLog("Error in fetching ZT product info Error=%d", {std::to_string(newest.listStatus)});
      if (newest.listStatus != AshcombeStatus_NotFound) {
        krvt::reportFailedRead("ztnuv.db", newest.listStatus);
      }
    }
    std::vector<std::string> codes;  // of every product that the entry names
    for (const krvt::NewestProduct& product : newest.products) {
      if (product.version != version) continue;
      if (product.nameStatus != AshcombeStatus_Success) {
        krvt::appLog("Error in fetching metadata from ZT database Error %d", {std::to_string(product.nameStatus)});
        continue;
      }
      if (product.name == name) codes.push_back(product.code);
    }
    // The session was closed before the engine opens its own to change the database.
    for (const std::string& code : codes) {
      krvt::appLog("Removing ZT %@ Product:%@ Version:%@ ", {code + "_" + version, name, version});
      engines_->cleanupZT(code + "-" + krvt::underscoredVersion(version), _rootNodeOfProdXML);
    }
  }
  return true;
}
