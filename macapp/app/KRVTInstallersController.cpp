#include "macapp/app/KRVTInstallersController.h"

#include "macapp/app/CommandLineArguments.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/FolderTokens.h"
#include "platform/image/MachineFs.h"

namespace {

constexpr const char* kManagerSetup = "/Applications/Utilities/Korvo Application Manager/D6/Setup.app";
constexpr const char* kJovSetup = "/Library/Application Support/Korvo/VESK/Tollin/JOV/Setup.app";

bool isOneOf(std::string_view title, std::initializer_list<std::string_view> titles) {
  for (std::string_view candidate : titles) {
    if (equalIgnoringCase(title, candidate)) return true;
  }
  return false;
}

std::string parentFolderName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  path = path.substr(0, slash);
  const std::size_t before = path.rfind('/');
  return std::string(before == std::string_view::npos ? path : path.substr(before + 1));
}

}  // namespace

std::vector<std::shared_ptr<KRVTInstaller>> DispatchEngine::residentInstallers(std::string_view prefix) {
  return _installersManager.residentInstallers(prefix);
}

KRVTInstallersController::KRVTInstallersController(DispatchEngine* engine) {
  if (engine == nullptr) {
    _ownedEngine = std::make_unique<DispatchEngine>();
    engine = _ownedEngine.get();
  }
  _engine = engine;
}

const std::vector<EditionGroup>& KRVTInstallersController::editionGroups() {
  static const std::vector<EditionGroup> groups = {
      {"1.", "All", kManagerSetup, "Clean All"},
      {"2.", "SV Apps, Skyvault & LS6 Products", kManagerSetup, "Clean All SV Apps, Skyvault & LS6"},
      {"3.", "SV Apps", kManagerSetup, "Clean All SV Apps"},
      {"4.", "SV 2014 Apps Only", kManagerSetup, "Clean All SV 2014 Apps"},
      {"5.", "Skyvault Only", kManagerSetup, "Clean All Skyvault"},
      {"6.", "LS6 Only", kManagerSetup, "Clean All LS6"},
      {"7.", "LS5-LS5.5-LS6", kJovSetup, "Clean All LS5-LS5.5-LS6"},
      {"8.", "LS5-LS5.5", kJovSetup, "Clean All LS5-LS5.5"},
      {"9.", "LS4", "/Library/Application Support/Korvo/Installers/R2/Setup.app", "Clean All LS3/LS4"},
      {"10.", "LS3", "/Library/Application Support/Korvo/Installers/R1/Setup.app", "Clean All LS3/LS4"},
      {"11.", "Korvo Id Credentials", kManagerSetup, "Clean Korvo Id Credentials"},
      {"12.", "Fix Host File", kManagerSetup, "Clean All"},
  };
  return groups;
}

std::optional<std::string> KRVTInstallersController::prefixForTitle(std::string_view title) {
  for (const EditionGroup& group : editionGroups()) {
    if (title == group.title) return group.prefix;
  }
  if (title == "Skyvault 2017, 2015, 2014, Skyvault & LS6 Products") return "2.";
  if (title == "LS6") return "6.";
  return std::nullopt;
}

int KRVTInstallersController::prefixValue(std::string_view prefix) {
  int value = 0;
  for (char c : prefix) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > 1000) break;
  }
  return value;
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
  const std::string& name = entry.name();
  if (equalIgnoringCase(name, "Korvo Application Manager for Mac OSX 10.6")) return EntryKind::ApplicationManager;
  if (equalIgnoringCase(name, "Korvo Skyvault Desktop")) return EntryKind::DesktopApplication;
  if (equalIgnoringCase(name, "Korvo Id Credentials")) return EntryKind::CredentialStore;
  if (equalIgnoringCase(name, "Fix Host File")) return EntryKind::HostFileFix;
  if (isInUninstallFolder(entry)) return EntryKind::UninstallProduct;
  return EntryKind::Collection;
}

bool KRVTInstallersController::cleanAllEnabled(std::string_view prefix) {
  const int value = prefixValue(prefix);
  if (value == 12) return false;
  std::vector<std::string> probes;
  if (value == 11) {
    const std::string userLibrary = resolveExistingFolderToken("[UserLibrary]");
    if (!userLibrary.empty()) probes.push_back(userLibrary + "/Application Support/Korvo/VESK/ruz.db");
  } else {
    const std::string common = resolveExistingFolderToken(kKorvoCommonToken);
    if (common.empty()) return false;
    const std::vector<const char*> leaves =
        value >= 7 && value <= 10
            ? std::vector<const char*>{"Installers/R1", "Installers/R2", "vorn/vorn.db", "backup/vorn.db"}
            : std::vector<const char*>{"VESK", "YAVUpdaterInventory/1.0", "vorn/pdb.db", "vorn/Media_db.db",
                                       "vorn/pdb.db_preserved", "vorn/Media_db.db_preserved"};
    for (const char* leaf : leaves) probes.push_back(common + "/" + leaf);
  }
  for (const std::string& probe : probes) {
    if (machine::lexists(probe)) return true;
  }
  return false;
}

