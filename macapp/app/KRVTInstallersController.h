// KRVTInstallersController: the edition groups of the main window and the dispatch of listed
// entries to their clean-ups, for "Cleanup selected", "Clean All" and the silent "removeAll"
// run (where the controller has no window).
//
// The clean-ups go through a DispatchEngine, whose default forwards to KRVTInstaller, so that
// the order of the calls can be checked without touching a machine.
//
// Thread safety: main thread only, like the engines it calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macapp/engine/EditionGroups.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/engine/KRVTInstallersManager.h"
#include "macapp/engine/KRVTSetupUpdateAccessor.h"
#include "macapp/windows/OffsetTextFieldCell.h"
#include "platform/mac/ui/Views.h"

// The operations the dispatch calls; the default is the real engine. Every clean-up takes the
// run's ledger. The controller reports no clean-up's outcome itself (each logs its own, and the
// list is refreshed afterwards), so the clean-ups' results are not handed back.
class DispatchEngine {
 public:
  virtual ~DispatchEngine() = default;
  [[nodiscard]] virtual std::vector<std::shared_ptr<KRVTInstaller>> residentInstallers(krvt::RunLedger& ledger,
                                                                                       std::string_view prefix);
  virtual void cleanSVM(krvt::RunLedger& ledger, const KRVTInstaller& entry) {
    static_cast<void>(entry.cleanSVM(ledger));
  }
  virtual void cleanKVQ(krvt::RunLedger& ledger, const KRVTInstaller& entry) {
    static_cast<void>(entry.cleanKVQ(ledger));
  }
  virtual void cleanRUZ(krvt::RunLedger& ledger, const KRVTInstaller& entry) {
    static_cast<void>(entry.cleanRUZ(ledger));
  }
  virtual void fixHostFile(const KRVTInstaller& entry) { static_cast<void>(entry.fixHostFile()); }
  virtual void cleanFromVorn(krvt::RunLedger& ledger, const KRVTInstaller& entry) {
    static_cast<void>(entry.cleanFromVorn(ledger));
  }
  virtual void cleanFromPdb(krvt::RunLedger& ledger, const KRVTInstaller& entry) {
    static_cast<void>(entry.cleanFromPdb(ledger));
  }
  virtual void cleanFromZTdb(krvt::RunLedger& ledger, const KRVTInstaller& entry) {
    static_cast<void>(entry.cleanFromZTdb(ledger));
  }
  // Whether the bundle's product removal list can serve a clean-up (logged when not).
  [[nodiscard]] virtual bool productRemovalListUsable() {
    return static_cast<bool>(KRVTInstaller::productRemovalListForRun());
  }
  [[nodiscard]] virtual bool createBackupOfZTDBPDBandMediaDB() { return KRVTInstaller::createBackupOfZTDBPDBandMediaDB(); }
  virtual void removeInstallerRelatedFiles(krvt::RunLedger& ledger, std::string_view name, std::string_view version) {
    static_cast<void>(KRVTInstaller::removeInstallerRelatedFiles(ledger, name, version));
  }
  virtual void performCleanupForPDBbasedProducts(krvt::RunLedger& ledger) {
    static_cast<void>(KRVTInstaller::performCleanupForPDBbasedProducts(ledger));
  }
  virtual void removeAllUpdaterInventories(krvt::RunLedger& ledger) { KRVTInstaller::removeAllUpdaterInventories(ledger); }
  // Starts the entry's own uninstaller (a refusal is logged by it).
  virtual void launch(const KRVTInstaller& entry) { static_cast<void>(entry.launch()); }

 private:
  KRVTInstallersManager _installersManager;
};

// What a listed entry is, for the dispatch.
enum class EntryKind {
  ApplicationManager,
  DesktopApplication,
  CredentialStore,
  HostFileFix,
  UninstallProduct,  // a product of pdb.db or ztnuv.db, listed by its file in an "Uninstall" folder
  Collection,        // an oldest-generation collection
};

// The notification the application posts when it is about to become active.
inline constexpr const char* kApplicationWillBecomeActiveNotification = "ApplicationWillBecomeActive";

class KRVTInstallersController {
 public:
  // `engine` must outlive the controller; nullptr stands for the real engine.
  explicit KRVTInstallersController(DispatchEngine* engine = nullptr);
  KRVTInstallersController(const KRVTInstallersController&) = delete;
  KRVTInstallersController& operator=(const KRVTInstallersController&) = delete;
  ~KRVTInstallersController();

  // The prefix of the group titled `title` (see editionGroupTitled); none for any other title.
  [[nodiscard]] static std::optional<std::string> prefixForTitle(std::string_view title);

  // The kind of an entry: by where discovery found it, and for an entry made elsewhere by
  // its name, then by the name of the folder that holds its path (without regard to case).
  [[nodiscard]] static EntryKind entryKind(const KRVTInstaller& entry);
  // True when the folder that holds the entry's path is named "Uninstall" (any case).
  [[nodiscard]] static bool isInUninstallFolder(const KRVTInstaller& entry);

