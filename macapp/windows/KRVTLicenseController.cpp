/*
 * Runs the license agreement window that comes before the main window. loadInterface builds the
 * views in code and calls awakeFromNib, which observes the end of launching, lists each
 * localization that has a License.html in the pop-up with the preferred one first, and localizes
 * the titles. When launching ends, applicationFinishedLaunching shows the selected agreement. With
 * no agreement it ends the run in the mode that only shows the agreement and creates the cleanup
 * list, and otherwise opens the main window. _licensePaths and the pop-up's items stay in step, so
 * a selected index is also a path index.
 */
#include "macapp/windows/KRVTLicenseController.h"

#include <algorithm>
#include <optional>

#include "macapp/cleanuplist/CreateCleanup.h"
#include "macapp/support/AppLog.h"
#include "platform/image/MachineFs.h"
#include "platform/mac/Bundle.h"

namespace {

std::string localized(const std::optional<macplat::Bundle>& bundle, const std::string& key,
                      const char* table = "Localizable") {
  // With no main bundle the key itself is shown.
  return bundle ? bundle->localizedString(key, table) : key;
}

// The layout of the window in the interface resource.
constexpr macplat::Rect kWindowFrame{0, 0, 620, 500};
constexpr macplat::Rect kMessageFrame{20, 20, 580, 34};
constexpr macplat::Rect kLabelFrame{20, 64, 160, 17};
constexpr macplat::Rect kPopUpFrame{190, 60, 220, 26};
constexpr macplat::Rect kBoxFrame{20, 96, 580, 340};
constexpr macplat::Rect kWebViewFrame{30, 116, 560, 310};
constexpr macplat::Rect kQuitFrame{410, 450, 90, 32};
constexpr macplat::Rect kAcceptFrame{510, 450, 90, 32};

}  // namespace

KRVTLicenseController::~KRVTLicenseController() {
  // A token of 0 means awakeFromNib never registered.
  if (_launchObserver != 0) macplat::NotificationCenter::shared().removeObserver(_launchObserver);
}

void KRVTLicenseController::loadInterface() {
  licenseWindow = std::make_shared<macplat::Window>("", kWindowFrame);
  messageField = std::make_shared<macplat::TextField>(kMessageFrame);
  languagesLabel = std::make_shared<macplat::TextField>(kLabelFrame);
  languagesPopUp = std::make_shared<macplat::PopUpButton>(kPopUpFrame);
  licenseBox = std::make_shared<macplat::Box>(kBoxFrame);
  licenseWebView = std::make_shared<macplat::WebView>(kWebViewFrame);
  quitButton = std::make_shared<macplat::Button>("", kQuitFrame);
  acceptButton = std::make_shared<macplat::Button>("", kAcceptFrame);
  licenseWindow->addViews(
      {messageField, languagesLabel, languagesPopUp, licenseBox, licenseWebView, acceptButton, quitButton});
  languagesPopUp->setAction([this](macplat::PopUpButton&) { languageSelected(); });
  acceptButton->setAction([this](macplat::Button&) { accept(); });
  quitButton->setAction([this](macplat::Button&) { quit(); });
  // The window is registered with the shared application so it counts among the application's
  // windows.
  macplat::Application::shared().addWindow(licenseWindow);
  awakeFromNib();
}

