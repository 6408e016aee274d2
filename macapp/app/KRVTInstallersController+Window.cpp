// The main window of KRVTInstallersController on the window model: the edition-group pop-up,
// the installations table (icon and title columns), "Cleanup selected", "Clean All", "Quit" and
// the menu items.

#include "macapp/app/CommandLineArguments.h"
#include "macapp/app/ConsoleUserHome.h"
#include "macapp/app/KRVTInstallersController.h"
#include "macapp/support/AppLog.h"
#include "platform/image/MachineFs.h"
#include "platform/mac/Alert.h"
#include "platform/mac/Bundle.h"
#include "platform/mac/Workspace.h"
#include "platform/mac/ui/Application.h"

namespace {

// Represented objects that validateMenuItem uses to tell the logs and details items apart. Update
// items carry a group title instead.
constexpr const char* kUserLogsItem = "#userLogs";
constexpr const char* kSystemLogsItem = "#systemLogs";
constexpr const char* kDetailsItem = "#details";
// Appended to the console user's home to form the user logs folder.
constexpr const char* kInstallerLogsBelowHome = "/Library/Logs/Korvo/Installers";

// The text for a key of the main bundle's default strings table; the key itself when the
// table has none.
std::string localized(std::string_view key) {
  const std::optional<macplat::Bundle> bundle = macplat::Bundle::main();
  return bundle ? bundle->localizedString(key) : std::string(key);
}

// The installer logs of the user at the console: the cleaner runs as root, whose own home is
// not where the user's installers wrote.
// None when the run goes on without the console user's folders (a home that is missing or not
// that user's): the menu then offers nothing in them.
std::string userInstallerLogsFolder() {
  if (consoleUserFoldersUnusable()) return {};
  return consoleUserHome() + kInstallerLogsBelowHome;
}

// The same relative path under the machine's /Library instead of under a home.
std::string systemInstallerLogsFolder() { return std::string("/Library") + "/Logs/Korvo/Installers"; }

// Opens a logs folder that exists in the workspace; one that cannot be opened is logged.
void openLogsFolder(const std::string& folder) {
  // A folder that does not exist is skipped without a log line.
  if (!machine::exists(folder)) return;
  if (!macplat::launchApplication(folder)) krvt::appLog("Cannot open the folder %@", {folder});
}

}  // namespace

// Removes the activation observer, whose callback captures this controller, so it is not called
// after the controller is gone.
KRVTInstallersController::~KRVTInstallersController() {
  if (_activationObserver) macplat::NotificationCenter::shared().removeObserver(*_activationObserver);
}