void KRVTInstallersController::cleanSelectedEntry(const std::shared_ptr<KRVTInstaller>& entry,
                                                  std::string_view prefix) {
  if (!entry) return;
  krvt::appLog("ACTION: Running cleanup for %@", {entry->name()});
  const int v = prefixValue(prefix);
  const bool u = isInUninstallFolder(*entry);
  // The hosts file is all the host-file fix touches; every other clean-up needs the list.
  if (entryKind(*entry) != EntryKind::HostFileFix && !_engine->productRemovalListUsable()) return;
  switch (entryKind(*entry)) {
    case EntryKind::ApplicationManager: _engine->cleanSVM(*entry); return;
    case EntryKind::DesktopApplication: _engine->cleanKVQ(*entry); return;
    case EntryKind::CredentialStore: _engine->cleanRUZ(*entry); return;
    case EntryKind::HostFileFix: _engine->fixHostFile(*entry); return;
    case EntryKind::UninstallProduct:
    case EntryKind::Collection: break;
  }
  const auto backupAndProducts = [&] {
    if (!_engine->createBackupOfZTDBPDBandMediaDB()) {
      krvt::appLog("ERROR: %@ is not removed from the databases that could not be backed up", {entry->name()});
      return;
    }
    _engine->cleanFromPdb(*entry);
    _engine->cleanFromZTdb(*entry);
  };
  if (v == 8 && !u) {
    _engine->cleanFromVorn(*entry);
  } else if (v <= 8 || v >= 11) {
    if (!u && v < 8) _engine->cleanFromVorn(*entry);
    if (!u && v >= 11) {
      _engine->cleanFromVorn(*entry);
      return;
    }
    backupAndProducts();
  } else {  // 9 and 10, the oldest generation's editions
    _engine->cleanFromVorn(*entry);
    if (u) backupAndProducts();
  }
}

bool KRVTInstallersController::initializeListAndPerformCleanup(std::string_view title) {
  krvt::appLog("Product=%@", {title});
  const bool isAll = equalIgnoringCase(title, "All");
  if (!_engine->productRemovalListUsable()) return false;
  if (isOneOf(title, {"All", "LS5-LS5.5", "LS5-LS5.5-LS6", "LS6", "Korvo Id Credentials"}) &&
      !_engine->createBackupOfZTDBPDBandMediaDB()) {
    // The group's clean-ups reach into every database that was to be saved (the pseudo
    // products even delete the payload databases): none of them runs without its backup.
    krvt::appLog("ERROR: Nothing is removed: the installer databases could not be backed up");
    return false;
  }
  const std::string prefix = prefixForTitle(title).value_or("");
  krvt::appLog("Product 2=%@", {prefix});
  _installersList = _engine->residentInstallers(prefix);
  // A copy: the list is the controller's, and a clean-up may not change what is being walked.
  const std::vector<std::shared_ptr<KRVTInstaller>> entries = _installersList;
  for (const std::shared_ptr<KRVTInstaller>& entry : entries) {
    krvt::appLog("ACTION: Running cleanup for %@", {entry->name()});
    switch (entryKind(*entry)) {
      case EntryKind::ApplicationManager: _engine->cleanSVM(*entry); break;
      case EntryKind::DesktopApplication: _engine->cleanKVQ(*entry); break;
      case EntryKind::CredentialStore: _engine->cleanRUZ(*entry); break;
      case EntryKind::UninstallProduct:
        _engine->cleanFromPdb(*entry);
        _engine->cleanFromZTdb(*entry);
        break;
      case EntryKind::HostFileFix:
        // The hosts file is fixed only when a person asks for it; this entry is no collection,
        // so handing it to the collection clean-up would only open vorn.db for nothing (and
        // remove a collection that happened to share its folder's name).
        break;
      case EntryKind::Collection: _engine->cleanFromVorn(*entry); break;
    }
  }
  if (isOneOf(title, {"All", "LS3", "LS4"})) _engine->removeInstallerRelatedFiles("LSInstaller", "LS3_LS4");
  if (isOneOf(title, {"All", "LS5-LS5.5-LS6", "LS5-LS5.5", "LS6"})) _engine->performCleanupForPDBbasedProducts();
  if (isAll) {
    _engine->removeInstallerRelatedFiles("LSInstaller", "LS5_LS6_EXCLUDING_YAV");
    _engine->removeAllUpdaterInventories();
  }
  return true;
}

int KRVTInstallersController::_compareVersionString(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  // The integer at the scan position (0 when there is none), then past the next ".".
  const auto component = [](std::string_view text, std::size_t& position) {
    long long value = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
      if (value < 1000000000LL) value = value * 10 + (text[position] - '0');
      ++position;
    }
    while (position < text.size() && text[position] != '.') ++position;
    if (position < text.size()) ++position;
    return value;
  };
  while (i < a.size() || j < b.size()) {
    const long long left = component(a, i);
    const long long right = component(b, j);
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}
