/*
 * Builds the list of installer entries found on the machine for one edition group, which is read
 * from the digits that begin a prefix. residentInstallers works out the group and calls each
 * append helper in a fixed order; each helper pushes onto the same list. The helpers that read a
 * database report every open and read status to the shared RunLedger, and stop when the ledger
 * says that source cannot be used. Most entries go through seenOrNew or seenOrFixed, which cache
 * entries by path in _seenInstallers, so later calls return the same shared object for a path.
 */
#include "macapp/engine/KRVTInstallersManager.h"

#include <algorithm>
#include <array>

#include "installdb/nuv/nuvDb.h"
#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/VornInterface.h"
#include "installdb/vorni/VorniDataStore.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/FixedPlaces.h"
#include "macapp/support/FolderTokens.h"
#include "macapp/support/FailedCloseLog.h"
#include "macapp/support/SessionClosing.h"
#include "macapp/support/ProductMatch.h"
#include "platform/image/MachineFs.h"
#include "platform/path/LexicalPath.h"

namespace {

using Kind = KRVTInstaller::Kind;
using krvt::FactSource;

// The group number a prefix begins with; 0 for none.
int groupOf(std::string_view prefix) {
  // Reads only the leading digits and stops at the first non-digit, so "12." gives 12, "2" gives 2
  // and "x." gives 0.
  int group = 0;
  for (char c : prefix) {
    // The group > 99 check stops once three digits are read, which keeps the value from
    // overflowing: "12345" runs 1, 12, 123 and then stops at 123.
    if (c < '0' || c > '9' || group > 99) break;
    group = group * 10 + (c - '0');
  }
  return group;
}

// A plain linear search of the small list that the caller passes in.
bool groupIn(int group, std::initializer_list<int> groups) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The DE versions whose middle-generation products a group lists, compared as exact text.
bool listsDEVersion(int group, std::string_view version) {
  // Group 1 lists every version, groups 3 to 6 list one version each, and 7 lists two. Any other
  // group, including 0, lists none. The match is exact text, so "9" does not match "9.0".
  switch (group) {
    case 1: return true;
    case 2: return version == "9.0" || version == "8.0" || version == "7.0" || version == "6.0";
    case 3: return version == "9.0";
    case 4: return version == "8.0";
    case 5: return version == "7.0";
    case 6: return version == "6.0";
    case 7: return version == "5" || version == "6.0";
    case 8: return version == "5";
    default: return false;
  }
}

std::string userVeskFolder() {
  // The VESK folder under the user's library folder; both the host-file fix and the credential
  // store use it.
  return lexical::appendPathComponents(resolveFolderToken("[UserLibrary]"), {"Application Support", "Korvo", "VESK"});
}

// An ID from a database names a path component only when it is exactly one.
bool usableAsComponent(std::string_view what, std::string_view id) {
  // When the ID is rejected, it is logged and the caller skips it; no entry is made from it.
  if (lexical::isSingleComponent(id)) return true;
  krvt::appLog("Skipping %@ '%@': it is not a single path component", {what, id});
  return false;
}

// Gives an empty string on any failure (the ledger rejects the status, the status is not OK, or
// the value is null); callers treat an empty string as missing.
std::string collectionText(krvt::RunLedger& ledger, VorniSession* session, const char* id, const char* key) {
  char* value = nullptr;
  const int status = vornGetCollectionData(session, id, 5, key, &value);
  // The ledger sees the status before the value is checked, so it can record a failing collection
  // database even when no text comes back.
  if (!ledger.checkStoreRead(FactSource::CollectionDatabase, status) || status != kVorniOK || value == nullptr) return {};
  return value;
}

}  // namespace

// A cache hit returns the stored entry, whatever name and kind are passed now, so the first name
// given for a path stays for as long as the manager lives.
std::shared_ptr<KRVTInstaller> KRVTInstallersManager::seenOrNew(const std::string& path, const std::string& name,
                                                                Kind kind) {
  const auto seen = _seenInstallers.find(path);
  if (seen != _seenInstallers.end()) return seen->second;
  // An existing path goes to installerWithPath, which the header says takes its name from the
  // installer folder; a missing path keeps the given `name`.
  std::shared_ptr<KRVTInstaller> entry = machine::exists(path)
                                             ? KRVTInstaller::installerWithPath(path, name, kind)
                                             : KRVTInstaller::installerWithPathAndName(path, name, kind);
  // The entry is stored only after a miss, so every later call for this path gets the same shared
  // object.
  _seenInstallers.emplace(path, entry);
  return entry;
}