// Builds every view and wires the table, buttons and menu to controller methods, then calls
// awakeFromNib, which titles and fills the views made here.
void KRVTInstallersController::loadMainWindow() {
  mainWindow = std::make_shared<macplat::Window>();
  mainWindowMessage = std::make_shared<macplat::TextField>();
  suitePopUpButton = std::make_shared<macplat::PopUpButton>();
  installersTable = std::make_shared<macplat::TableView>();
  setupVersionTextField = std::make_shared<macplat::TextField>();
  runInstallerButton = std::make_shared<macplat::Button>();
  cleanAllButton = std::make_shared<macplat::Button>();
  quitButton = std::make_shared<macplat::Button>();
  progressRound = std::make_shared<macplat::ProgressIndicator>();
  titleColumnOffsetTextField = std::make_shared<OffsetTextFieldCell>();
  // The spinner stays hidden except while suiteSelectPopUpAction refreshes the list.
  progressRound->setHidden(true);
  for (const std::shared_ptr<macplat::View>& view : std::vector<std::shared_ptr<macplat::View>>{
           mainWindowMessage, suitePopUpButton, installersTable, setupVersionTextField, runInstallerButton,
           cleanAllButton, quitButton, progressRound}) {
    mainWindow->addView(view);
  }

  // The image column has an empty heading. The title column uses the offset cell, which
  // awakeFromNib sets to an offset of 14.
  installersTable->setColumns(
      {{"image", "", true, nullptr}, {"title", localized("Installation"), false, titleColumnOffsetTextField}});
  installersTable->setDataSource(
      {[this] { return _installersList.size(); },
       [this](std::size_t row, const std::string& column) -> std::string {
         if (row >= _installersList.size()) return {};
         if (column == "image") return _installersList[row]->image().value_or("");
         if (column == "title") return _installersList[row]->name();
         return {};
       }});
  installersTable->setSelectionDidChange([this](macplat::TableView&) { selectionChanged(); });
  suitePopUpButton->setAction([this](macplat::PopUpButton&) { suiteSelectPopUpAction(); });
  runInstallerButton->setAction([this](macplat::Button&) { runInstaller(); });
  cleanAllButton->setAction([this](macplat::Button&) { cleanAllClicked(); });
  // The Quit button ends the session in the same way as the Quit menu item.
  quitButton->setAction([this](macplat::Button&) { windowWillClose(); });

  macplat::Menu& menu = macplat::Application::shared().mainMenu();
  // One validator serves all three items and dispatches on each item's represented object.
  const auto validator = [this](const macplat::MenuItem& item) { return validateMenuItem(item); };
  macplat::MenuItem& userLogs = menu.addItem(localized("Open User Installer Logs Folder"));
  userLogs.setRepresentedObject(kUserLogsItem);
  userLogs.setAction([this](macplat::MenuItem&) { openUserZELPLogsFolder(); });
  userLogs.setValidator(validator);
  macplat::MenuItem& systemLogs = menu.addItem(localized("Open System Installer Logs Folder"));
  systemLogs.setRepresentedObject(kSystemLogsItem);
  systemLogs.setAction([this](macplat::MenuItem&) { openSystemZELPLogsFolder(); });
  systemLogs.setValidator(validator);
  macplat::MenuItem& details = menu.addItem(localized("Show Installer Details"));
  details.setRepresentedObject(kDetailsItem);
  details.setAction([this](macplat::MenuItem&) { showInstallerDetails(); });
  details.setValidator(validator);
  // Kept so awakeFromNib can retitle it. The menu is kept so the update items can be appended
  // there.
  quitMenuItem = &menu.addItem("Quit");
  quitMenuItem->setAction([this](macplat::MenuItem&) { windowWillClose(); });
  updateMenuItemsParent = &menu;

  macplat::Application::shared().addWindow(mainWindow);
  awakeFromNib();
}

void KRVTInstallersController::awakeFromNib() {
  // Each time the application becomes active, the list and the setup message are refreshed, so
  // changes made outside the window show up.
  _activationObserver = macplat::NotificationCenter::shared().addObserver(
      kApplicationWillBecomeActiveNotification, nullptr, [this](const macplat::Notification&) { handleAppActivate(); });
  if (titleColumnOffsetTextField) titleColumnOffsetTextField->setOffset(14.0f);
  if (runInstallerButton) runInstallerButton->setTitle(localized("Cleanup selected"));
  if (quitButton) quitButton->setTitle(localized("Quit"));
  if (cleanAllButton) cleanAllButton->setTitle(localized("Clean All"));
  if (suitePopUpButton) {
    suitePopUpButton->removeAllItems();
    for (const EditionGroup& group : editionGroups()) suitePopUpButton->addItem(group.title);
    suitePopUpButton->selectItemAtIndex(0);
  }
  // The found installations are logged as a 1-based numbered list, for example "1. <name>".
  refreshInstallersList();
  int position = 0;
  for (const std::shared_ptr<KRVTInstaller>& entry : _installersList) {
    krvt::appLog("%d. %@", {std::to_string(++position), entry->name()});
  }
  krvt::appLog("========================================");
  refreshSetupVersion();
  // A group gets a separator and an update item only when its setup update exists and reports a
  // version.
  if (updateMenuItemsParent) {
    for (const EditionGroup& group : editionGroups()) {
      if (!_setupUpdateAccessor.exists(group.title)) continue;
      const std::optional<std::string> version = _setupUpdateAccessor.version(group.title);
      if (!version) continue;
      updateMenuItemsParent->addSeparatorItem();
      macplat::MenuItem& item = updateMenuItemsParent->addItem(
          krvt::formatLogLine(localized("Update shared %@ Setup to version %@"), {group.title, *version}));
      // The group travels with the item: its title alone can name more than one group.
      item.setRepresentedObject(group.title);
      item.setAction([this](macplat::MenuItem& chosen) { launchKorvoSetupUpdate(chosen); });
      item.setValidator([this](const macplat::MenuItem& shown) { return validateMenuItem(shown); });
    }
  }
  if (quitMenuItem) quitMenuItem->setTitle(localized("Quit Korvo Skyvault Cleanup"));
  if (mainWindow) {
    mainWindow->center();
    mainWindow->setTitle(localized("Korvo Skyvault Cleanup"));
  }
  if (mainWindowMessage) mainWindowMessage->setStringValue(localized("The following installations were found on your system:"));
}

