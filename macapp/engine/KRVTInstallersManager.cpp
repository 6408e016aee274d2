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
#include "macapp/support/ProductMatch.h"
#include "macapp/support/InstallerDatabaseFacts.h"
#include "platform/image/MachineFs.h"
#include "platform/path/LexicalPath.h"

namespace {

using Kind = KRVTInstaller::Kind;

// The group number a prefix begins with; 0 for none.
int groupOf(std::string_view prefix) {
  int group = 0;
  for (char c : prefix) {
    if (c < '0' || c > '9' || group > 99) break;
    group = group * 10 + (c - '0');
  }
  return group;
}

bool groupIn(int group, std::initializer_list<int> groups) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The DE versions whose middle-generation products a group lists, compared as exact text.
bool listsDEVersion(int group, std::string_view version) {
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
  return lexical::appendPathComponents(resolveFolderToken("[UserLibrary]"), {"Application Support", "Korvo", "VESK"});
}

// An ID from a database names a path component only when it is exactly one.
bool usableAsComponent(std::string_view what, std::string_view id) {
  if (lexical::isSingleComponent(id)) return true;
  krvt::appLog("Skipping %@ '%@': it is not a single path component", {what, id});
  return false;
}

// A database that is not there is no installation of its generation, and one that is there
// and cannot be used lists none (its error is logged once for the run): only a usable one is
// opened. A usable one that then fails to open is an error of the run as well.
bool opened(std::string_view database, int (*open)(VorniSession**), VorniSession** session) {
  if (krvt::installerDatabaseState(database) != krvt::DatabaseState::Usable) return false;
  const int status = open(session);
  if (status == kVorniOK) return true;
  krvt::reportFailedOpen(database, status);
  return false;
}

std::string collectionText(VorniSession* session, const char* id, const char* key) {
  char* value = nullptr;
  const int status = vornGetCollectionData(session, id, 5, key, &value);
  krvt::checkStoreRead("vorn.db", status);
  if (status != kVorniOK || value == nullptr) return {};
  return value;
}

}  // namespace

std::shared_ptr<KRVTInstaller> KRVTInstallersManager::seenOrNew(const std::string& path, const std::string& name,
                                                                Kind kind) {
  const auto seen = _seenInstallers.find(path);
  if (seen != _seenInstallers.end()) return seen->second;
  std::shared_ptr<KRVTInstaller> entry = machine::exists(path)
                                             ? KRVTInstaller::installerWithPath(path, name, kind)
                                             : KRVTInstaller::installerWithPathAndName(path, name, kind);
  _seenInstallers.emplace(path, entry);
  return entry;
}

std::shared_ptr<KRVTInstaller> KRVTInstallersManager::seenOrFixed(const std::string& path, const std::string& name,
                                                                  Kind kind) {
  const auto seen = _seenInstallers.find(path);
  if (seen != _seenInstallers.end()) return seen->second;
  std::shared_ptr<KRVTInstaller> entry = KRVTInstaller::installerWithPathAndName(path, name, kind);
  _seenInstallers.emplace(path, entry);
  return entry;
}

std::vector<std::shared_ptr<KRVTInstaller>> KRVTInstallersManager::residentInstallers(std::string_view prefix) {
  const int group = groupOf(prefix);
  // A listing judges each database once; inside a clean-up run it is part of that run.
  const krvt::DatabaseRun run;
  std::vector<std::shared_ptr<KRVTInstaller>> list;
  if (group >= 1 && group <= 5) appendDesktopOrManager(list);
  if (groupIn(group, {1, 12})) {
    list.push_back(KRVTInstaller::installerWithPathAndName(userVeskFolder(), "Fix Host File", Kind::HostFileFix));
  }
  if (groupIn(group, {1, 11})) {
    const std::string credentials = lexical::appendPathComponent(userVeskFolder(), "ruz.db");
    if (lexical::isAbsolutePath(credentials) && machine::exists(credentials)) {
      list.push_back(seenOrFixed(credentials, "Korvo Id Credentials", Kind::CredentialStore));
    }
  }
  if (groupIn(group, {1, 9, 10})) appendCollections(list, group);
  if (group >= 1 && group <= 8) appendMiddleGenerationProducts(list, group);
  if (groupIn(group, {1, 2, 3})) appendNewestGenerationProducts(list);
  return list;
}

void KRVTInstallersManager::appendDesktopOrManager(std::vector<std::shared_ptr<KRVTInstaller>>& list) {
  const std::string utilities = resolveFolderToken("[Utilities]");
  if (!lexical::isAbsolutePath(utilities)) return;
  const std::string desktop = lexical::appendPathComponent(utilities, "Korvo Skyvault");
  if (machine::exists(desktop)) {
    list.push_back(
        seenOrFixed(lexical::appendPathComponent(desktop, "KVQ"), "Korvo Skyvault Desktop", Kind::DesktopApplication));
    return;
  }
  const std::string manager = lexical::appendPathComponents(utilities, {"Korvo Application Manager", "SVM"});
  const std::string plugins = resolveFolderToken("[InternetPlugins]");
  const bool detector =
      lexical::isAbsolutePath(plugins) && machine::exists(lexical::appendPathComponent(plugins, "KorvoYAVDetect.plugin"));
  if (machine::exists(manager) || detector) {
    list.push_back(seenOrFixed(manager, "Korvo Application Manager for Mac OSX 10.6", Kind::ApplicationManager));
  }
}

