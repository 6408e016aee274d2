// The newest generation's engine: one product of ztnuv.db, found by its match name, with its
// running process stopped, its listed content and uninstall entry removed and its rows deleted.
#include <exception>
#include <optional>
#include <string>

#include "installdb/nuv/nuvDb.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/ProductMatch.h"
#include "macapp/support/InstallerDatabaseFacts.h"
#include "platform/mac/Processes.h"
#include "platform/path/LexicalPath.h"

namespace {

// The process each of three products runs, by the beginning of the match name. Only these
// fixed names ever reach the shell.
std::optional<std::string_view> processOf(std::string_view matchName) {
  static constexpr std::pair<std::string_view, std::string_view> kProcesses[] = {
      {"MERV", "SVLibrary"}, {"SVXP", "SVXProcess"}, {"TOLP", "Palvane"}};
  for (const auto& [prefix, process] : kProcesses) {
    if (matchName.starts_with(prefix)) return process;
  }
  return std::nullopt;
}

// Whether a read's status is an answer: a value, or none recorded. Any other is a failed read
// of ztnuv.db, after which the database tells nothing more this run.
bool answered(int status) { return status == AshcombeStatus_Success || status == AshcombeStatus_NotFound; }

std::optional<std::string> metaValue(const char* handle, const ZTProdRefStruct& product, ProductMetaInfoKey key,
                                     bool* read) {
  const char* value = nullptr;
  const int status =
      nuvDbGetProductMetaInfo(handle, product.p_quvCode, product.p_prodVersion, product.procFamily, key, &value);
  if (!answered(status)) {
    *read = false;
    krvt::reportFailedRead("ztnuv.db", status);
  }
  if (status != AshcombeStatus_Success || value == nullptr) return std::nullopt;
  return std::string(value);
}

// Removes the product's listed content and uninstall entries. False when a read of ztnuv.db
// failed: what the product holds is then unknown, and it stays recorded.
bool removeProductFiles(const char* handle, const ZTProdRefStruct& product, const std::string& underscored,
                        const krvt::XmlRootNode& rootNode) {
  bool read = true;
  const std::optional<std::string> name = metaValue(handle, product, ProductMetaInfoKey_ProductName, &read);
  const char* folder = nullptr;
  const int located =
      nuvDbGetProductInstallDir(handle, product.p_quvCode, product.p_prodVersion, product.procFamily, &folder);
  if (!answered(located)) {
    krvt::reportFailedRead("ztnuv.db", located);
    return false;
  }
  if (!read) return false;
  if (!name || located != AshcombeStatus_Success || folder == nullptr) return true;
  const std::string code = product.p_quvCode;
  const std::string version = product.p_prodVersion;
  if (lexical::isAbsolutePath(folder) && !name->empty() && !version.empty()) {
    krvt::appLog("ZT QUVCode:%@", {code});
    krvt::appLog("ZT InstallDir Product Name and Version:%@, %@, %@ ", {folder, *name, version});
    if (!KRVTInstaller::removeProductContent(*name, version, folder, rootNode)) {
      const std::optional<std::string> base = metaValue(handle, product, ProductMetaInfoKey_BaseVersion, &read);
      if (base && !base->empty()) {
        krvt::appLog("ZT Trying to Match Base Version: %@, %@ ", {*name, *base});
        KRVTInstaller::removeProductContent(*name, *base, folder, rootNode);
      }
    }
  }
  // The product's uninstall entry is named by code and version; entries named by the code
  // alone are removed as well.
  KRVTInstaller::removeUninstallAppDBandAlias(code);
  KRVTInstaller::removeUninstallAppDBandAlias(code + "_" + underscored);
  return read;
}

}  // namespace

bool KRVTInstaller::cleanupZT(std::string_view matchName, const krvt::XmlRootNode& rootNode) {
  static_cast<void>(removeNewestProduct(matchName, rootNode));
  return true;
}