  // Whether "Clean All" is enabled for the group of `prefix` (see editionGroupWithPrefix):
  // one of the group's probe paths exists.
  [[nodiscard]] static bool cleanAllEnabled(std::string_view prefix);

  // Cleans one entry that the user confirmed (or that needed no confirmation) with the
  // clean-ups its kind and the group of `prefix` (see editionGroupWithPrefix) call for, and logs
  // "ACTION: Running cleanup for %@"; one run with a ledger of its own. A product that
  // discovery found in one generation's database goes to that generation's engine alone (the
  // other would give it a second verdict); one made elsewhere goes to both. Without a usable
  // product removal list nothing but the host-file fix runs: the engines would delete an
  // installation's records and keep its files. When the database backup fails, the entry's
  // products are not removed from the databases that were to be saved.
  void cleanSelectedEntry(const std::shared_ptr<KRVTInstaller>& entry, std::string_view prefix);

  // Lists the group titled `title` and cleans every entry with no question asked; the
  // window's "Clean All" and the silent "removeAll" run, whose ledger `ledger` is (the silent
  // group "LS3_LS4" runs two titles with one). Products go to their engines as for
  // cleanSelectedEntry. Returns false, having removed nothing, when the product removal list is
  // unusable or the group's database backup fails; true once the clean-up got under way.
  [[nodiscard]] bool initializeListAndPerformCleanup(std::string_view title, krvt::RunLedger& ledger);

  // The list of the last listing.
  const std::vector<std::shared_ptr<KRVTInstaller>>& installersList() const { return _installersList; }

  // ---- The main window ----
  //
  // Without a window (the silent run) every outlet is null and none of this is called.

  // Makes the main window with its controls and menu items, wires their actions to this
  // controller, registers the window with the application and prepares it (awakeFromNib).
  // The window is not shown. The controller must outlive the window's use.
  void loadMainWindow();
  void awakeFromNib();

  void refreshInstallersList();
  void refreshSetupVersion();
  void selectionChanged();
  void cleanAllButtonStateRefresh(std::string_view prefix);
  void runInstaller();
  void cleanAllClicked();
  void suiteSelectPopUpAction();
  void handleAppActivate();
  // Logs the end banner and asks the application to terminate.
  void windowWillClose();
  bool endSessionLogged() const { return _endSessionLogged; }
  // Open the installer logs of the console user (not root's) and of the machine.
  void openUserZELPLogsFolder();
  void openSystemZELPLogsFolder();
  void showInstallerDetails();
  // The item carries the pop-up title of its group (its represented object).
  void launchKorvoSetupUpdate(const macplat::MenuItem& item);
  [[nodiscard]] bool validateMenuItem(const macplat::MenuItem& item) const;

  // The version of the selected group's shared Setup (of the last group when none is
  // selected); none when it cannot be read.
  [[nodiscard]] std::optional<std::string> _rVersion() const;
  // The pop-up title that the text is exactly; none for any other text.
  [[nodiscard]] static std::optional<std::string> getSuiteNameGivenMenuTitle(std::string_view title);
  [[nodiscard]] std::optional<std::string> getCurrentSuiteNameFromPopUp() const;

  // Where the details sheet (a controller of its own) is told about the selected entry and
  // asked to show; unset: nothing happens.
  std::function<void(const std::shared_ptr<KRVTInstaller>&)> setDisplayedInstaller;
  std::function<void(const std::shared_ptr<KRVTInstaller>&, macplat::Window&)> showDetailsForInstaller;

  // Outlets.
  std::shared_ptr<macplat::Window> mainWindow;
  std::shared_ptr<macplat::TableView> installersTable;
  std::shared_ptr<macplat::PopUpButton> suitePopUpButton;
  std::shared_ptr<macplat::Button> runInstallerButton;
  std::shared_ptr<macplat::Button> quitButton;
  std::shared_ptr<macplat::Button> cleanAllButton;
  // The title column's cell, which draws the titles level with the icons beside them.
  std::shared_ptr<OffsetTextFieldCell> titleColumnOffsetTextField;
  std::shared_ptr<macplat::TextField> setupVersionTextField;
  std::shared_ptr<macplat::TextField> mainWindowMessage;
  std::shared_ptr<macplat::ProgressIndicator> progressRound;
  macplat::Menu* updateMenuItemsParent = nullptr;
  macplat::MenuItem* quitMenuItem = nullptr;

  // -1, 0 or 1 as `a` is older, the same or newer than `b`, compared by the integers of their
  // dot-separated components (a component that does not begin with a digit counts as 0).
  [[nodiscard]] static int _compareVersionString(std::string_view a, std::string_view b);

 private:
  // A product of an "Uninstall" folder to the engine of its generation (both for an entry made
  // elsewhere).
  void cleanUninstallProduct(krvt::RunLedger& ledger, const KRVTInstaller& entry);

  std::unique_ptr<DispatchEngine> _ownedEngine;
  DispatchEngine* _engine;
  std::vector<std::shared_ptr<KRVTInstaller>> _installersList;
  KRVTSetupUpdateAccessor _setupUpdateAccessor;
  std::optional<std::uint64_t> _activationObserver;  // a NotificationCenter token
  bool _endSessionLogged = false;
};