std::shared_ptr<KRVTInstaller> KRVTInstallersManager::seenOrFixed(const std::string& path, const std::string& name,
                                                                  Kind kind) {
  const auto seen = _seenInstallers.find(path);
  if (seen != _seenInstallers.end()) return seen->second;
  // Unlike seenOrNew, this never looks at the file system, so the given name is used even when the
  // path exists.
  std::shared_ptr<KRVTInstaller> entry = KRVTInstaller::installerWithPathAndName(path, name, kind);
  _seenInstallers.emplace(path, entry);
  return entry;
}

std::vector<std::shared_ptr<KRVTInstaller>> KRVTInstallersManager::residentInstallers(krvt::RunLedger& ledger,
                                                                                     std::string_view prefix) {
  // Example: "2." gives group 2, which gets the desktop application or manager, the middle
  // products with DE 9.0 to 6.0, and the newest products. Group 12 gets only the host-file fix.
  // Group 0 gets nothing.
  const int group = groupOf(prefix);
  std::vector<std::shared_ptr<KRVTInstaller>> list;
  if (group >= 1 && group <= 5) appendDesktopOrManager(list);
  if (groupIn(group, {1, 12})) {
    // This entry is made anew on each call rather than cached, so successive lists hold different
    // objects for it.
    list.push_back(KRVTInstaller::installerWithPathAndName(userVeskFolder(), "Fix Host File", Kind::HostFileFix));
  }
  if (groupIn(group, {1, 11})) {
    const std::string credentials = lexical::appendPathComponent(userVeskFolder(), "ruz.db");
    // Listed only when the folder token resolved to an absolute path and the file is there.
    if (lexical::isAbsolutePath(credentials) && machine::exists(credentials)) {
      list.push_back(seenOrFixed(credentials, "Korvo Id Credentials", Kind::CredentialStore));
    }
  }
  if (groupIn(group, {1, 9, 10})) appendCollections(ledger, list, group);
  if (group >= 1 && group <= 8) appendMiddleGenerationProducts(ledger, list, group);
  if (groupIn(group, {1, 2, 3})) appendNewestGenerationProducts(ledger, list);
  return list;
}

void KRVTInstallersManager::appendDesktopOrManager(std::vector<std::shared_ptr<KRVTInstaller>>& list) {
  const std::string utilities = resolveFolderToken("[Utilities]");
  // If the Utilities token does not resolve to an absolute path, neither entry can be listed.
  if (!lexical::isAbsolutePath(utilities)) return;
  const std::string desktop = lexical::appendPathComponent(utilities, "Korvo Skyvault");
  if (machine::exists(desktop)) {
    list.push_back(
        seenOrFixed(lexical::appendPathComponent(desktop, "KVQ"), "Korvo Skyvault Desktop", Kind::DesktopApplication));
    // The desktop application wins: when its folder exists, the manager is never checked, so at
    // most one of the two entries is added.
    return;
  }
  const std::string manager = lexical::appendPathComponents(utilities, {"Korvo Application Manager", "SVM"});
  const std::string plugins = resolveFolderToken("[InternetPlugins]");
  const bool detector =
      lexical::isAbsolutePath(plugins) && machine::exists(lexical::appendPathComponent(plugins, "KorvoYAVDetect.plugin"));
  // The detector plugin alone is enough to list the manager, even when the manager's own path is
  // absent.
  if (machine::exists(manager) || detector) {
    list.push_back(seenOrFixed(manager, "Korvo Application Manager for Mac OSX 10.6", Kind::ApplicationManager));
  }
}

