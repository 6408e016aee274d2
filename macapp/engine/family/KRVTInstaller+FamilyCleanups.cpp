// Clean-ups of what the whole family shares: the application manager, the desktop application
// with its file-synchronisation product, the stored credentials, and the boxed family
// installer's update inventories with everything of the installers once nothing else uses
// them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/VorniStatus.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/engine/family/ApplicationManagerRows.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/FolderTokens.h"
#include "macapp/support/NewestProducts.h"
#include "macapp/support/RemovalFunctions.h"
#include "macapp/support/InstallerDatabaseFacts.h"
#include "platform/image/MachineFs.h"
#include "platform/mac/Bundle.h"
#include "platform/mac/Processes.h"
#include "platform/path/LexicalPath.h"

namespace {

// The processes of the desktop application, in the order they are stopped, with the number of
// blanks before the redirection that each command has always carried.
struct StoppedProcess {
  std::string_view name;
  int blanksBeforeRedirection;
};
constexpr StoppedProcess kDesktopProcesses[] = {
    {"Korvo Desktop Service", 1},
    {"Korvo CEF Helper", 1},
    {"KorvoIPCBroker", 1},
    {"Skyvault", 1},
    {"Skyvault Helper", 2},
    {"Korvo Installer", 1},
    {"KorvoUpdateDaemon", 1},
    {"KorvoServiceInstaller", 1},
    {"Skyvault(URIHandler)", 2},
    {"Palvane", 1},
    {"Node", 2},
};

constexpr std::string_view kManagerInventory = "KorvoApplicationManager-1.0";

std::string korvoCommonJoined(std::string_view relative) {
  const std::string korvoCommon = resolveFolderToken(kKorvoCommonToken);
  if (!lexical::isAbsolutePath(korvoCommon)) return {};
  return lexical::appendPathComponent(korvoCommon, relative);
}

// The extension as the file manager sees it: the text after the last ".", unless that dot
// begins the name.
std::string_view extensionOf(std::string_view name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// The bundle's removal list path as the bundle gives it ("" without one).
std::string removalListPath() {
  const std::optional<macplat::Bundle> bundle = macplat::Bundle::main();
  if (!bundle) return {};
  return bundle->pathForResource("Brindlow", "xml").value_or(std::string());
}

}  // namespace

bool KRVTInstaller::cleanSVM() const { return cleanupSVM(); }
bool KRVTInstaller::cleanKVQ() const { return cleanupKVQ(); }
bool KRVTInstaller::cleanRUZ() const { return cleanupRUZ(); }
bool KRVTInstaller::fixHostFile() const { return fixupHostFile(); }

bool KRVTInstaller::cleanupSVM() {
  removeInstallerRelatedFiles("Korvo Application Manager", "SVM_COMPLETE");
  removeApplicationManagerRows();
  return true;
}

bool KRVTInstaller::cleanupSVMpartial() {
  removeInstallerRelatedFiles("Korvo Application Manager", "SVM_PARTIAL");
  return true;
}

bool KRVTInstaller::cleanupRUZ() {
  removeInstallerRelatedFiles("Korvo Id Credentials", "RUZ_COMPLETE");
  return true;
}

bool KRVTInstaller::cleanupKVQ() {
  // Fixed names only: no outside text ever reaches these commands.
  for (const StoppedProcess& process : kDesktopProcesses) {
    const std::string blanks(static_cast<std::size_t>(process.blanksBeforeRedirection), ' ');
    macplat::runShell("/usr/bin/killall \"" + std::string(process.name) + "\"" + blanks + "> /dev/null 2>&1");
  }
  const std::optional<std::string> version = getTOLPVersion();
  if (!version && !krvt::newestGenerationKnown()) {
    // A database that could not be read tells no "TOLP is not installed".
    krvt::appLog("ERROR: CleanupKVQ :: TOLP is not removed: whether it is installed is unknown");
  } else if (!version) {
    krvt::appLog("CleanpKVQ :: Unable to find TOLP.");
  } else {
    krvt::appLog("Taking backUp of DBs");
    if (!createBackupOfZTDBPDBandMediaDB()) {
      krvt::appLog("ERROR: TOLP is not removed: the installer databases could not be backed up");
      removeInstallerRelatedFiles("Korvo Skyvault", "KVQ_COMPLETE");
      return false;
    }
    const std::string matchName = "TOLP_" + *version;
    krvt::appLog("TOLP Version ID [%@]", {matchName});
    const std::string listPath = removalListPath();
    krvt::appLog("XML File Path :: %@", {listPath});
    if (listPath.empty() || !machine::exists(listPath)) {
      krvt::appLog("CleanupKVQ :: Not able to locate XML file.[%@]", {listPath});
    } else if (const krvt::XmlRootNode root = sharedProductRemovalList()) {
      // TOLP is removed only when both engines got through without an error and it is gone
      // from ztnuv.db.
      const krvt::StepErrors step;
      cleanupLS5(matchName, root);
      if (removeNewestProduct(matchName, root) && step.none()) {
        krvt::appLog("CleanupKVQ :: TOLP Removed");
      } else {
        krvt::appLog("CleanupKVQ :: Unable to remove TOLP");
      }
    }
  }
  removeInstallerRelatedFiles("Korvo Skyvault", "KVQ_COMPLETE");
  return true;
}

bool KRVTInstaller::getAllPathsToLS5_lsiInventories(std::vector<std::string>& lsiInventories,
                                                    std::vector<std::string>& nonlsiInventories) {
  const std::string folder = korvoCommonJoined("YAVUpdaterInventory/1.0");
  if (folder.empty() || !machine::isDirectory(folder)) return true;
  const std::optional<std::vector<std::string>> entries = directoryContents(folder);
  if (!entries) return true;
  for (const std::string& entry : *entries) {
    const std::string inventory = lexical::appendPathComponent(folder, entry);
    if (entry == kManagerInventory || !machine::isDirectory(inventory)) continue;
    if (machine::exists(lexical::appendPathComponent(inventory, "nonlsi"))) {
      nonlsiInventories.push_back(inventory);
    } else {
      lsiInventories.push_back(inventory);
    }
  }
  return true;
}

int KRVTInstaller::getYAVrefFilesCount() {
  const std::string folder = korvoCommonJoined("KorvoApplicationManager/YAVRefs");
  if (folder.empty() || !machine::isDirectory(folder)) return 0;
  int count = 0;
  for (const std::string& entry : directoryContents(folder).value_or(std::vector<std::string>{})) {
    if (extensionOf(entry) == "yavref") ++count;
  }
  return count;
}

void KRVTInstaller::removeAllUpdaterInventories() {
  // The inventories are the middle generations' installer's; while their databases cannot be
  // read or an order could not be computed, whether a product still needs them is unknown.
  if (!krvt::middleGenerationsKnown()) {
    krvt::appLog("ERROR: The updater inventories are kept: whether a product of LS5 or later still needs them is unknown");
    return;
  }
  std::vector<std::string> lsiInventories;
  std::vector<std::string> nonlsiInventories;
  getAllPathsToLS5_lsiInventories(lsiInventories, nonlsiInventories);
  const int referenceFiles = getYAVrefFilesCount();
  krvt::appLog("lsi inventory count = %d", {std::to_string(lsiInventories.size())});
  krvt::appLog("nonlsi inventory count = %d", {std::to_string(nonlsiInventories.size())});
  krvt::appLog("yav files count = %d", {std::to_string(referenceFiles)});
  // Each success line below is written only when no part of its step failed; otherwise the
  // failed parts are named by their own error lines, and the step's error follows them.
  const krvt::StepErrors step;
  if (!nonlsiInventories.empty() || referenceFiles > 0) {
    const std::string folder = korvoCommonJoined("YAVUpdaterInventory/1.0");
    for (const std::string& inventory : lsiInventories) {
      removeItemAtPath(inventory, folder);
      static_cast<void>(confirmRemoved(inventory));
    }
    if (step.none()) {
      krvt::appLog("Removed updater inventory for lsi products");
    } else {
      krvt::appLog("ERROR: The updater inventory for lsi products is not completely removed: what stayed is named above");
    }
    return;
  }
  // Nothing but the boxed family's installer used the inventories: everything the installers
  // share goes, with the application manager, the desktop application and the credentials.
  removeInstallerRelatedFiles("LSInstaller", "LS5_LS6_INCLUDING_YAV");
  cleanupSVM();
  cleanupKVQ();
  cleanupRUZ();
  if (step.none()) {
    krvt::appLog("Removed updater inventory completely");
  } else {
    krvt::appLog("ERROR: The updater inventory is not completely removed: what stayed is named above");
  }
}

bool KRVTInstaller::performCleanupForPDBbasedProducts() {
  // Only a database that reads tells whether a payload is left (an unusable one is logged once
  // for the run; the installer files it stands for stay).
  if (krvt::installerDatabaseState("pdb.db") != krvt::DatabaseState::Usable) return true;
  VorniSession* session = nullptr;
  const int opened = pdbOpenSessionNoCreate(&session);
  if (opened != kVorniOK) {
    krvt::reportFailedOpen("pdb.db", opened);
    return true;
  }
  char** payloads = nullptr;
  const int status = pdbGetPayloads(session, kPayloadAnyInstallState, &payloads);
  pdbCloseSession(session);
  // Only "no payload" is an answer; a read that failed tells nothing.
  if (status != kVorniNotFound) {
    if (status != kVorniOK) {
      krvt::reportFailedRead("pdb.db", status);
    }
    return true;
  }
  removeInstallerRelatedFiles("LSInstaller", "LS5_LS6_EXCLUDING_YAV");
  removeAllUpdaterInventories();
  return true;
}

void KRVTInstaller::removeInvisibleZTProducts() {
  const krvt::NewestProducts newest = krvt::readNewestProducts();
  if (newest.products.empty()) return;
  // The removal list is the bundle's and the same for every product: it is read once.
  const krvt::XmlRootNode root = sharedProductRemovalList();
  if (!root) return;
  for (const krvt::NewestProduct& product : newest.products) cleanupZT(product.code, root);
}
