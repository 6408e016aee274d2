// The windowed application's main loop, used through the terminal front end: the interface
// resource's three controllers (main window, licence window, details sheet), then the run.
#include <iostream>

#include "macapp/app/KRVTInstallersController.h"
#include "macapp/app/Startup.h"
#include "macapp/support/AppLog.h"
#include "macapp/windows/KRVTInstallerDetailsController.h"
#include "macapp/windows/KRVTLicenseController.h"
#include "platform/mac/ui/Terminal.h"

bool CleanerRunner::runApplication(ApplicationRun run) {
  // Loading the interface prepares every controller in it, the main window's too, even when
  // only the licence is shown.
  KRVTInstallersController controller;
  KRVTInstallerDetailsController details;
  details.loadInterface();
  controller.setDisplayedInstaller = [&details](const std::shared_ptr<KRVTInstaller>& entry) {
    details.setDisplayedInstaller(entry);
  };
  controller.showDetailsForInstaller = [&details, &controller](const std::shared_ptr<KRVTInstaller>& entry,
                                                                macplat::Window&) {
    details.showDetailsForInstaller(entry, controller.mainWindow);
  };
  controller.loadMainWindow();
  KRVTLicenseController licence;
  licence.mainWindow = controller.mainWindow;
  licence.loadInterface();

  // The licence answers a createCleanup run's script itself (the list's line, or the error
  // hint); only a run that ends without any answer is left to the caller.
  bool answered = licence.licensePaths().empty();
  if (licence.acceptButton) {
    licence.acceptButton->setAction([&](macplat::Button&) {
      answered = true;
      licence.accept();
    });
  }
  if (licence.quitButton) {
    licence.quitButton->setAction([&](macplat::Button&) {
      answered = true;
      licence.quit();
    });
  }

  macplat::TerminalSession session(std::cin, std::cout);
  session.run();
  if (run == ApplicationRun::CreateCleanup) {
    if (answered) return true;
    krvt::appLog("ERROR: The license agreement was left unanswered; no cleanup list was created.");
    return false;
  }
  // Quitting from the terminal, or the end of its input, ends the application without the
  // window's own close.
  if (!controller.endSessionLogged()) krvt::appLog("***************End Session*****************");
  return true;
}