bool KRVTInstaller::removeNewestProduct(std::string_view matchName, const krvt::XmlRootNode& rootNode) {
  // A database that is there and cannot be read tells nothing of the product (its error is
  // logged once for the run), and opening it for writing would write the newest schema into a
  // file that lacks its tables.
  if (krvt::installerDatabaseState("ztnuv.db") == krvt::DatabaseState::Unusable) {
    krvt::appLog("Error in opening ZT database");
    return false;
  }
  const krvt::StepErrors step;
  const char* handle = nullptr;
  if (const int opened = nuvDbCreateSession(&handle, DBOpenMode_ReadWriteCreate); opened != AshcombeStatus_Success) {
    krvt::appLog("Error in opening ZT database");
    krvt::reportFailedOpen("ztnuv.db", opened);
    return false;
  }
  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  const ZTProdRefStruct* match = nullptr;
  std::string underscored;
  const int listed = nuvDbGetAllTopLevelProducts(handle, &products, &count);
  if (!answered(listed)) krvt::reportFailedRead("ztnuv.db", listed);
  if (listed == AshcombeStatus_Success && count != nullptr) {
    for (int i = 0; i < *count && match == nullptr; ++i) {
      const ZTProdRefStruct& product = *products[i];
      underscored = krvt::underscoredVersion(product.p_prodVersion);
      krvt::appLog("qawsed %@,-> %@ ,-> %@", {matchName, product.p_quvCode, underscored});
      if (krvt::matchesProduct(matchName, product.p_quvCode, product.p_prodVersion)) match = &product;
    }
  }
  if (match == nullptr) {
    nuvDbCloseSession(handle);
    return false;
  }
  if (const std::optional<std::string_view> process = processOf(matchName)) {
    krvt::appLog("Product matched killing process %@ ", {match->p_quvCode});
    macplat::runShell("/usr/bin/killall \"" + std::string(*process) + "\" > /dev/null 2>&1");
  }
  krvt::appLog("Product matched %@ , %@", {match->p_quvCode, underscored});
  bool deleted = false;
  if (!removeProductFiles(handle, *match, underscored, rootNode)) {
    krvt::appLog("ERROR: %@ stays in ztnuv.db: what it holds could not be read", {matchName});
  } else if (const int status =
                 nuvDbDeleteTopLevelProduct(handle, match->p_quvCode, match->p_prodVersion, match->procFamily);
             status == AshcombeStatus_Success) {
    krvt::appLog("ZT Delete Product Completed :%@ %@ ", {matchName, match->p_prodVersion});
    deleted = true;
  } else {
    krvt::appLog("ERROR: Failed to delete %@ from ztnuv.db (status %d)", {matchName, std::to_string(status)});
  }
  nuvDbCloseSession(handle);
  return deleted && step.none();
}

std::optional<std::string> KRVTInstaller::getTOLPVersion() {
  krvt::appLog("Getting TOLP version. for SVD cleanup");
  krvt::appLog("Creating session to interact with DB.");
  const char* handle = nullptr;
  bool opened = false;
  std::optional<std::string> version;
  try {
    // A database that is there and cannot be read is not opened; it tells of no product.
    const krvt::DatabaseState state = krvt::installerDatabaseState("ztnuv.db");
    const int status = state == krvt::DatabaseState::Unusable ? AshcombeStatus_CannotOpen
                                                               : nuvDbCreateSession(&handle, DBOpenMode_ReadOnly);
    opened = status == AshcombeStatus_Success;
    if (!opened && state == krvt::DatabaseState::Usable) {
      krvt::reportFailedOpen("ztnuv.db", status);
    }
    ZTProdRefStruct** products = nullptr;
    int* count = nullptr;
    const int listed = opened ? nuvDbGetAllTopLevelProducts(handle, &products, &count) : AshcombeStatus_NotFound;
    if (!answered(listed)) krvt::reportFailedRead("ztnuv.db", listed);
    if (listed == AshcombeStatus_Success && count != nullptr) {
      for (int i = 0; i < *count; ++i) {
        const std::string code = products[i]->p_quvCode;
        krvt::appLog("Product Found %@", {code});
        if (code != "TOLP") continue;
        krvt::appLog("TOLP matched.");
        version = krvt::underscoredVersion(products[i]->p_prodVersion);
        krvt::appLog("Prod Version :: [%@]", {*version});
        break;
      }
    }
  } catch (const std::exception& error) {
    krvt::appLog("GetTOLPVersion :: Exception Caught :: %@", {error.what()});
    version.reset();
  }
  if (opened) {
    krvt::appLog("Closing SESSION");
    nuvDbCloseSession(handle);
  }
  return version;
}