void KRVTInstallersManager::appendCollections(krvt::RunLedger& ledger, std::vector<std::shared_ptr<KRVTInstaller>>& list,
                                              int group) {
  // The guard closes the session on every early return, and a failed close is noted in the ledger
  // under the collection source.
  VorniSessionGuard vorn(vornCloseSession, krvt::noteFailedClose(ledger, FactSource::CollectionDatabase));
  if (!krvt::openUsableSession(ledger, FactSource::CollectionDatabase, vorn, vornOpenSessionNoCreate)) return;
  char** ids = nullptr;
  // If the ID list cannot be read, nothing is listed from this database.
  if (!ledger.checkStoreRead(FactSource::CollectionDatabase, vornGetCollections(vorn.session, &ids))) return;
  // A session left out here stays in vorn.db, which keeps the oldest installer's files.
  for (char** id = ids; id != nullptr && *id != nullptr; ++id) {
    // A database that failed once is not asked again (a lock costs its time-out every time).
    if (!ledger.settled(FactSource::CollectionDatabase)) break;
    const std::string setupVersion = collectionText(ledger, vorn.session, *id, "setupVersion");
    if (setupVersion.empty()) continue;
    // Group 10 keeps only setup versions starting "1.", group 9 only "2.", and group 1 keeps all
    // of them; "2.0.1" is skipped under group 10.
    if ((group == 10 && !setupVersion.starts_with("1.")) || (group == 9 && !setupVersion.starts_with("2."))) continue;
    const std::string productName = collectionText(ledger, vorn.session, *id, "productName");
    if (productName.empty() || !usableAsComponent("collection", *id)) continue;
    // The entry path is the installers folder, then the collection ID, then Setup.app; the ID was
    // checked above to be one path component.
    list.push_back(seenOrNew(lexical::appendPathComponents(krvt::kInstallersFolder, {*id, "Setup.app"}), productName, Kind::Collection));
  }
  static_cast<void>(vorn.close());  // a failed close is noted in the ledger by the guard's report
}

void KRVTInstallersManager::appendMiddleGenerationProducts(krvt::RunLedger& ledger,
                                                           std::vector<std::shared_ptr<KRVTInstaller>>& list,
                                                           int group) {
  // Without Media_db.db every product has the default edition; one that cannot be used tells
  // no product's edition, so none is listed under a group.
  VorniSessionGuard media(mdbCloseSession, krvt::noteFailedClose(ledger, FactSource::MediaDatabase));
  const bool mediaOpened = krvt::openUsableSession(ledger, FactSource::MediaDatabase, media, mdbOpenSessionNoCreate);
  // A Media_db.db that is merely missing lets listing go on, with every product at the default DE
  // version; any other open failure lists nothing.
  if (!mediaOpened && ledger.databaseState(FactSource::MediaDatabase) != krvt::DatabaseState::Missing) return;
  VorniSessionGuard pdb(krvt::payloadSessionClose(ledger), krvt::noteFailedClose(ledger, FactSource::PayloadDatabase));
  // pdb.db must open; without it no middle product can be named.
  if (!krvt::openUsableSession(ledger, FactSource::PayloadDatabase, pdb, pdbOpenSessionNoCreate)) return;
  const std::string uninstall = lexical::appendPathComponent(resolveFolderToken(kKorvoCommonToken), "Uninstall");

  char** products = nullptr;
  // Lists the product IDs with user actions, minus those that appear as a PayloadID among
  // dependencies of type 6 or 7.
  if (!ledger.checkStoreRead(FactSource::PayloadDatabase,
                             pdb.session->store->queryList(&products,
                                                           "SELECT distinct product_id FROM user_actions WHERE "
                                                           "product_id NOT IN (SELECT distinct PayloadID FROM "
                                                           "dependencies where type in (6,7))"))) {
    return;
  }
  for (char** product = products; product != nullptr && *product != nullptr; ++product) {
    // The default when Media_db.db is not open; a null version from the read is also taken as "5"
    // below.
    const char* deVersion = "5";
    if (mediaOpened &&
        !ledger.checkStoreRead(FactSource::MediaDatabase, mdbGetDEVersion(media.session, &deVersion, *product))) {
      // A failed DE-version read ends the whole listing. Entries already pushed stay in the list,
      // and the guards close both sessions.
      return;
    }
    if (!listsDEVersion(group, deVersion != nullptr ? deVersion : "5")) continue;
    char* name = nullptr;
    const int named =
        pdb.session->store->querySingle(&name, "SELECT productName FROM payloads WHERE PayloadID = '%q'", *product);
    // A read failure the ledger rejects ends the listing; a mere "not found" status falls through
    // to the name check below.
    if (!ledger.checkStoreRead(FactSource::PayloadDatabase, named)) return;
    // A product that cannot be listed stays in pdb.db: its generation is not empty.
    if (named != kVorniOK || name == nullptr || *name == '\0') {
      ledger.leftOut(FactSource::MiddleProductFacts, *product, "pdb.db records no name for it");
      continue;
    }
    if (!usableAsComponent("product", *product)) {
      ledger.leftOut(FactSource::MiddleProductFacts, *product, "its ID is not a single path component");
      continue;
    }
    // Example: a product "P1" named "Suite" becomes <common>/Uninstall/P1.app with the name
    // "Suite".
    list.push_back(seenOrNew(lexical::appendPathComponent(uninstall, std::string(*product) + ".app"), name,
                             Kind::MiddleGenerationProduct));
  }
  static_cast<void>(pdb.close());    // a failed close is noted in the ledger by the guard's report
  static_cast<void>(media.close());  // the same
}

