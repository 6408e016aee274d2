// The newest generation's engine: one product of ztnuv.db, found by its match name, with its
// running process stopped, its listed content and uninstall entry removed and its rows deleted.
#include <exception>
#include <optional>
#include <string>

#include "installdb/nuv/nuvDb.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/FailedCloseLog.h"
#include "macapp/support/ProductMatch.h"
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

// What ztnuv.db holds of a product for the removal of its files, read before its rows go.
struct NewestProductFacts {
  std::optional<std::string> name;
  std::optional<std::string> installFolder;
  std::optional<std::string> baseVersion;
};

// One meta value; none when it is not recorded. False when the read failed (noted).
bool readMetaValue(krvt::RunLedger& ledger, const char* handle, const ZTProdRefStruct& product, ProductMetaInfoKey key,
                   std::optional<std::string>* value) {
  const char* text = nullptr;
  const int status =
      nuvDbGetProductMetaInfo(handle, product.p_quvCode, product.p_prodVersion, product.procFamily, key, &text);
  if (status == AshcombeStatus_Success && text != nullptr) *value = std::string(text);
  return ledger.checkNewestRead(status);
}

// The product's name, install folder and base version. False when a read failed: what the
// product holds is then unknown, and it stays recorded.
bool readProductFacts(krvt::RunLedger& ledger, const char* handle, const ZTProdRefStruct& product,
                      NewestProductFacts* facts) {
  if (!readMetaValue(ledger, handle, product, ProductMetaInfoKey_ProductName, &facts->name)) return false;
  const char* folder = nullptr;
  const int located =
      nuvDbGetProductInstallDir(handle, product.p_quvCode, product.p_prodVersion, product.procFamily, &folder);
  if (!ledger.checkNewestRead(located)) return false;
  if (located == AshcombeStatus_Success && folder != nullptr) facts->installFolder = std::string(folder);
  return readMetaValue(ledger, handle, product, ProductMetaInfoKey_BaseVersion, &facts->baseVersion);
}

// Whether the product is still recorded after its deletion reported success (a trigger that
// ignores a deletion leaves the row), or that cannot be read; either is noted.
bool stillListed(krvt::RunLedger& ledger, const char* handle, const ZTProdRefStruct& product) {
  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  const int listed = nuvDbGetAllTopLevelProducts(handle, &products, &count);
  if (!ledger.checkNewestRead(listed)) return true;
  for (int i = 0; listed == AshcombeStatus_Success && count != nullptr && i < *count; ++i) {
    if (std::string_view(products[i]->p_quvCode) == product.p_quvCode &&
        std::string_view(products[i]->p_prodVersion) == product.p_prodVersion &&
        products[i]->procFamily == product.procFamily) {
      ledger.failedChange(krvt::FactSource::NewestDatabase,
                          "the product " + std::string(product.p_quvCode) + " is still there after its deletion");
      return true;
    }
  }
  return false;
}

// Removes the listed content and uninstall entries of a product whose rows are gone. True when
// all of it is gone.
bool removeProductFiles(krvt::RunLedger& ledger, const std::string& code, const std::string& version,
                        const std::string& underscored, const NewestProductFacts& facts,
                        const krvt::XmlRootNode& rootNode) {
  // Without a name or an install folder the product's files cannot be found.
  if (!facts.name || !facts.installFolder) return true;
  bool complete = true;
  if (lexical::isAbsolutePath(*facts.installFolder) && !facts.name->empty() && !version.empty()) {
    krvt::appLog("ZT QUVCode:%@", {code});
    krvt::appLog("ZT InstallDir Product Name and Version:%@, %@, %@ ", {*facts.installFolder, *facts.name, version});
    KRVTInstaller::ContentRemoval removal =
        KRVTInstaller::removeProductContent(ledger, *facts.name, version, *facts.installFolder, rootNode);
    if (removal == KRVTInstaller::ContentRemoval::NoEntry && facts.baseVersion && !facts.baseVersion->empty()) {
      krvt::appLog("ZT Trying to Match Base Version: %@, %@ ", {*facts.name, *facts.baseVersion});
      removal = KRVTInstaller::removeProductContent(ledger, *facts.name, *facts.baseVersion, *facts.installFolder,
                                                    rootNode);
    }
    complete = removal != KRVTInstaller::ContentRemoval::Incomplete;
  }
  // The product's uninstall entry is named by code and version; entries named by the code
  // alone are removed as well.
  const bool byCode = KRVTInstaller::removeUninstallAppDBandAlias(code);
  const bool byVersion = KRVTInstaller::removeUninstallAppDBandAlias(code + "_" + underscored);
  return complete && byCode && byVersion;
}

}  // namespace

bool KRVTInstaller::cleanupZT(krvt::RunLedger& ledger, std::string_view matchName, const krvt::XmlRootNode& rootNode) {
  static_cast<void>(removeNewestProduct(ledger, matchName, rootNode));  // its lines say how it went
  return true;
}