void KRVTInstallersController::refreshInstallersList() {
  // The selection is remembered by path, because the list is rebuilt and the entry's row may
  // change.
  std::optional<std::string> rememberedPath;
  if (installersTable) {
    if (const std::optional<std::size_t> row = installersTable->selectedRow(); row && *row < _installersList.size()) {
      rememberedPath = _installersList[*row]->path();
    }
  }
  const std::optional<std::string> title = getCurrentSuiteNameFromPopUp();
  // The prefix decides which installations are listed: the selected group's prefix, "" when that
  // group has none, or "1." when no group title is selected.
  const std::string prefix = title ? prefixForTitle(*title).value_or("") : "1.";
  // A listing is a run of its own: what it could not read is logged, and concludes nothing.
  krvt::RunLedger listing;
  // The ledger collects only this listing's read problems and is discarded once the listing ends.
  _installersList = _engine->residentInstallers(listing, prefix);
  if (installersTable) {
    installersTable->reloadData();
    std::optional<std::size_t> found;
    for (std::size_t i = 0; rememberedPath && i < _installersList.size(); ++i) {
      if (_installersList[i]->path() == *rememberedPath) {
        found = i;
        break;
      }
    }
    // A remembered path that is no longer listed, or no earlier selection, selects nothing.
    installersTable->selectRow(found);
  }
  // The Cleanup button and the displayed installer follow the new selection; the Clean All button
  // follows the prefix.
  selectionChanged();
  cleanAllButtonStateRefresh(prefix);
}

void KRVTInstallersController::refreshSetupVersion() {
  if (!setupVersionTextField) return;
  // The message appears only when nothing is listed; a single space blanks it otherwise.
  setupVersionTextField->setStringValue(_installersList.empty() ? localized("There is no session to delete.") : " ");
}

void KRVTInstallersController::selectionChanged() {
  const std::optional<std::size_t> row = installersTable ? installersTable->selectedRow() : std::nullopt;
  if (row && *row < _installersList.size()) {
    if (runInstallerButton) runInstallerButton->setEnabled(true);
    // The details side gets the selected entry, and nullptr clears it.
    if (setDisplayedInstaller) setDisplayedInstaller(_installersList[*row]);
  } else {
    if (runInstallerButton) runInstallerButton->setEnabled(false);
    if (setDisplayedInstaller) setDisplayedInstaller(nullptr);
  }
}

void KRVTInstallersController::cleanAllButtonStateRefresh(std::string_view prefix) {
  if (cleanAllButton) cleanAllButton->setEnabled(cleanAllEnabled(prefix));
}

