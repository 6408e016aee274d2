// Clean-ups of what the whole family shares: the application manager, the desktop application
// with its file-synchronisation product, the stored credentials, and the boxed family
// installer's update inventories with everything of the installers once nothing else uses
// them.
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installdb/nuv/nuvDbTypes.h"
#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/VorniSessionGuard.h"
#include "installdb/vorni/VorniStatus.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/engine/family/ApplicationManagerRows.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/FailedCloseLog.h"
#include "macapp/support/SessionClosing.h"
#include "macapp/support/FolderTokens.h"
#include "macapp/support/NewestProducts.h"
#include "macapp/support/RemovalFunctions.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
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

// What is at a path, following a final link.
enum class Entry { Missing, Folder, Other, Unknown };

// Unknown, with an ERROR line, when the path cannot be looked at: what is there may be an
// inventory or its marker.
Entry entryAt(const std::string& path) {
  struct stat info {};
  if (machine::stat(path, &info) == 0) return S_ISDIR(info.st_mode) ? Entry::Folder : Entry::Other;
  if (errno == ENOENT || errno == ENOTDIR) return Entry::Missing;
  krvt::appLog("ERROR: Cannot examine %@: %@", {path, machine::lastError()});
  return Entry::Unknown;
}

// The entries of a folder: none there (or not a folder) lists nothing; none, with an ERROR
// line naming `what`, when it cannot be looked at or listed.
std::optional<std::vector<std::string>> folderEntries(const std::string& folder, std::string_view what) {
  struct stat info {};
  if (machine::stat(folder, &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::vector<std::string>{};
  } else if (!S_ISDIR(info.st_mode)) {
    return std::vector<std::string>{};
  } else if (std::optional<std::vector<std::string>> entries = directoryContents(folder)) {
    return entries;
  }
  krvt::appLog("ERROR: Cannot list %@ in %@: %@", {what, folder, machine::lastError()});
  return std::nullopt;
}

// The bundle's removal list path as the bundle gives it ("" without one).
std::string removalListPath() {
  const std::optional<macplat::Bundle> bundle = macplat::Bundle::main();
  if (!bundle) return {};
  return bundle->pathForResource("Brindlow", "xml").value_or(std::string());
}

}  // namespace

bool KRVTInstaller::cleanSVM(krvt::RunLedger& ledger) const { return cleanupSVM(ledger); }
bool KRVTInstaller::cleanKVQ(krvt::RunLedger& ledger) const { return cleanupKVQ(ledger); }
bool KRVTInstaller::cleanRUZ(krvt::RunLedger& ledger) const { return cleanupRUZ(ledger); }
bool KRVTInstaller::fixHostFile() const { return fixupHostFile(); }

bool KRVTInstaller::cleanupSVM(krvt::RunLedger& ledger) {
  // The manager's listed folder holds its database: its rows go first, and when they cannot,
  // the folder stays with them (the files' removal asks the ledger).
  const bool rows = removeApplicationManagerRows(ledger);
  const bool files = removeInstallerRelatedFiles(ledger, "Korvo Application Manager", "SVM_COMPLETE");
  return rows && files;
}

bool KRVTInstaller::cleanupSVMpartial(krvt::RunLedger& ledger) {
  return removeInstallerRelatedFiles(ledger, "Korvo Application Manager", "SVM_PARTIAL");
}

bool KRVTInstaller::cleanupRUZ(krvt::RunLedger& ledger) {
  return removeInstallerRelatedFiles(ledger, "Korvo Id Credentials", "RUZ_COMPLETE");
}

bool KRVTInstaller::cleanupKVQ(krvt::RunLedger& ledger) {
  return removeDesktopApplication(ledger) != DesktopRemoval::KeptForWantOfBackup;
}