void KRVTLicenseController::awakeFromNib() {
  // Registration happens once. The rest of the method rebuilds the list and the titles on every
  // call.
  if (_launchObserver != 0) return;
  _launchObserver = macplat::NotificationCenter::shared().addObserver(
      macplat::kApplicationDidFinishLaunchingNotification, nullptr,
      [this](const macplat::Notification& notification) { applicationFinishedLaunching(notification); });

  const std::optional<macplat::Bundle> bundle = macplat::Bundle::main();
  std::optional<std::string> preferred;
  if (bundle) {
    const std::vector<std::string> preferredList = bundle->preferredLocalizations();
    // The preferred localization is the first in the bundle's preferred list. It stays unset when
    // the list is empty or there is no bundle.
    if (!preferredList.empty()) preferred = preferredList.front();
  }

  // The paths and the items are cleared first, so running this again does not duplicate them.
  _licensePaths.clear();
  if (languagesPopUp) languagesPopUp->removeAllItems();
  if (bundle) {
    for (const std::string& localization : bundle->localizations()) {
      const std::optional<std::string> path = bundle->pathForResource("License", "html", localization);
      // A localization without License.html gets no item.
      if (!path) continue;
      // Titles come from the LocaleDisplayNames table, keyed by localization.
      std::string title = bundle->localizedString(localization, "LocaleDisplayNames");
      // Items and paths stay in step, so that an item's index is its agreement's index.
      if (localization == preferred) {
        if (languagesPopUp) languagesPopUp->insertItem(std::move(title), 0);
        _licensePaths.insert(_licensePaths.begin(), *path);
      } else {
        if (languagesPopUp) languagesPopUp->addItem(std::move(title));
        _licensePaths.push_back(*path);
      }
    }
  }
  // Item 0 is the preferred localization when it has an agreement, and otherwise the first one
  // listed.
  if (languagesPopUp && languagesPopUp->numberOfItems() > 0) languagesPopUp->selectItemAtIndex(0);

  if (acceptButton) acceptButton->setTitle(localized(bundle, "Accept"));
  if (quitButton) quitButton->setTitle(localized(bundle, "Quit"));
  if (licenseBox) licenseBox->setTitle(localized(bundle, "License Agreement"));
  if (licenseWindow) licenseWindow->setTitle(localized(bundle, "License Agreement"));
  if (messageField) messageField->setStringValue(localized(bundle, "License Agreement Message"));
  if (languagesLabel) languagesLabel->setStringValue(localized(bundle, "Language of agreement"));
  if (licenseWindow) licenseWindow->center();
}

void KRVTLicenseController::applicationFinishedLaunching(const macplat::Notification&) {
  macplat::Application& application = macplat::Application::shared();
  application.activateIgnoringOtherApps(true);

  // With exactly one agreement the chooser is hidden and the box grows by the taller of its two
  // controls. With the frames above, 340 plus max(17, 26) gives 366.
  if (_licensePaths.size() == 1 && languagesLabel && languagesPopUp && licenseBox) {
    languagesLabel->setHidden(true);
    languagesPopUp->setHidden(true);
    macplat::Rect frame = licenseBox->frame();
    frame.height += std::max(languagesLabel->frame().height, languagesPopUp->frame().height);
    licenseBox->setFrame(frame);
    licenseBox->setNeedsDisplay();
  }

  if (!_licensePaths.empty()) {
    languageSelected();
    if (licenseWindow) licenseWindow->makeKeyAndOrderFront();
    return;
  }
  std::string folder;
  // Without an agreement, the agreement-only mode cannot complete, so it logs, prints the hint and
  // terminates. Any other run goes straight to the main window.
  if (CreateCleanup::getOnlyShowEULAandCreateCleanup(&folder)) {
    // Nothing can be accepted, and a silent run must not wait in the main window.
    krvt::appLog("ERROR: No license agreement was found in the application bundle; the cleanup list was not created");
    CreateCleanup::printErrorHint();
    application.terminate();
    return;
  }
  if (mainWindow) mainWindow->makeKeyAndOrderFront();
}

void KRVTLicenseController::languageSelected() {
  if (!languagesPopUp || !licenseWebView) return;
  const std::optional<std::size_t> index = languagesPopUp->indexOfSelectedItem();
  // With no selection, or an index past the list of paths, the web view keeps what it shows.
  if (!index || *index >= _licensePaths.size()) return;
  // An unreadable file loads an empty page.
  std::string data = machine::readFile(_licensePaths[*index]).value_or(std::string());
  licenseWebView->loadData(std::move(data), "text/html", "utf-8", std::nullopt);
}

void KRVTLicenseController::accept() {
  if (licenseWindow) licenseWindow->orderOut();
  std::string folder;
  if (CreateCleanup::getOnlyShowEULAandCreateCleanup(&folder)) {
    {
      CreateCleanup writer(folder);
      writer.createCleanupXML();
    }
    macplat::Application::shared().terminate();
    return;
  }
  // Outside the agreement-only mode, accepting opens the main window.
  if (mainWindow) mainWindow->makeKeyAndOrderFront();
}

void KRVTLicenseController::quit() {
  std::string folder;
  // Only the agreement-only mode logs the refusal. Quitting terminates in every case.
  if (CreateCleanup::getOnlyShowEULAandCreateCleanup(&folder)) {
    krvt::appLog("User has not accepted the EULA");
    CreateCleanup::printErrorHint();
  }
  macplat::Application::shared().terminate();
}