void KRVTInstallersController::runInstaller() {
  const std::optional<std::size_t> row = installersTable ? installersTable->selectedRow() : std::nullopt;
  // No selection, or a row past the list's end, does nothing.
  if (!row || *row >= _installersList.size()) return;
  // Held across the alert: an activation while it is open may replace the list.
  const std::shared_ptr<KRVTInstaller> entry = _installersList[*row];
  krvt::appLog("SELECTED for cleanup %@", {entry->name()});
  // Host-file entries skip the existence check and get no "Try uninstall" button. Other entries
  // show the alert only if their path still exists; otherwise they are cleaned without asking.
  const bool hostFile = entryKind(*entry) == EntryKind::HostFileFix;
  if (hostFile || machine::exists(entry->path())) {
    macplat::Alert alert;
    alert.messageText = localized("Skyvault Cleanup Alert");
    alert.informativeText = krvt::formatLogLine(
        localized(hostFile ? "Skyvault Cleanup Message for HostFile" : "Skyvault Cleanup Message"), {entry->name()});
    alert.addButtonWithTitle(localized("Cancel"));
    alert.addButtonWithTitle(localized("Cleanup"));
    if (!hostFile) alert.addButtonWithTitle(localized("Try uninstall"));
    // Answers are numbered from the first button added: 0 Cancel, 1 Cleanup, 2 Try uninstall. For
    // example, the third button returns first + 2 and starts the uninstaller instead of cleaning.
    const int answer = alert.runModal() - macplat::kAlertFirstButtonReturn;
    if (answer == 2 && !hostFile) {
      krvt::appLog("ACTION: Running uninstall for %@", {entry->name()});
      _engine->launch(*entry);
      return;
    }
    if (answer != 1) {
      krvt::appLog("ACTION: User chose to Cancel.");
      return;
    }
  }
  const std::optional<std::string> title = getCurrentSuiteNameFromPopUp();
  // The group is read again after the alert, and the prefix is derived as in
  // refreshInstallersList. The list is rebuilt afterwards.
  cleanSelectedEntry(entry, title ? prefixForTitle(*title).value_or("") : "1.");
  refreshInstallersList();
}

void KRVTInstallersController::cleanAllClicked() {
  const std::optional<std::string> title = getCurrentSuiteNameFromPopUp();
  macplat::Alert alert;
  alert.messageText = localized("Skyvault Cleanup Alert");
  // Without a selected group the alert has no informative text, and the cleanup below is not run
  // even on Yes.
  if (title) {
    alert.informativeText =
        localized(equalIgnoringCase(*title, "All") ? "Skyvault CleanAll Message" : "Skyvault CleanAll Message for LSX");
  }
  alert.addButtonWithTitle(localized("No"));
  alert.addButtonWithTitle(localized("Yes"));
  // Only Yes, the second button, goes on, and only when a group is selected.
  if (alert.runModal() - macplat::kAlertFirstButtonReturn != 1 || !title) return;
  krvt::RunLedger ledger;
  // A clean-up that did not get under way logged why; the list shows what is left either way.
  static_cast<void>(initializeListAndPerformCleanup(*title, ledger));
  refreshInstallersList();
}

void KRVTInstallersController::suiteSelectPopUpAction() {
  const std::optional<std::string> title = getCurrentSuiteNameFromPopUp();
  if (!title) return;
  // The spinner is shown only for the span of this synchronous refresh.
  if (progressRound) {
    progressRound->setHidden(false);
    progressRound->startAnimation();
  }
  const EditionGroup* group = editionGroupTitled(*title);
  // The Clean All title follows the group. A title that matches no group leaves the title
  // unchanged.
  if (cleanAllButton && group) cleanAllButton->setTitle(localized(group->cleanAllTitle));
  refreshInstallersList();
  refreshSetupVersion();
  if (progressRound) {
    progressRound->stopAnimation();
    progressRound->setHidden(true);
  }
}

void KRVTInstallersController::handleAppActivate() {
  refreshInstallersList();
  refreshSetupVersion();
}