KRVTInstaller::DesktopRemoval KRVTInstaller::removeDesktopApplication(krvt::RunLedger& ledger) {
  // Fixed names only: no outside text ever reaches these commands.
  for (const StoppedProcess& process : kDesktopProcesses) {
    const std::string blanks(static_cast<std::size_t>(process.blanksBeforeRedirection), ' ');
    const std::string command = "/usr/bin/killall \"" + std::string(process.name) + "\"" + blanks + "> /dev/null 2>&1";
    // killall's status only says whether such a process was running; below 0 the command did
    // not run at all. Either way the removal goes on, and what a running process keeps is
    // named by the removal's own lines.
    if (macplat::runShell(command) < 0) krvt::appLog("Could not run: %@", {command});
  }
  DesktopRemoval removal = DesktopRemoval::Done;
  const std::optional<std::string> version = getTOLPVersion(ledger);
  if (!version && !ledger.settled(krvt::FactSource::NewestDatabase)) {
    // A database that could not be read tells no "TOLP is not installed".
    krvt::appLog("ERROR: CleanupKVQ :: TOLP is not removed: whether it is installed is unknown");
    removal = DesktopRemoval::Incomplete;
  } else if (!version) {
    krvt::appLog("CleanpKVQ :: Unable to find TOLP.");
  } else {
    krvt::appLog("Taking backUp of DBs");
    if (!createBackupOfZTDBPDBandMediaDB()) {
      krvt::appLog("ERROR: TOLP is not removed: the installer databases could not be backed up");
      // The kept product already makes this clean-up a failure; what else stays of the listed
      // files is named by the removal's own lines.
      static_cast<void>(removeInstallerRelatedFiles(ledger, "Korvo Skyvault", "KVQ_COMPLETE"));
      return DesktopRemoval::KeptForWantOfBackup;
    }
    const std::string matchName = "TOLP_" + *version;
    krvt::appLog("TOLP Version ID [%@]", {matchName});
    const std::string listPath = removalListPath();
    krvt::appLog("XML File Path :: %@", {listPath});
    if (listPath.empty() || !machine::exists(listPath)) {
      krvt::appLog("CleanupKVQ :: Not able to locate XML file.[%@]", {listPath});
      removal = DesktopRemoval::Incomplete;
    } else if (const krvt::XmlRootNode root = sharedProductRemovalList()) {
      // TOLP is the newest generation's product: the middle generations' engine finds no
      // suite under its name, and is asked only while their databases can tell.
      const bool middle = !ledger.settled(krvt::FactSource::PayloadDatabase) ||
                          !ledger.settled(krvt::FactSource::MediaDatabase) ||
                          removeMiddleProduct(ledger, matchName, root);
      if (removeNewestProduct(ledger, matchName, root) && middle) {
        krvt::appLog("CleanupKVQ :: TOLP Removed");
      } else {
        krvt::appLog("CleanupKVQ :: Unable to remove TOLP");
        removal = DesktopRemoval::Incomplete;
      }
    } else {
      removal = DesktopRemoval::Incomplete;
    }
  }
  if (!removeInstallerRelatedFiles(ledger, "Korvo Skyvault", "KVQ_COMPLETE")) removal = DesktopRemoval::Incomplete;
  return removal;
}

bool KRVTInstaller::getAllPathsToLS5_lsiInventories(std::vector<std::string>& lsiInventories,
                                                    std::vector<std::string>& nonlsiInventories) {
  const std::string folder = korvoCommonJoined("YAVUpdaterInventory/1.0");
  if (folder.empty()) return true;
  // What is there and cannot be looked into may hold another installer's inventory.
  const std::optional<std::vector<std::string>> entries = folderEntries(folder, "the updater inventories");
  if (!entries) return false;
  for (const std::string& entry : *entries) {
    if (entry == kManagerInventory) continue;
    const std::string inventory = lexical::appendPathComponent(folder, entry);
    switch (entryAt(inventory)) {
      case Entry::Unknown: return false;
      case Entry::Missing:
      case Entry::Other: continue;
      case Entry::Folder: break;
    }
    const Entry marker = entryAt(lexical::appendPathComponent(inventory, "nonlsi"));
    if (marker == Entry::Unknown) return false;
    (marker != Entry::Missing ? nonlsiInventories : lsiInventories).push_back(inventory);
  }
  return true;
}

std::optional<int> KRVTInstaller::getYAVrefFilesCount() {
  const std::string folder = korvoCommonJoined("KorvoApplicationManager/YAVRefs");
  if (folder.empty()) return 0;
  const std::optional<std::vector<std::string>> entries =
      folderEntries(folder, "the application manager's reference files");
  if (!entries) return std::nullopt;
  int count = 0;
  for (const std::string& entry : *entries) {
    if (extensionOf(entry) == "yavref") ++count;
  }
  return count;
}

