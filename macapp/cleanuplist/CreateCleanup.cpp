#include "macapp/cleanuplist/CreateCleanup.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "installdb/nuv/nuvDbTypes.h"
#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/VornInterface.h"
#include "installdb/vorni/VorniDataStore.h"
#include "installdb/vorni/VorniStatus.h"
#include "macapp/cleanuplist/OwnedFileWrite.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/ErrorHint.h"
#include "macapp/support/FolderTokens.h"
#include "macapp/support/NewestProducts.h"
#include "macapp/support/FailedCloseLog.h"
#include "platform/image/MachineFs.h"
#include "platform/mac/Sound.h"
#include "platform/path/LexicalPath.h"

namespace {

constexpr const char* kInitialFolder = "~/Desktop";

struct Settings {
  std::mutex mutex;
  bool onlyShowEULAandCreateCleanup = false;
  std::string folder = kInitialFolder;
  std::string logFilePath;
};

Settings& settings() {
  static Settings instance;
  return instance;
}

// True when the token resolves and the path below it exists.
bool existsBelowToken(const char* token, std::initializer_list<std::string_view> components) {
  const std::string folder = resolveFolderToken(token);
  return lexical::isAbsolutePath(folder) && machine::exists(lexical::appendPathComponents(folder, components));
}

}  // namespace

void CreateCleanup::setLogFilePath(std::string_view path) {
  Settings& s = settings();
  std::lock_guard lock(s.mutex);
  s.logFilePath = path;
}

void CreateCleanup::setOnlyShowEULAandCreateCleanup(std::string_view folder) {
  Settings& s = settings();
  std::lock_guard lock(s.mutex);
  s.onlyShowEULAandCreateCleanup = true;
  s.folder = folder;
}

void CreateCleanup::printErrorHint() {
  std::string logPath;
  {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    logPath = s.logFilePath;
  }
  krvt::printErrorHint(logPath);
}

void CreateCleanup::resetSettings() {
  Settings& s = settings();
  std::lock_guard lock(s.mutex);
  s.onlyShowEULAandCreateCleanup = false;
  s.folder = kInitialFolder;
  s.logFilePath.clear();
}

bool CreateCleanup::getOnlyShowEULAandCreateCleanup(std::string* folder) {
  Settings& s = settings();
  std::lock_guard lock(s.mutex);
  if (folder != nullptr) *folder = s.folder;
  return s.onlyShowEULAandCreateCleanup;
}

CreateCleanup::CreateCleanup(std::string_view folder)
    : _xmlFilePath(lexical::appendPathComponent(folder, "cleanup.xml")) {}

void CreateCleanup::addProductToElement(formats::CleanupListGroup& element, std::string_view productName,
                                        std::string_view productVersion) {
  if (!formats::cleanupListCanCarry(productName, productVersion)) {
    krvt::appLog("Skipping a product whose name or version XML cannot carry: %@ %@", {productName, productVersion});
    return;
  }
  element.entries.push_back({std::string(productName), std::string(productVersion)});
}

void CreateCleanup::addDesktopFamily() {
  if (existsBelowToken("[Utilities]", {"Korvo Skyvault"})) {
    addProductToElement(_rootKVQSetElement, "KorvoSkyvault", "2.0");
  } else if (existsBelowToken("[Utilities]", {"Korvo Application Manager", "SVM"}) ||
             existsBelowToken("[InternetPlugins]", {"KorvoYAVDetect.plugin"})) {
    addProductToElement(_rootYAVSetElement, "KorvoApplicationManager", "1.0");
  }
  if (existsBelowToken("[UserLibrary]", {"Application Support", "Korvo", "VESK", "ruz.db"})) {
    addProductToElement(_rootRUZSetElement, "Korvo Id Credentials", "1.0");
  }
}