void KRVTInstallersController::windowWillClose() {
  // Logged once. The flag also stops the terminal main loop from logging its own end line.
  if (!_endSessionLogged) krvt::appLog("***************End Session*****************");
  _endSessionLogged = true;
  macplat::Application::shared().terminate();
}

void KRVTInstallersController::openUserZELPLogsFolder() { openLogsFolder(userInstallerLogsFolder()); }

void KRVTInstallersController::openSystemZELPLogsFolder() { openLogsFolder(systemInstallerLogsFolder()); }

void KRVTInstallersController::showInstallerDetails() {
  const std::optional<std::size_t> row = installersTable ? installersTable->selectedRow() : std::nullopt;
  // Does nothing without a valid selection, a window or a details callback.
  if (!row || *row >= _installersList.size() || !mainWindow || !showDetailsForInstaller) return;
  showDetailsForInstaller(_installersList[*row], *mainWindow);
}

void KRVTInstallersController::launchKorvoSetupUpdate(const macplat::MenuItem& item) {
  // The item's represented object holds the group title. A title that matches no group does
  // nothing.
  const std::optional<std::string> title = getSuiteNameGivenMenuTitle(item.representedObject());
  if (!title) return;
  if (!_setupUpdateAccessor.launch(*title)) {
    macplat::Alert alert;
    alert.messageText = localized("Update not run");
    alert.informativeText = localized("The Korvo Setup Update installer could not be run.");
    static_cast<void>(alert.runModal());  // its one button is the one answer
  }
}

bool KRVTInstallersController::validateMenuItem(const macplat::MenuItem& item) const {
  const std::string& what = item.representedObject();
  // A logs item is enabled only when its folder exists. The details item needs a selected row.
  if (what == kUserLogsItem) return machine::exists(userInstallerLogsFolder());
  if (what == kSystemLogsItem) return machine::exists(systemInstallerLogsFolder());
  if (what == kDetailsItem) return installersTable && installersTable->selectedRow().has_value();
  // An update item is enabled only when its update exists and _compareVersionString returns 1 for
  // the update's version against the installed shared setup's version. A missing version is
  // compared as "".
  if (const std::optional<std::string> title = getSuiteNameGivenMenuTitle(what)) {
    if (!_setupUpdateAccessor.exists(*title)) return false;
    return _compareVersionString(_setupUpdateAccessor.version(*title).value_or(""), _rVersion().value_or("")) == 1;
  }
  // Any other represented object leaves the item enabled.
  return true;
}

// The version is read from the CFBundleShortVersionString of the group's shared setup bundle. With
// no current group, the pop-up's last item title stands for the group.
std::optional<std::string> KRVTInstallersController::_rVersion() const {
  std::optional<std::string> title = getCurrentSuiteNameFromPopUp();
  if (!title && suitePopUpButton && suitePopUpButton->numberOfItems() > 0) title = suitePopUpButton->itemTitles().back();
  if (!title) return std::nullopt;
  for (const EditionGroup& group : editionGroups()) {
    if (*title != group.title) continue;
    const std::optional<macplat::Bundle> setup = macplat::Bundle::at(group.sharedSetup);
    return setup ? setup->info("CFBundleShortVersionString") : std::nullopt;
  }
  return std::nullopt;
}

// Titles are matched exactly, not without regard to case. The result is the group's own title.
std::optional<std::string> KRVTInstallersController::getSuiteNameGivenMenuTitle(std::string_view title) {
  for (const EditionGroup& group : editionGroups()) {
    if (title == group.title) return group.title;
  }
  return std::nullopt;
}

std::optional<std::string> KRVTInstallersController::getCurrentSuiteNameFromPopUp() const {
  if (!suitePopUpButton || !suitePopUpButton->indexOfSelectedItem()) return std::nullopt;
  return suitePopUpButton->titleOfSelectedItem();
}