void KRVTInstallersManager::appendCollections(std::vector<std::shared_ptr<KRVTInstaller>>& list, int group) {
  VorniSession* vorn = nullptr;
  if (!opened("vorn.db", vornOpenSessionNoCreate, &vorn)) return;
  VorniSessionGuard vornSession(vorn, vornCloseSession, krvt::logFailedClose("vorn.db"));
  char** ids = nullptr;
  krvt::checkStoreRead("vorn.db", vornGetCollections(vorn, &ids));
  for (char** id = ids; id != nullptr && *id != nullptr; ++id) {
    const std::string setupVersion = collectionText(vorn, *id, "setupVersion");
    if (setupVersion.empty()) continue;
    if ((group == 10 && !setupVersion.starts_with("1.")) || (group == 9 && !setupVersion.starts_with("2."))) continue;
    const std::string productName = collectionText(vorn, *id, "productName");
    if (productName.empty() || !usableAsComponent("collection", *id)) continue;
    list.push_back(seenOrNew(lexical::appendPathComponents(krvt::kInstallersFolder, {*id, "Setup.app"}), productName, Kind::Collection));
  }
  vornSession.close();
}

void KRVTInstallersManager::appendMiddleGenerationProducts(std::vector<std::shared_ptr<KRVTInstaller>>& list,
                                                           int group) {
  // Without Media_db.db every product has the default edition; one that cannot be used tells
  // no product's edition, so none is listed under a group.
  VorniSession* mediaSession = nullptr;
  const bool mediaOpened = opened("Media_db.db", mdbOpenSessionNoCreate, &mediaSession);
  if (!mediaOpened && krvt::installerDatabaseState("Media_db.db") != krvt::DatabaseState::Missing) return;
  VorniSessionGuard media(mediaOpened ? mediaSession : nullptr, mdbCloseSession, krvt::logFailedClose("Media DB"));
  VorniSession* pdbSession = nullptr;
  if (!opened("pdb.db", pdbOpenSessionNoCreate, &pdbSession)) return;
  VorniSessionGuard pdb(pdbSession, pdbCloseSession, krvt::logFailedClose("PDB"));
  const std::string uninstall = lexical::appendPathComponent(resolveFolderToken(kKorvoCommonToken), "Uninstall");

  char** products = nullptr;
  krvt::checkStoreRead("pdb.db", pdb.session->store->queryList(&products,
                                                           "SELECT distinct product_id FROM user_actions WHERE "
                                                           "product_id NOT IN (SELECT distinct PayloadID FROM "
                                                           "dependencies where type in (6,7))"));
  for (char** product = products; product != nullptr && *product != nullptr; ++product) {
    const char* deVersion = "5";
    if (media.session != nullptr) krvt::checkStoreRead("Media_db.db", mdbGetDEVersion(media.session, &deVersion, *product));
    if (!listsDEVersion(group, deVersion != nullptr ? deVersion : "5")) continue;
    char* name = nullptr;
    const int named =
        pdb.session->store->querySingle(&name, "SELECT productName FROM payloads WHERE PayloadID = '%q'", *product);
    krvt::checkStoreRead("pdb.db", named);
    if (named != kVorniOK || name == nullptr || *name == '\0') continue;
    if (!usableAsComponent("product", *product)) continue;
    list.push_back(seenOrNew(lexical::appendPathComponent(uninstall, std::string(*product) + ".app"), name,
                             Kind::MiddleGenerationProduct));
  }
  pdb.close();
  media.close();
}

void KRVTInstallersManager::appendNewestGenerationProducts(std::vector<std::shared_ptr<KRVTInstaller>>& list) {
  const char* handle = nullptr;
  // One that is there and cannot be used lists nothing (its error is logged once for the run).
  const krvt::DatabaseState state = krvt::installerDatabaseState("ztnuv.db");
  if (state == krvt::DatabaseState::Unusable) return;
  const int opened = nuvDbCreateSession(&handle, DBOpenMode_ReadOnly);
  if (opened != AshcombeStatus_Success) {
    krvt::appLog("Error in opening ZT database error = %d", {std::to_string(opened)});
    if (state == krvt::DatabaseState::Usable) {
      krvt::reportFailedOpen("ztnuv.db", opened);
    }
    return;
  }
  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  const int listed = nuvDbGetAllTopLevelProducts(handle, &products, &count);
  if (listed != AshcombeStatus_Success) {
    krvt::appLog("Error in fetching ZT product details error = %d", {std::to_string(listed)});
    if (listed != AshcombeStatus_NotFound) {
      krvt::reportFailedRead("ztnuv.db", listed);
    }
  }
  const std::string uninstall = lexical::appendPathComponent(resolveFolderToken(kKorvoCommonToken), "Uninstall");
  for (int i = 0; listed == AshcombeStatus_Success && count != nullptr && i < *count; ++i) {
    const ZTProdRefStruct& product = *products[i];
    const char* name = nullptr;
    const int read = nuvDbGetProductMetaInfo(handle, product.p_quvCode, product.p_prodVersion, product.procFamily,
                                             ProductMetaInfoKey_ProductName, &name);
    if (read != AshcombeStatus_Success) {
      krvt::appLog("Error in fetching product meta data error = %d", {std::to_string(read)});
      if (read != AshcombeStatus_NotFound) {
        krvt::reportFailedRead("ztnuv.db", read);
      }
      continue;
    }
    const std::string version = product.p_prodVersion;
    const std::string entry = std::string(product.p_quvCode) + "_" + krvt::underscoredVersion(version);
    if (!usableAsComponent("product", entry)) continue;
    const std::string path = lexical::appendPathComponent(uninstall, entry + ".app");
    krvt::appLog(" productSetupPath ====== %@", {path});
    list.push_back(seenOrNew(path, std::string(name) + "(" + version + ")", Kind::NewestGenerationProduct));
  }
  nuvDbCloseSession(handle);
}
