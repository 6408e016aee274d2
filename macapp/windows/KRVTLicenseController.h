// The licence-agreement window, shown first in every windowed run: the agreement's text in a
// web view, a pop-up choosing the language of the text, and the buttons Accept and Quit.
// Accepting opens the main window; in a "createCleanup" run it writes the cleanup list and
// ends the application instead.
//
// The agreements are the bundle's resources "License.html", one per localisation; the pop-up
// names them by the table "LocaleDisplayNames" and lists the user's preferred localisation
// first. Texts come from the bundle's default string table ("Localizable"); a missing key
// shows as the key.
//
// Thread safety: main thread only (window actions and the launch notification).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mac/ui/Application.h"
#include "platform/mac/ui/Views.h"

class KRVTLicenseController {
 public:
  // init: no agreement paths yet, no outlets.
  KRVTLicenseController() = default;
  // dealloc: stops observing the launch.
  ~KRVTLicenseController();
  KRVTLicenseController(const KRVTLicenseController&) = delete;
  KRVTLicenseController& operator=(const KRVTLicenseController&) = delete;

  // Outlets, connected by loadInterface; `mainWindow` by whoever loads the main window.
  std::shared_ptr<macplat::Window> mainWindow;
  std::shared_ptr<macplat::Window> licenseWindow;
  std::shared_ptr<macplat::TextField> languagesLabel;
  std::shared_ptr<macplat::TextField> messageField;
  std::shared_ptr<macplat::PopUpButton> languagesPopUp;
  std::shared_ptr<macplat::Box> licenseBox;
  std::shared_ptr<macplat::WebView> licenseWebView;
  std::shared_ptr<macplat::Button> acceptButton;
  std::shared_ptr<macplat::Button> quitButton;

  // The window's part of the interface resource: makes the licence window and its controls,
  // connects them to the outlets and the actions, and registers the window with the
  // application. Then awakeFromNib, as loading a resource does.
  void loadInterface();

  // Observes the end of the launch, fills the pop-up and the agreement paths from the main
  // bundle, sets the texts and centres the licence window. Runs once.
  void awakeFromNib();
  // Brings the application to the front and shows the licence window (the one-language
  // layout when there is one agreement), or the main window when there is no agreement. In a
  // "createCleanup" run without an agreement nothing can be accepted: the run logs an error,
  // prints the error hint and ends, instead of opening the main window.
  void applicationFinishedLaunching(const macplat::Notification& notification);
  // Loads the selected language's agreement into the web view (an unreadable file: empty
  // data); nothing when no item within the paths is selected.
  void languageSelected();
  // Hides the licence window; in a "createCleanup" run writes the cleanup list and ends the
  // application, otherwise shows the main window.
  void accept();
  // Ends the application. In a "createCleanup" run first logs "User has not accepted the
  // EULA" and prints the error hint, so that a script can tell that no list was written.
  void quit();

  // The agreement path of each pop-up item, in the items' order.
  const std::vector<std::string>& licensePaths() const { return _licensePaths; }

 private:
  std::vector<std::string> _licensePaths;
  macplat::NotificationCenter::Token _launchObserver = 0;
};