// Returns whether a product with at least one payload row was found.
bool CreateCleanup::addMiddleGenerations() {
  VorniSession* pdbSession = nullptr;
  VorniSession* mediaSession = nullptr;
  const int pdbStatus = pdbOpenSessionNoCreate(&pdbSession);
  mdbOpenSessionNoCreate(&mediaSession);
  VorniSessionGuard media(mediaSession, mdbCloseSession, krvt::logFailedClose("Media_db.db"));
  if (pdbStatus != kVorniOK) return false;
  VorniSessionGuard pdb(pdbSession, pdbCloseSession, krvt::logFailedClose("pdb.db"));
  bool found = false;
  char** products = nullptr;
  pdbSession->store->queryList(&products,
                               "SELECT distinct product_id FROM user_actions WHERE product_id NOT IN "
                               "(SELECT distinct PayloadID FROM dependencies where type in (6,7))");
  for (char** product = products; *product != nullptr; ++product) {
    char** rows = nullptr;
    pdbSession->store->queryList(&rows, "SELECT productName, version FROM payloads WHERE PayloadID = '%q'", *product);
    // Cells come in pairs; a NULL cell is handed out as "" and keeps its place, so a row with
    // a missing version is listed with an empty one.
    for (char** row = rows; row[0] != nullptr && row[1] != nullptr; row += 2) {
      found = true;
      const char* deVersion = nullptr;
      mdbGetDEVersion(mediaSession, &deVersion, *product);
      const std::string band = deVersion != nullptr ? deVersion : "5";
      const std::string_view name = row[0];
      const std::string_view version = row[1];
      if (band == "5") {
        addProductToElement(_rootLS5SetElement, name, version);
        krvt::appLog("LS5: %@ %@", {name, version});
      } else if (band == "6.0") {
        addProductToElement(_rootLS6SetElement, name, version);
        krvt::appLog("LS6: %@ %@", {name, version});
      } else if (band == "7.0" || band == "8.0" || band == "9.0") {
        addProductToElement(_rootKVQSetElement, name, version);
        const char* label = band == "7.0" ? "SV: %@ %@" : band == "8.0" ? "SV14: %@ %@" : "SV15: %@ %@";
        krvt::appLog(label, {name, version});
      }
    }
  }
  pdb.close();
  return found;
}

void CreateCleanup::addNewestGeneration() {
  const krvt::NewestProducts newest = krvt::readNewestProducts();
  if (newest.openStatus != AshcombeStatus_Success) {
    krvt::appLog("Error in opening zt database error = %d", {std::to_string(newest.openStatus)});
    return;
  }
  for (const krvt::NewestProduct& product : newest.products) {
    if (product.nameStatus == AshcombeStatus_Success) {
      addProductToElement(_rootKVQSetElement, product.name, product.version);
    }
  }
}

// Returns whether a collection with at least one product row was found.
bool CreateCleanup::addOldestGeneration() {
  VorniSession* session = nullptr;
  if (vornOpenSessionNoCreate(&session) != kVorniOK) return false;
  VorniSessionGuard vorn(session, vornCloseSession, krvt::logFailedClose("vorn.db"));
  bool found = false;
  char** collections = nullptr;
  if (vornGetCollections(session, &collections) == kVorniOK) {
    for (char** collection = collections; *collection != nullptr; ++collection) {
      char* setupVersion = nullptr;
      if (vornGetCollectionData(session, *collection, 5, "setupVersion", &setupVersion) != kVorniOK ||
          setupVersion == nullptr) {
        continue;
      }
      VornCollectionInfo info{};
      if (vornGetCollection(session, *collection, &info) != kVorniOK || info.collectionPayloadID == nullptr ||
          *info.collectionPayloadID == '\0') {
        continue;
      }
      const bool ls4 = std::string_view(setupVersion).starts_with("2.");
      char** rows = nullptr;
      session->store->queryList(&rows, "SELECT productName, version FROM zelp_payload WHERE PayloadID = '%q'",
                                info.collectionPayloadID);
      for (char** row = rows; row[0] != nullptr && row[1] != nullptr; row += 2) {
        found = true;
        addProductToElement(ls4 ? _rootLS4SetElement : _rootLS3SetElement, row[0], row[1]);
        krvt::appLog(ls4 ? "LS4: %@ %@" : "LS3: %@ %@", {row[0], row[1]});
      }
    }
  }
  vorn.close();
  return found;
}

bool CreateCleanup::createCleanupXML() {
  addDesktopFamily();
  krvt::appLog("Lookup for installed products -");
  bool nothingFound = true;
  if (addMiddleGenerations()) nothingFound = false;
  addNewestGeneration();
  if (addOldestGeneration()) nothingFound = false;

  const formats::CleanupListGroup groups[] = {_rootKVQSetElement, _rootYAVSetElement, _rootRUZSetElement,
                                              _rootLS6SetElement, _rootLS5SetElement, _rootLS4SetElement,
                                              _rootLS3SetElement};
  const std::string text = formats::cleanupListText(groups, formats::kMacCleanupListLayout);
  std::string error;
  if (!krvt::writeFileOwnedLikeFolder(_xmlFilePath, text, &error)) {
    krvt::appLog("ERROR: Failed to write the cleanup list '%@': %@", {_xmlFilePath, error});
    macplat::beep();
    printErrorHint();
    return false;
  }
  if (nothingFound) krvt::appLog("No LS3, LS4, LS5-LS5.5, LS6 or Skyvault product was found installed");
  krvt::appLog("Cleanup XML created at: %@", {_xmlFilePath});
  std::printf("Cleanup XML created at: %s\n", _xmlFilePath.c_str());
  std::fflush(stdout);
  return true;
}
