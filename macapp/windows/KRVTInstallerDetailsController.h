// The installer details sheet of the main window: for the selected installation, the payloads
// that are still installed, each marked "Installed" or "Upgraded". The main window reports its
// selection through setDisplayedInstaller; each newly displayed installation gets a
// KRVTInstallerDetailsLoader, whose result fills the sheet only while that installation is
// still the displayed one.
//
// Thread safety: main thread only. Loaders post from their worker threads; the results are
// handed to the main thread before anything here is touched.
#pragma once

#include <memory>
#include <unordered_map>

#include "macapp/engine/KRVTInstaller.h"
#include "macapp/windows/KRVTInstallerDetailsLoader.h"
#include "platform/mac/ui/Application.h"
#include "platform/mac/ui/Views.h"

class KRVTInstallerDetailsController {
 public:
  // init: nothing displayed, no loaders.
  KRVTInstallerDetailsController();
  // dealloc: stops observing; results of loaders still running are then dropped.
  ~KRVTInstallerDetailsController();
  KRVTInstallerDetailsController(const KRVTInstallerDetailsController&) = delete;
  KRVTInstallerDetailsController& operator=(const KRVTInstallerDetailsController&) = delete;

  // Outlets, connected by loadInterface.
  std::shared_ptr<macplat::Window> detailsSheet;
  std::shared_ptr<macplat::TextField> loadingString;
  std::shared_ptr<macplat::TextField> installerName;
  std::shared_ptr<macplat::TableView> payloadsTable;
  std::shared_ptr<macplat::ImageView> installerImage;
  std::shared_ptr<macplat::ProgressIndicator> progressIndicator;
  std::shared_ptr<macplat::ArrayController> payloadsTableArrayController;

  // The sheet's part of the interface resource: the sheet with its controls (the table bound
  // to the array controller by "name" and "status", a "Close" button for hideDetails),
  // connected to the outlets; then awakeFromNib.
  void loadInterface();
  // Observes the loaders' notification from any sender. Runs once.
  void awakeFromNib();

  const std::shared_ptr<KRVTInstaller>& displayedInstaller() const { return _displayedInstaller; }
  // Shows the installation (null: none) and starts its load unless one is under way.
  void setDisplayedInstaller(std::shared_ptr<KRVTInstaller> installer);
  // Attaches the sheet to the window; it shows the displayed installation, not `installer`.
  void showDetailsForInstaller(const std::shared_ptr<KRVTInstaller>& installer,
                               const std::shared_ptr<macplat::Window>& parentWindow);
  // The sheet's closing action: detaches the sheet and takes it off the screen.
  void hideDetails();

  // Hands the notification's user information to detailsLoaded on the main thread and waits.
  void handleDetailsLoadedNotification(const macplat::Notification& notification);
  // Fills the sheet when the result is the displayed installation's, and in every case drops
  // the installation's loader. A user information without an installation is ignored.
  void detailsLoaded(const macplat::NotificationUserInfo& userInfo);

  // Loads under way, by installation.
  const std::unordered_map<std::shared_ptr<KRVTInstaller>, std::shared_ptr<KRVTInstallerDetailsLoader>>& loaders()
      const {
    return _loaders;
  }

 private:
  void clearRows();
  void hideLoading();
  std::string installerNameLine(const KRVTInstaller* installer) const;

  std::shared_ptr<KRVTInstaller> _displayedInstaller;
  std::unordered_map<std::shared_ptr<KRVTInstaller>, std::shared_ptr<KRVTInstallerDetailsLoader>> _loaders;
  macplat::NotificationCenter::Token _observer = 0;
};