bool KRVTInstaller::removeNewestProduct(krvt::RunLedger& ledger, std::string_view matchName,
                                        const krvt::XmlRootNode& rootNode) {
  // A database that is there and cannot be used tells nothing of the product (its error is
  // logged once for the run), and opening it for writing would write the newest schema into a
  // file that lacks its tables.
  if (ledger.databaseState(krvt::FactSource::NewestDatabase) == krvt::DatabaseState::Unusable) {
    krvt::appLog("Error in opening ZT database");
    return false;
  }
  const char* handle = nullptr;
  if (const int opened = nuvDbCreateSession(&handle, DBOpenMode_ReadWriteCreate); opened != AshcombeStatus_Success) {
    krvt::appLog("Error in opening ZT database");
    ledger.failedOpen(krvt::FactSource::NewestDatabase, opened);
    return false;
  }
  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  const ZTProdRefStruct* match = nullptr;
  std::string underscored;
  const int listed = nuvDbGetAllTopLevelProducts(handle, &products, &count);
  if (ledger.checkNewestRead(listed) && listed == AshcombeStatus_Success && count != nullptr) {
    for (int i = 0; i < *count && match == nullptr; ++i) {
      const ZTProdRefStruct& product = *products[i];
      underscored = krvt::underscoredVersion(product.p_prodVersion);
      krvt::appLog("qawsed %@,-> %@ ,-> %@", {matchName, product.p_quvCode, underscored});
      if (krvt::matchesProduct(matchName, product.p_quvCode, product.p_prodVersion)) match = &product;
    }
  }
  // The session opens for writing, which may create or upgrade the database: a close that
  // fails counts as a failed change.
  const VorniSessionGuard::FailedCloseReport closeReport =
      krvt::noteFailedClose(ledger, krvt::FactSource::NewestDatabase);
  if (match == nullptr) {
    static_cast<void>(krvt::closeNewestSession(handle, closeReport));  // nothing matched: false either way
    return false;
  }
  if (const std::optional<std::string_view> process = processOf(matchName)) {
    krvt::appLog("Product matched killing process %@ ", {match->p_quvCode});
    const std::string command = "/usr/bin/killall \"" + std::string(*process) + "\" > /dev/null 2>&1";
    // killall's status only says whether such a process was running; below 0 the command did
    // not run at all. Either way the removal goes on, and what a running process keeps is
    // named by the removal's own lines.
    if (macplat::runShell(command) < 0) krvt::appLog("Could not run: %@", {command});
  }
  krvt::appLog("Product matched %@ , %@", {match->p_quvCode, underscored});
  const std::string code = match->p_quvCode;
  const std::string version = match->p_prodVersion;
  // The product's rows go first; its files and uninstaller only once that is done, so that a
  // product that stays recorded keeps what it needs.
  NewestProductFacts facts;
  bool deleted = false;
  if (!readProductFacts(ledger, handle, *match, &facts)) {
    krvt::appLog("ERROR: %@ stays in ztnuv.db: what it holds could not be read", {matchName});
  } else if (const int status = nuvDbDeleteTopLevelProduct(handle, match->p_quvCode, match->p_prodVersion,
                                                           match->procFamily);
             status != AshcombeStatus_Success) {
    krvt::appLog("ERROR: Failed to delete %@ from ztnuv.db (status %d)", {matchName, std::to_string(status)});
    ledger.failedChange(krvt::FactSource::NewestDatabase, "a product removal", status);
  } else if (stillListed(ledger, handle, *match)) {
    krvt::appLog("ERROR: %@ is still in ztnuv.db after its deletion", {matchName});
  } else {
    deleted = true;
  }
  // The deletion commits by itself, but a session that cannot be closed leaves what the
  // database holds unknown: the product's files stay.
  if (!krvt::closeNewestSession(handle, closeReport) || !deleted) return false;
  krvt::appLog("ZT Delete Product Completed :%@ %@ ", {matchName, version});
  return removeProductFiles(ledger, code, version, underscored, facts, rootNode);
}

std::optional<std::string> KRVTInstaller::getTOLPVersion(krvt::RunLedger& ledger) {
  krvt::appLog("Getting TOLP version. for SVD cleanup");
  krvt::appLog("Creating session to interact with DB.");
  const char* handle = nullptr;
  bool opened = false;
  std::optional<std::string> version;
  try {
    // A database that is there and cannot be read is not opened; it tells of no product.
    const krvt::DatabaseState state = ledger.databaseState(krvt::FactSource::NewestDatabase);
    const int status = state == krvt::DatabaseState::Unusable ? AshcombeStatus_CannotOpen
                                                               : nuvDbCreateSession(&handle, DBOpenMode_ReadOnly);
    opened = status == AshcombeStatus_Success;
    if (!opened && state == krvt::DatabaseState::Usable) ledger.failedOpen(krvt::FactSource::NewestDatabase, status);
    ZTProdRefStruct** products = nullptr;
    int* count = nullptr;
    const int listed = opened ? nuvDbGetAllTopLevelProducts(handle, &products, &count) : AshcombeStatus_NotFound;
    if (ledger.checkNewestRead(listed) && listed == AshcombeStatus_Success && count != nullptr) {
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
    // A read-only session: its close loses nothing, and the report logs a failure.
    static_cast<void>(krvt::closeNewestSession(handle, krvt::logFailedClose("ztnuv.db")));
  }
  return version;
}
