/*
 * Classifies listed installer entries and routes each one to clean-ups on a DispatchEngine, which
 * the controller either borrows or creates and owns. entryKind is the single classifier: it trusts
 * the kind that discovery recorded, then falls back to exact names, then to an "Uninstall" parent
 * folder. cleanSelectedEntry and initializeListAndPerformCleanup both switch on that
 * classification, and both stop when the product removal list is unusable or a required database
 * backup fails. cleanAllEnabled and _compareVersionString are standalone static helpers that keep
 * no state.
 */
#include "macapp/app/KRVTInstallersController.h"

#include "macapp/app/CommandLineArguments.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/FolderTokens.h"
#include "platform/image/MachineFs.h"

namespace {

// Compares case-insensitively and returns false for an empty title list.
bool isOneOf(std::string_view title, std::initializer_list<std::string_view> titles) {
  for (std::string_view candidate : titles) {
    if (equalIgnoringCase(title, candidate)) return true;
  }
  return false;
}

// Returns the name of the folder that holds the last path component. For example,
// "/a/Uninstall/x.pkg/" loses its trailing slash, the cut at index 12 leaves "/a/Uninstall", and
// the result is "Uninstall". A path with no slash, or with its only slash at index 0 such as "/x",
// yields an empty string.
std::string parentFolderName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  path = path.substr(0, slash);
  const std::size_t before = path.rfind('/');
  return std::string(before == std::string_view::npos ? path : path.substr(before + 1));
}

}  // namespace

std::vector<std::shared_ptr<KRVTInstaller>> DispatchEngine::residentInstallers(krvt::RunLedger& ledger,
                                                                             std::string_view prefix) {
  return _installersManager.residentInstallers(ledger, prefix);
}

// A null engine makes the controller create one; _ownedEngine keeps it alive while _engine is the
// pointer every call uses.
KRVTInstallersController::KRVTInstallersController(DispatchEngine* engine) {
  if (engine == nullptr) {
    _ownedEngine = std::make_unique<DispatchEngine>();
    engine = _ownedEngine.get();
  }
  _engine = engine;
}

std::optional<std::string> KRVTInstallersController::prefixForTitle(std::string_view title) {
  if (const EditionGroup* group = editionGroupTitled(title)) return group->prefix;
  return std::nullopt;
}

bool KRVTInstallersController::isInUninstallFolder(const KRVTInstaller& entry) {
  return equalIgnoringCase(parentFolderName(entry.path()), "Uninstall");
}

EntryKind KRVTInstallersController::entryKind(const KRVTInstaller& entry) {
  // Discovery knows where it found an entry; a name can come from files a user may write, so
  // it decides only for entries made elsewhere.
  switch (entry.kind()) {
    case KRVTInstaller::Kind::ApplicationManager: return EntryKind::ApplicationManager;
    case KRVTInstaller::Kind::DesktopApplication: return EntryKind::DesktopApplication;
    case KRVTInstaller::Kind::CredentialStore: return EntryKind::CredentialStore;
    case KRVTInstaller::Kind::HostFileFix: return EntryKind::HostFileFix;
    case KRVTInstaller::Kind::MiddleGenerationProduct:
    case KRVTInstaller::Kind::NewestGenerationProduct: return EntryKind::UninstallProduct;
    case KRVTInstaller::Kind::Collection: return EntryKind::Collection;
    case KRVTInstaller::Kind::Unclassified: break;
  }
  // The name tests are reached only for Unclassified entries.
  const std::string& name = entry.name();
  if (equalIgnoringCase(name, "Korvo Application Manager for Mac OSX 10.6")) return EntryKind::ApplicationManager;
  if (equalIgnoringCase(name, "Korvo Skyvault Desktop")) return EntryKind::DesktopApplication;
  if (equalIgnoringCase(name, "Korvo Id Credentials")) return EntryKind::CredentialStore;
  if (equalIgnoringCase(name, "Fix Host File")) return EntryKind::HostFileFix;
  // Names are tested before the folder, so "Fix Host File" inside an "Uninstall" folder is still a
  // HostFileFix.
  if (isInUninstallFolder(entry)) return EntryKind::UninstallProduct;
  return EntryKind::Collection;
}

