// The newest generation's engine: one product of ztnuv.db, found by its match name, with its
// running process stopped, its listed content and uninstall entry removed and its rows deleted.
#include <exception>
#include <optional>
#include <string>

#include "installdb/nuv/nuvDb.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/ProductMatch.h"
#include "macapp/support/UnreadableDatabase.h"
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

std::optional<std::string> metaValue(const char* handle, const ZTProdRefStruct& product, ProductMetaInfoKey key) {
  const char* value = nullptr;
  if (nuvDbGetProductMetaInfo(handle, product.p_quvCode, product.p_prodVersion, product.procFamily, key, &value) !=
          AshcombeStatus_Success ||
      value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

void removeProductFiles(const char* handle, const ZTProdRefStruct& product, const std::string& underscored,
                        const krvt::XmlRootNode& rootNode) {
  const std::optional<std::string> name = metaValue(handle, product, ProductMetaInfoKey_ProductName);
  const char* folder = nullptr;
  const int located =
      nuvDbGetProductInstallDir(handle, product.p_quvCode, product.p_prodVersion, product.procFamily, &folder);
  if (!name || located != AshcombeStatus_Success || folder == nullptr) return;
  const std::string code = product.p_quvCode;
  const std::string version = product.p_prodVersion;
  if (lexical::isAbsolutePath(folder) && !name->empty() && !version.empty()) {
    krvt::appLog("ZT QUVCode:%@", {code});
    krvt::appLog("ZT InstallDir Product Name and Version:%@, %@, %@ ", {folder, *name, version});
    if (!KRVTInstaller::removeProductContent(*name, version, folder, rootNode)) {
      const std::optional<std::string> base = metaValue(handle, product, ProductMetaInfoKey_BaseVersion);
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
}

}  // namespace

bool KRVTInstaller::cleanupZT(std::string_view matchName, const krvt::XmlRootNode& rootNode) {
  const char* handle = nullptr;
  if (nuvDbCreateSession(&handle, DBOpenMode_ReadWriteCreate) != AshcombeStatus_Success) {
    krvt::appLog("Error in opening ZT database");
    krvt::reportUnreadableInstallerDatabase("ztnuv.db");
    return true;
  }
  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  const ZTProdRefStruct* match = nullptr;
  std::string underscored;
  if (nuvDbGetAllTopLevelProducts(handle, &products, &count) == AshcombeStatus_Success && count != nullptr) {
    for (int i = 0; i < *count && match == nullptr; ++i) {
      const ZTProdRefStruct& product = *products[i];
      underscored = krvt::underscoredVersion(product.p_prodVersion);
      krvt::appLog("qawsed %@,-> %@ ,-> %@", {matchName, product.p_quvCode, underscored});
      if (krvt::matchesProduct(matchName, product.p_quvCode, product.p_prodVersion)) match = &product;
    }
  }
  if (match == nullptr) {
    nuvDbCloseSession(handle);
    return true;
  }
  if (const std::optional<std::string_view> process = processOf(matchName)) {
    krvt::appLog("Product matched killing process %@ ", {match->p_quvCode});
    macplat::runShell("/usr/bin/killall \"" + std::string(*process) + "\" > /dev/null 2>&1");
  }
  krvt::appLog("Product matched %@ , %@", {match->p_quvCode, underscored});
  removeProductFiles(handle, *match, underscored, rootNode);
  if (nuvDbDeleteTopLevelProduct(handle, match->p_quvCode, match->p_prodVersion, match->procFamily) ==
      AshcombeStatus_Success) {
    krvt::appLog("ZT Delete Product Completed :%@ %@ ", {matchName, match->p_prodVersion});
  }
  nuvDbCloseSession(handle);
  return true;
}

std::optional<std::string> KRVTInstaller::getTOLPVersion() {
  krvt::appLog("Getting TOLP version. for SVD cleanup");
  krvt::appLog("Creating session to interact with DB.");
  const char* handle = nullptr;
  bool opened = false;
  std::optional<std::string> version;
  try {
    opened = nuvDbCreateSession(&handle, DBOpenMode_ReadOnly) == AshcombeStatus_Success;
    if (!opened) krvt::reportUnreadableInstallerDatabase("ztnuv.db");
    ZTProdRefStruct** products = nullptr;
    int* count = nullptr;
    if (opened && nuvDbGetAllTopLevelProducts(handle, &products, &count) == AshcombeStatus_Success &&
        count != nullptr) {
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