void KRVTInstaller::removeAllUpdaterInventories(krvt::RunLedger& ledger) {
  // The inventories are the later installers' own; while a fact of the middle or the newest
  // generation could not be settled, whether a product still needs them is unknown.
  if (const std::optional<std::string> unsettled =
          ledger.unsettledFacts({krvt::Generation::Middle, krvt::Generation::Newest})) {
    krvt::appLog("ERROR: The updater inventories are kept: whether a product of LS5 or later still needs them is "
                 "unknown (%@)",
                 {*unsettled});
    return;
  }
  std::vector<std::string> lsiInventories;
  std::vector<std::string> nonlsiInventories;
  const bool listed = getAllPathsToLS5_lsiInventories(lsiInventories, nonlsiInventories);
  const std::optional<int> referenceFiles = getYAVrefFilesCount();
  if (!listed || !referenceFiles) {
    krvt::appLog("ERROR: The updater inventories are kept: whether another installer still uses them is unknown");
    return;
  }
  krvt::appLog("lsi inventory count = %d", {std::to_string(lsiInventories.size())});
  krvt::appLog("nonlsi inventory count = %d", {std::to_string(nonlsiInventories.size())});
  krvt::appLog("yav files count = %d", {std::to_string(*referenceFiles)});
  // Each success line below is written only when every part of its step succeeded; otherwise
  // the failed parts are named by their own error lines, and the step's error follows them.
  if (!nonlsiInventories.empty() || *referenceFiles > 0) {
    const std::string folder = korvoCommonJoined("YAVUpdaterInventory/1.0");
    bool complete = true;
    for (const std::string& inventory : lsiInventories) {
      // Whether anything stays is told by the look that follows.
      static_cast<void>(removeItemAtPath(inventory, folder));
      complete = confirmRemoved(inventory) && complete;
    }
    if (complete) {
      krvt::appLog("Removed updater inventory for lsi products");
    } else {
      krvt::appLog("ERROR: The updater inventory for lsi products is not completely removed: what stayed is named above");
    }
    return;
  }
  // Nothing but the boxed family's installer used the inventories: everything the installers
  // share goes, with the application manager, the desktop application and the credentials.
  const bool installerFiles = removeInstallerRelatedFiles(ledger, "LSInstaller", "LS5_LS6_INCLUDING_YAV");
  const bool manager = cleanupSVM(ledger);
  const bool desktop = removeDesktopApplication(ledger) == DesktopRemoval::Done;
  const bool credentials = cleanupRUZ(ledger);
  if (installerFiles && manager && desktop && credentials) {
    krvt::appLog("Removed updater inventory completely");
  } else {
    krvt::appLog("ERROR: The updater inventory is not completely removed: what stayed is named above");
  }
}

bool KRVTInstaller::performCleanupForPDBbasedProducts(krvt::RunLedger& ledger) {
  // Only a database that reads tells whether a payload is left (an unusable one is logged once
  // for the run; the installer files it stands for stay).
  VorniSessionGuard pdb(krvt::payloadSessionClose(ledger),
                        krvt::noteFailedClose(ledger, krvt::FactSource::PayloadDatabase));
  if (!krvt::openUsableSession(ledger, krvt::FactSource::PayloadDatabase, pdb, pdbOpenSessionNoCreate)) return true;
  char** payloads = nullptr;
  const int status = pdbGetPayloads(pdb.session, kPayloadAnyInstallState, &payloads);
  // Only "no payload" is an answer; a read that failed tells nothing.
  if (!ledger.checkStoreRead(krvt::FactSource::PayloadDatabase, status) || pdb.close() != kVorniOK ||
      status != kVorniNotFound) {
    return true;
  }
  // What stays of the installer's files is named by their own lines; the inventories follow
  // the same questions.
  static_cast<void>(removeInstallerRelatedFiles(ledger, "LSInstaller", "LS5_LS6_EXCLUDING_YAV"));
  removeAllUpdaterInventories(ledger);
  return true;
}

void KRVTInstaller::removeInvisibleZTProducts(krvt::RunLedger& ledger) {
  // A database that is there and cannot be used is not opened (its error is logged once).
  const krvt::DatabaseState state = ledger.databaseState(krvt::FactSource::NewestDatabase);
  if (state != krvt::DatabaseState::Usable) return;
  const krvt::NewestProducts newest = krvt::readNewestProducts();
  if (newest.openStatus != AshcombeStatus_Success) {
    ledger.failedOpen(krvt::FactSource::NewestDatabase, newest.openStatus);
    return;
  }
  if (!ledger.checkNewestRead(newest.listStatus) || newest.products.empty()) return;
  // The removal list is the bundle's and the same for every product: it is read once.
  const krvt::XmlRootNode root = sharedProductRemovalList();
  if (!root) return;
  for (const krvt::NewestProduct& product : newest.products) cleanupZT(ledger, product.code, root);
}