// A group with None probes nothing and returns false.
bool KRVTInstallersController::cleanAllEnabled(std::string_view prefix) {
  const CleanAllProbes kind = editionGroupWithPrefix(prefix).cleanAllProbes;
  if (kind == CleanAllProbes::None) return false;
  std::vector<std::string> probes;
  // The credential store probes one file below the resolved [UserLibrary] token; an unresolved
  // token leaves no probes, and the result is false.
  if (kind == CleanAllProbes::KorvoIdCredentials) {
    const std::string userLibrary = resolveExistingFolderToken("[UserLibrary]");
    if (!userLibrary.empty()) probes.push_back(userLibrary + "/Application Support/Korvo/VESK/ruz.db");
  } else {
    const std::string common = resolveExistingFolderToken(kKorvoCommonToken);
    // Both generation lists are built under the common folder, so without it there is nothing to
    // probe.
    if (common.empty()) return false;
    const std::vector<const char*> leaves =
        kind == CleanAllProbes::OldestGeneration
            ? std::vector<const char*>{"Installers/R1", "Installers/R2", "vorn/vorn.db", "backup/vorn.db"}
            : std::vector<const char*>{"VESK", "YAVUpdaterInventory/1.0", "vorn/pdb.db", "vorn/Media_db.db",
                                       "vorn/pdb.db_preserved", "vorn/Media_db.db_preserved"};
    for (const char* leaf : leaves) probes.push_back(common + "/" + leaf);
  }
  // The first probe that exists enables the button; the rest are not checked.
  for (const std::string& probe : probes) {
    if (machine::lexists(probe)) return true;
  }
  return false;
}

// Middle-generation products reach only pdb, newest-generation only ZTdb, and any other kind
// reaches both.
void KRVTInstallersController::cleanUninstallProduct(krvt::RunLedger& ledger, const KRVTInstaller& entry) {
  if (entry.kind() != KRVTInstaller::Kind::NewestGenerationProduct) _engine->cleanFromPdb(ledger, entry);
  if (entry.kind() != KRVTInstaller::Kind::MiddleGenerationProduct) _engine->cleanFromZTdb(ledger, entry);
}

void KRVTInstallersController::cleanSelectedEntry(const std::shared_ptr<KRVTInstaller>& entry,
                                                  std::string_view prefix) {
  if (!entry) return;
  krvt::RunLedger ledger;
  krvt::appLog("ACTION: Running cleanup for %@", {entry->name()});
  // The hosts file is all the host-file fix touches; every other clean-up needs the list.
  if (entryKind(*entry) != EntryKind::HostFileFix && !_engine->productRemovalListUsable()) return;
  switch (entryKind(*entry)) {
    case EntryKind::ApplicationManager: _engine->cleanSVM(ledger, *entry); return;
    case EntryKind::DesktopApplication: _engine->cleanKVQ(ledger, *entry); return;
    case EntryKind::CredentialStore: _engine->cleanRUZ(ledger, *entry); return;
    case EntryKind::HostFileFix: _engine->fixHostFile(*entry); return;
    case EntryKind::UninstallProduct:
    case EntryKind::Collection: break;
  }
  const EditionGroup& group = editionGroupWithPrefix(prefix);
  // The group chooses separate clean-ups for entries inside and outside an "Uninstall" folder.
  const EntryCleanups cleanups =
      isInUninstallFolder(*entry) ? group.inUninstallFolder : group.outsideUninstallFolder;
  // Products skips vorn; Collection runs vorn only and returns; every other value runs vorn and
  // then the product databases.
  if (cleanups != EntryCleanups::Products) _engine->cleanFromVorn(ledger, *entry);
  if (cleanups == EntryCleanups::Collection) return;
  // The backup is taken after the vorn clean-up but before any pdb or ZTdb edit, so a failure
  // leaves those databases untouched.
  if (!_engine->createBackupOfZTDBPDBandMediaDB()) {
    krvt::appLog("ERROR: %@ is not removed from the databases that could not be backed up", {entry->name()});
    return;
  }
  cleanUninstallProduct(ledger, *entry);
}

