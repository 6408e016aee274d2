/*
 * Runs the details sheet. loadInterface builds the sheet's views in code and then calls
 * awakeFromNib, which registers the observer for the loaders' completion notification.
 * setDisplayedInstaller follows the main window's selection and starts one
 * KRVTInstallerDetailsLoader per installation that has no load under way. Each result comes back
 * through handleDetailsLoadedNotification on the main thread and fills the table only if it
 * belongs to the installation still displayed. _loaders holds each loader from its start until its
 * result is handled. Outlets are null until loadInterface runs, so every touch of the interface
 * checks its pointer first.
 */
#include "macapp/windows/KRVTInstallerDetailsController.h"

#include <optional>

#include "macapp/support/AppLog.h"
#include "platform/mac/Bundle.h"

namespace {

// With no main bundle the key itself is returned, so the interface still shows readable text.
std::string localized(const std::string& key) {
  const std::optional<macplat::Bundle> bundle = macplat::Bundle::main();
  return bundle ? bundle->localizedString(key) : key;
}

// A value of the user information, or null when it is missing or of another type.
template <typename T>
const T* entry(const macplat::NotificationUserInfo& userInfo, const std::string& key) {
  const auto found = userInfo.find(key);
  // The pointer form of std::any_cast matches the stored type exactly, so a value stored as
  // std::shared_ptr<std::vector<...>> is not found when std::shared_ptr<const std::vector<...>> is
  // asked for.
  return found == userInfo.end() ? nullptr : std::any_cast<T>(&found->second);
}

constexpr macplat::Rect kSheetFrame{0, 0, 520, 400};

}  // namespace

KRVTInstallerDetailsController::KRVTInstallerDetailsController() { _loaders.reserve(32); }

KRVTInstallerDetailsController::~KRVTInstallerDetailsController() {
  // A token of 0 means awakeFromNib never registered. Removing the observer stops the callback,
  // which captures this, from running after destruction.
  if (_observer != 0) macplat::NotificationCenter::shared().removeObserver(_observer);
}

void KRVTInstallerDetailsController::loadInterface() {
  detailsSheet = std::make_shared<macplat::Window>("", kSheetFrame);
  installerImage = std::make_shared<macplat::ImageView>(macplat::Rect{20, 20, 48, 48});
  installerName = std::make_shared<macplat::TextField>(macplat::Rect{80, 34, 420, 20});
  progressIndicator = std::make_shared<macplat::ProgressIndicator>(macplat::Rect{20, 80, 16, 16});
  loadingString = std::make_shared<macplat::TextField>(macplat::Rect{44, 80, 200, 17});
  payloadsTable = std::make_shared<macplat::TableView>(macplat::Rect{20, 104, 480, 236});
  auto closeButton = std::make_shared<macplat::Button>("Close", macplat::Rect{410, 352, 90, 32});
  // The column identifiers "name" and "status" must match the keys of the rows that detailsLoaded
  // builds, or the cells stay empty.
  payloadsTable->setColumns({{"name", "Name"}, {"status", "Status"}});
  payloadsTableArrayController = std::make_shared<macplat::ArrayController>();
  payloadsTableArrayController->bindTable(payloadsTable);
  closeButton->setAction([this](macplat::Button&) { hideDetails(); });
  // The spinner and the loading text stay hidden until setDisplayedInstaller starts a load.
  progressIndicator->setHidden(true);
  loadingString->setHidden(true);
  detailsSheet->addViews({installerImage, installerName, progressIndicator, loadingString, payloadsTable, closeButton});
  awakeFromNib();
}

void KRVTInstallerDetailsController::awakeFromNib() {
  // Registration happens at most once, so a second call cannot add a duplicate observer that would
  // handle each result twice.
  if (_observer != 0) return;
  // The sender filter is null, so the notification of any loader arrives here, and detailsLoaded
  // sorts the results by installation.
  _observer = macplat::NotificationCenter::shared().addObserver(
      KRVTInstallerDetailsLoader::loadCompleteNotificationName(), nullptr,
      [this](const macplat::Notification& notification) { handleDetailsLoadedNotification(notification); });
}

void KRVTInstallerDetailsController::clearRows() {
  if (payloadsTableArrayController) payloadsTableArrayController->setContent({});
}

void KRVTInstallerDetailsController::hideLoading() {
  if (progressIndicator) {
    progressIndicator->setHidden(true);
    progressIndicator->stopAnimation();
  }
  if (loadingString) loadingString->setHidden(true);
}

std::string KRVTInstallerDetailsController::installerNameLine(const KRVTInstaller* installer) const {
  // An installation with an empty name gets the same line as no installation at all.
  if (!installer || installer->name().empty()) return localized("Name: not applicable");
  return krvt::formatLogLine(localized("Installer name: %@"), {installer->name()});
}