void KRVTInstallersManager::appendNewestGenerationProducts(krvt::RunLedger& ledger,
                                                           std::vector<std::shared_ptr<KRVTInstaller>>& list) {
  const char* handle = nullptr;
  // One that is there and cannot be used lists nothing (its error is logged once for the run).
  const krvt::DatabaseState state = ledger.databaseState(FactSource::NewestDatabase);
  // Uses the ledger's verdict from earlier in the run, so a known-bad database is not opened
  // again.
  if (state == krvt::DatabaseState::Unusable) return;
  const int opened = nuvDbCreateSession(&handle, DBOpenMode_ReadOnly);
  if (opened != AshcombeStatus_Success) {
    krvt::appLog("Error in opening ZT database error = %d", {std::to_string(opened)});
    // A failed open is recorded only when the ledger took the database as usable; otherwise it is
    // only logged.
    if (state == krvt::DatabaseState::Usable) ledger.failedOpen(FactSource::NewestDatabase, opened);
    return;
  }
  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  const int listed = nuvDbGetAllTopLevelProducts(handle, &products, &count);
  // On failure the loop condition below runs no iterations, but control still reaches the session
  // close at the end.
  if (listed != AshcombeStatus_Success) {
    krvt::appLog("Error in fetching ZT product details error = %d", {std::to_string(listed)});
    static_cast<void>(ledger.checkNewestRead(listed));  // the line above says it
  }
  const std::string uninstall = lexical::appendPathComponent(resolveFolderToken(kKorvoCommonToken), "Uninstall");
  for (int i = 0; listed == AshcombeStatus_Success && count != nullptr && i < *count; ++i) {
    const ZTProdRefStruct& product = *products[i];
    const char* name = nullptr;
    const int read = nuvDbGetProductMetaInfo(handle, product.p_quvCode, product.p_prodVersion, product.procFamily,
                                             ProductMetaInfoKey_ProductName, &name);
    // The entry name joins the product code and the underscored version with "_", and the same
    // text names the uninstall app.
    const std::string entry = std::string(product.p_quvCode) + "_" + krvt::underscoredVersion(product.p_prodVersion);
    if (read != AshcombeStatus_Success) {
      krvt::appLog("Error in fetching product meta data error = %d", {std::to_string(read)});
      // A failure the ledger rejects stops the loop; one it accepts leaves only this product out.
      if (!ledger.checkNewestRead(read)) break;
      // A product that cannot be listed stays in ztnuv.db: its generation is not empty.
      ledger.leftOut(FactSource::NewestProductFacts, entry, "ztnuv.db records no name for it");
      continue;
    }
    if (!usableAsComponent("product", entry)) {
      ledger.leftOut(FactSource::NewestProductFacts, entry, "its code and version are not a single path component");
      continue;
    }
    const std::string version = product.p_prodVersion;
    const std::string path = lexical::appendPathComponent(uninstall, entry + ".app");
    krvt::appLog(" productSetupPath ====== %@", {path});
    // The shown name puts the version in parentheses: a name "Editor" and version "3.1" give
    // "Editor(3.1)".
    list.push_back(seenOrNew(path, std::string(name) + "(" + version + ")", Kind::NewestGenerationProduct));
  }
  // A read-only session: its close loses nothing, and the report logs a failure.
  static_cast<void>(krvt::closeNewestSession(handle, krvt::logFailedClose("ztnuv.db")));
}