bool KRVTInstallersController::initializeListAndPerformCleanup(std::string_view title, krvt::RunLedger& ledger) {
  krvt::appLog("Product=%@", {title});
  const bool isAll = equalIgnoringCase(title, "All");
  // The list is checked before any backup is attempted, so an unusable list fails without writing
  // one.
  if (!_engine->productRemovalListUsable()) return false;
  if (isOneOf(title, {"All", "LS5-LS5.5", "LS5-LS5.5-LS6", "LS6", "Korvo Id Credentials"}) &&
      !_engine->createBackupOfZTDBPDBandMediaDB()) {
    // The group's clean-ups reach into every database that was to be saved (the pseudo
    // products even delete the payload databases): none of them runs without its backup.
    krvt::appLog("ERROR: Nothing is removed: the installer databases could not be backed up");
    return false;
  }
  // An unknown title lists with an empty prefix.
  const std::string prefix = prefixForTitle(title).value_or("");
  krvt::appLog("Product 2=%@", {prefix});
  // Stored so that installersList() returns what this run listed.
  _installersList = _engine->residentInstallers(ledger, prefix);
  // A copy: the list is the controller's, and a clean-up may not change what is being walked.
  const std::vector<std::shared_ptr<KRVTInstaller>> entries = _installersList;
  for (const std::shared_ptr<KRVTInstaller>& entry : entries) {
    krvt::appLog("ACTION: Running cleanup for %@", {entry->name()});
    switch (entryKind(*entry)) {
      case EntryKind::ApplicationManager: _engine->cleanSVM(ledger, *entry); break;
      case EntryKind::DesktopApplication: _engine->cleanKVQ(ledger, *entry); break;
      case EntryKind::CredentialStore: _engine->cleanRUZ(ledger, *entry); break;
      case EntryKind::UninstallProduct: cleanUninstallProduct(ledger, *entry); break;
      case EntryKind::HostFileFix:
        // The hosts file is fixed only when a person asks for it; this entry is no collection,
        // so handing it to the collection clean-up would only open vorn.db for nothing (and
        // remove a collection that happened to share its folder's name).
        break;
      case EntryKind::Collection: _engine->cleanFromVorn(ledger, *entry); break;
    }
  }
  // These steps run after every per-entry clean-up; "All" matches both lines and then gets the two
  // steps below as well.
  if (isOneOf(title, {"All", "LS3", "LS4"})) _engine->removeInstallerRelatedFiles(ledger, "LSInstaller", "LS3_LS4");
  if (isOneOf(title, {"All", "LS5-LS5.5-LS6", "LS5-LS5.5", "LS6"})) _engine->performCleanupForPDBbasedProducts(ledger);
  if (isAll) {
    _engine->removeInstallerRelatedFiles(ledger, "LSInstaller", "LS5_LS6_EXCLUDING_YAV");
    _engine->removeAllUpdaterInventories(ledger);
  }
  return true;
}

// Walks both strings one component at a time, and a string that has run out yields 0. So "1.2"
// equals "1.2.0", and "1.10" against "1.9" compares 10 with 9 and returns 1.
int KRVTInstallersController::_compareVersionString(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  // The integer at the scan position (0 when there is none), then past the next ".".
  const auto component = [](std::string_view text, std::size_t& position) {
    long long value = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
      // Once the value reaches 1000000000, further digits are skipped but still consumed, which
      // keeps a long digit run from overflowing.
      if (value < 1000000000LL) value = value * 10 + (text[position] - '0');
      ++position;
    }
    while (position < text.size() && text[position] != '.') ++position;
    if (position < text.size()) ++position;
    return value;
  };
  // The loop ends only when both strings are exhausted, so a difference in a trailing component is
  // still found.
  while (i < a.size() || j < b.size()) {
    const long long left = component(a, i);
    const long long right = component(b, j);
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}