void KRVTInstallerDetailsController::setDisplayedInstaller(std::shared_ptr<KRVTInstaller> installer) {
  // The comparison is by pointer, so passing the same object again neither resets the view nor
  // restarts its load.
  if (installer == _displayedInstaller) return;
  _displayedInstaller = std::move(installer);
  // Passing null clears the name, the image and the rows, and stops the spinner.
  if (!_displayedInstaller) {
    if (installerName) installerName->setStringValue(localized("Name: not applicable"));
    if (installerImage) installerImage->setImage(std::nullopt);
    clearRows();
    hideLoading();
    return;
  }
  if (progressIndicator) {
    progressIndicator->startAnimation();
    progressIndicator->setHidden(false);
  }
  if (loadingString) {
    loadingString->setStringValue(localized("Loading..."));
    loadingString->setHidden(false);
  }
  if (installerName) installerName->setStringValue(installerNameLine(_displayedInstaller.get()));
  if (installerImage) installerImage->setImage(_displayedInstaller->image());
  // The rows of the previous installation are cleared so they are not shown under the new name
  // while its load runs.
  clearRows();
  // When the user returns to an installation whose load is still running, the running loader is
  // kept and no second worker thread is started. The entry is removed in detailsLoaded.
  if (!_loaders.count(_displayedInstaller))
    _loaders.emplace(_displayedInstaller, KRVTInstallerDetailsLoader::initWithInstaller(_displayedInstaller));
}

void KRVTInstallerDetailsController::showDetailsForInstaller(const std::shared_ptr<KRVTInstaller>&,
                                                             const std::shared_ptr<macplat::Window>& parentWindow) {
  // Nothing happens before loadInterface has run or without a parent window.
  if (!parentWindow || !detailsSheet) return;
  // A window holds one sheet: one already shown keeps its place, and the details wait.
  if (!parentWindow->beginSheet(detailsSheet) && parentWindow->attachedSheet() != detailsSheet) {
    krvt::appLog("The installer details cannot be shown: the window already shows a sheet");
  }
}

void KRVTInstallerDetailsController::hideDetails() {
  if (!detailsSheet) return;
  // The sheet is detached from every window that holds it, and orderOut then hides it even when no
  // window held it.
  for (const std::shared_ptr<macplat::Window>& window : macplat::Application::shared().windows())
    if (window->attachedSheet() == detailsSheet) window->endSheet(*detailsSheet);
  detailsSheet->orderOut();
}

void KRVTInstallerDetailsController::handleDetailsLoadedNotification(const macplat::Notification& notification) {
  // Capturing by reference is fine because runSync waits until detailsLoaded returns, so the
  // notification outlives the call and the worker thread stays blocked meanwhile.
  macplat::MainQueue::shared().runSync([&] { detailsLoaded(notification.userInfo); });
}

void KRVTInstallerDetailsController::detailsLoaded(const macplat::NotificationUserInfo& userInfo) {
  const auto* installer =
      entry<std::shared_ptr<KRVTInstaller>>(userInfo, KRVTInstallerDetailsLoader::loadCompleteNotificatioInstallerKey());
  // A missing or mistyped installer value returns early, before the erase, so no loader entry is
  // removed.
  if (!installer || !*installer) return;
  // A late result for an installation that is no longer displayed only drops its loader and leaves
  // the sheet as it is.
  if (*installer == _displayedInstaller) {
    const auto* payloads = entry<std::shared_ptr<const std::vector<KRVTPayloadProxy>>>(
        userInfo, KRVTInstallerDetailsLoader::loadCompleteNotificationPayloadsKey());
    const auto* statuses = entry<std::shared_ptr<const KRVTPayloadStatuses>>(
        userInfo, KRVTInstallerDetailsLoader::loadCompleteNotificationStatusesKey());
    std::vector<macplat::ArrayController::Row> rows;
    if (payloads && *payloads) {
      for (const KRVTPayloadProxy& proxy : **payloads) {
        const auto properties = proxy.installerProperties();
        const auto name = properties.find("ProductName");
        // A payload without a product name cannot be shown and is skipped. Without the statuses
        // map, every payload is skipped.
        if (name == properties.end() || !name->second) continue;
        if (!statuses || !*statuses) continue;
        const auto status = (*statuses)->find(proxy.path());
        // Only payloads marked installed are listed. For example, installed true with upgraded
        // unset shows "Installed", and installed true with upgraded true shows "Upgraded".
        if (status == (*statuses)->end() || !status->second.installed.value_or(false)) continue;
        rows.push_back({{"name", *name->second},
                        {"status", localized(status->second.upgraded.value_or(false) ? "Upgraded" : "Installed")}});
      }
    }
    if (payloadsTableArrayController) payloadsTableArrayController->setContent(std::move(rows));
    if (installerName) installerName->setStringValue(installerNameLine(installer->get()));
    if (installerImage) installerImage->setImage((*installer)->image());
    hideLoading();
  }
  // The erase runs for displayed and stale results alike, so displaying the same installation
  // again later starts a fresh load.
  _loaders.erase(*installer);
}
