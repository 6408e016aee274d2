/*
 * Builds the cleanup list. It first checks the file system for desktop-family products, then reads
 * three generations of installer databases, sorting each product into a per-edition group, and
 * writes every group in a fixed order to "<folder>/cleanup.xml". The class-wide run settings live
 * in one mutex-guarded static shared by the static accessors, apart from any writer instance. Each
 * createCleanupXML call makes a fresh RunLedger that every database look-up reports to. The list
 * is written only if the ledger shows every database source settled. Each failure goes through
 * failed(), which logs the cause, beeps and prints the error hint.
 */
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
#include "macapp/support/FailedCloseLog.h"
#include "macapp/support/NewestProducts.h"
#include "macapp/support/RunLedger.h"
#include "macapp/support/SessionClosing.h"
#include "platform/image/MachineFs.h"
#include "platform/mac/Sound.h"
#include "platform/path/LexicalPath.h"

namespace {

// The default folder, which resetSettings restores.
constexpr const char* kInitialFolder = "~/Desktop";

// Every read or write of these fields holds the mutex, so the static accessors can be called from
// any thread.
struct Settings {
  std::mutex mutex;
  bool onlyShowEULAandCreateCleanup = false;
  std::string folder = kInitialFolder;
  std::string logFilePath;
};

Settings& settings() {
  // A function-local static, so it is built on first use with the thread-safe initialization C++
  // guarantees.
  static Settings instance;
  return instance;
}

using krvt::FactSource;

// Whether every database the writer read answered; one that is missing answers "no product".
bool everyDatabaseRead(const krvt::RunLedger& ledger) {
  // Stops at the first source the ledger has not settled, so a single unread database blocks the
  // write.
  for (const FactSource database : krvt::kDatabaseSources) {
    if (!ledger.settled(database)) return false;
  }
  return true;
}

// True when the token resolves and the path below it exists.
bool existsBelowToken(const char* token, std::initializer_list<std::string_view> components) {
  // A token that does not resolve to an absolute path counts as "not there", and the file system
  // is never touched for it.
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
    // Copies the path and releases the lock before printing, so output is never produced while the
    // mutex is held.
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
  // A null `folder` is allowed and only asks for the flag.
  if (folder != nullptr) *folder = s.folder;
  return s.onlyShowEULAandCreateCleanup;
}

bool CreateCleanup::failed(std::string_view line, std::string_view cause) const {
  // The line is filled with the list's path and then `cause`; with the default empty cause, the
  // second placeholder stays empty.
  krvt::appLog(line, {_xmlFilePath, cause});
  // A beep that cannot sound is only logged; the outcome is still false.
  if (!macplat::beep()) krvt::appLog("The system beep could not be sounded");
  printErrorHint();
  return false;
}

// For example, folder "/Users/a/Desktop" gives "/Users/a/Desktop/cleanup.xml".
CreateCleanup::CreateCleanup(std::string_view folder)
    : _xmlFilePath(lexical::appendPathComponent(folder, "cleanup.xml")) {}

void CreateCleanup::addProductToElement(formats::CleanupListGroup& element, std::string_view productName,
                                        std::string_view productVersion) {
  if (!formats::cleanupListCanCarry(productName, productVersion)) {
    krvt::appLog("Skipping a product whose name or version XML cannot carry: %@ %@", {productName, productVersion});
    return;
  }
  // Duplicates are not merged, so a name and version added twice appear twice in the group.
  element.entries.push_back({std::string(productName), std::string(productVersion)});
}

void CreateCleanup::addDesktopFamily() {
  // Finding Skyvault means the Application Manager checks are skipped. The credentials check below
  // runs in either case.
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
bool CreateCleanup::addMiddleGenerations(krvt::RunLedger& ledger) {
  // Without Media_db.db every product has the default edition.
  VorniSessionGuard media(mdbCloseSession, krvt::logFailedClose("Media_db.db"));
  // The media database is only needed for each product's edition. It may be missing, but if it is
  // present and cannot be opened, this generation is abandoned.
  if (!krvt::openUsableSession(ledger, FactSource::MediaDatabase, media, mdbOpenSessionNoCreate) &&
      ledger.databaseState(FactSource::MediaDatabase) != krvt::DatabaseState::Missing) {
    return false;
  }
  VorniSessionGuard pdb(pdbCloseSession, krvt::logFailedClose("pdb.db"));
  if (!krvt::openUsableSession(ledger, FactSource::PayloadDatabase, pdb, pdbOpenSessionNoCreate)) return false;
  bool found = false;
  char** products = nullptr;
  // Product ids come from user_actions, excluding any id that appears as a PayloadID in
  // dependencies of type 6 or 7.
  if (!ledger.checkStoreRead(FactSource::PayloadDatabase,
                             pdb.session->store->queryList(&products,
                                                           "SELECT distinct product_id FROM user_actions WHERE "
                                                           "product_id NOT IN (SELECT distinct PayloadID FROM "
                                                           "dependencies where type in (6,7))"))) {
    // `found` is still false here; the ledger has already recorded the failed read.
    return found;
  }
  // The list is read as null-terminated.
  for (char** product = products; *product != nullptr; ++product) {
    char** rows = nullptr;
    const int rowsRead = pdb.session->store->queryList(
        &rows, "SELECT productName, version FROM payloads WHERE PayloadID = '%q'", *product);
    // A failed read abandons the remaining products. The caller's ledger check then keeps the
    // partial list from being written.
    if (!ledger.checkStoreRead(FactSource::PayloadDatabase, rowsRead)) return found;
    // Cells come in pairs; a NULL cell is handed out as "" and keeps its place, so a row with
    // a missing version is listed with an empty one.
    for (char** row = rows; row[0] != nullptr && row[1] != nullptr; row += 2) {
      found = true;
      const char* deVersion = nullptr;
      if (!ledger.checkStoreRead(FactSource::MediaDatabase, mdbGetDEVersion(media.session, &deVersion, *product))) {
        return found;
      }
      // No recorded edition defaults to "5". For example, "6.0" goes to LS6, and "8.0" goes to
      // Skyvault and is logged as "SV14". Any other value, such as "10.0", is not listed.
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
  // Any close failure is logged by the guard's report.
  static_cast<void>(pdb.close());  // a reader's: nothing is lost, and the guard's report logs a failure
  return found;
}

void CreateCleanup::addNewestGeneration(krvt::RunLedger& ledger) {
  const krvt::DatabaseState state = ledger.databaseState(FactSource::NewestDatabase);
  // A database the ledger already marks Unusable is not opened again; a CannotOpen status is
  // produced in its place.
  const krvt::NewestProducts newest = state == krvt::DatabaseState::Unusable
                                          ? krvt::NewestProducts{AshcombeStatus_CannotOpen, 0, false, {}}
                                          : krvt::readNewestProducts();
  if (newest.openStatus != AshcombeStatus_Success) {
    krvt::appLog("Error in opening zt database error = %d", {std::to_string(newest.openStatus)});
    // The failed open is recorded only for a database the ledger still held usable. The
    // synthesized status of an Unusable one is not reported twice.
    if (state == krvt::DatabaseState::Usable) ledger.failedOpen(FactSource::NewestDatabase, newest.openStatus);
    return;
  }
  // The list step failed; checkNewestRead decides whether this ends the generation.
  if (!newest.listed && !ledger.checkNewestRead(newest.listStatus)) return;
  for (const krvt::NewestProduct& product : newest.products) {
    // A product without a recorded name cannot be listed; one whose name cannot be read fails
    // the list.
    if (product.nameStatus != AshcombeStatus_Success) {
      // If the ledger accepts the status, only this product is dropped.
      if (!ledger.checkNewestRead(product.nameStatus)) return;
      continue;
    }
    addProductToElement(_rootKVQSetElement, product.name, product.version);
  }
}

// Returns whether a collection with at least one product row was found.
bool CreateCleanup::addOldestGeneration(krvt::RunLedger& ledger) {
  VorniSessionGuard vorn(vornCloseSession, krvt::logFailedClose("vorn.db"));
  if (!krvt::openUsableSession(ledger, FactSource::CollectionDatabase, vorn, vornOpenSessionNoCreate)) return false;
  bool found = false;
  char** collections = nullptr;
  if (!ledger.checkStoreRead(FactSource::CollectionDatabase, vornGetCollections(vorn.session, &collections))) {
    return found;
  }
  // Unlike the payload loop, a null collection list is treated as empty.
  for (char** collection = collections; collections != nullptr && *collection != nullptr; ++collection) {
    char* setupVersion = nullptr;
    const int versionRead = vornGetCollectionData(vorn.session, *collection, 5, "setupVersion", &setupVersion);
    if (!ledger.checkStoreRead(FactSource::CollectionDatabase, versionRead)) return found;
    // A collection without a setupVersion is skipped rather than treated as a failure.
    if (versionRead != kVorniOK || setupVersion == nullptr) continue;
    VornCollectionInfo info{};
    const int collectionRead = vornGetCollection(vorn.session, *collection, &info);
    if (!ledger.checkStoreRead(FactSource::CollectionDatabase, collectionRead)) return found;
    if (collectionRead != kVorniOK || info.collectionPayloadID == nullptr || *info.collectionPayloadID == '\0') {
      continue;
    }
    // For example, "2.5" goes to LS4, while "1.0" or "20.0" goes to LS3, since neither starts with
    // "2.".
    const bool ls4 = std::string_view(setupVersion).starts_with("2.");
    char** rows = nullptr;
    const int rowsRead = vorn.session->store->queryList(
        &rows, "SELECT productName, version FROM zelp_payload WHERE PayloadID = '%q'", info.collectionPayloadID);
    if (!ledger.checkStoreRead(FactSource::CollectionDatabase, rowsRead)) return found;
    for (char** row = rows; row[0] != nullptr && row[1] != nullptr; row += 2) {
      found = true;
      addProductToElement(ls4 ? _rootLS4SetElement : _rootLS3SetElement, row[0], row[1]);
      krvt::appLog(ls4 ? "LS4: %@ %@" : "LS3: %@ %@", {row[0], row[1]});
    }
  }
  static_cast<void>(vorn.close());  // a reader's: nothing is lost, and the guard's report logs a failure
  return found;
}

bool CreateCleanup::createCleanupXML() {
  addDesktopFamily();
  krvt::appLog("Lookup for installed products -");
  // Each database is judged once; one that is there and cannot be read is logged by the
  // ledger, and a list without its products is not written.
  krvt::RunLedger ledger;
  // Only the middle and oldest generations clear this. Products from the desktop checks or the
  // newest database still leave the "nothing found" line logged.
  bool nothingFound = true;
  // All three generations run even when an earlier one fails, so each unreadable database is
  // logged before writing is refused.
  if (addMiddleGenerations(ledger)) nothingFound = false;
  addNewestGeneration(ledger);
  if (addOldestGeneration(ledger)) nothingFound = false;
  // Refuses rather than writing a list that silently lacks the products of a database that is
  // there but unreadable.
  if (!everyDatabaseRead(ledger)) {
    return failed("ERROR: The cleanup list '%@' is not written: an installer database could not be read");
  }

  // This order sets the group order in the file, and every group is written even when empty.
  const formats::CleanupListGroup groups[] = {_rootKVQSetElement, _rootYAVSetElement, _rootRUZSetElement,
                                              _rootLS6SetElement, _rootLS5SetElement, _rootLS4SetElement,
                                              _rootLS3SetElement};
  const std::string text = formats::cleanupListText(groups, formats::kMacCleanupListLayout);
  std::string error;
  // The text goes to a temporary file in the same folder, which is then renamed over the list. On
  // failure, an existing list is left as it was.
  if (!krvt::writeFileOwnedLikeFolder(_xmlFilePath, text, &error)) {
    return failed("ERROR: Failed to write the cleanup list '%@': %@", error);
  }
  if (nothingFound) krvt::appLog("No LS3, LS4, LS5-LS5.5, LS6 or Skyvault product was found installed");
  krvt::appLog("Cleanup XML created at: %@", {_xmlFilePath});
  // Also printed on standard output for scripts, and flushed so it appears even when stdout is a
  // pipe.
  std::printf("Cleanup XML created at: %s\n", _xmlFilePath.c_str());
  std::fflush(stdout);
  return true;
}
