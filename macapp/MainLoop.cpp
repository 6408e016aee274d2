// The windowed application's main loop, used through the terminal front end.
#include <iostream>

#include "macapp/CreateCleanup.h"
#include "macapp/KRVTInstallersController.h"
#include "macapp/Startup.h"
#include "macapp/engine/AppLog.h"
#include "platform/mac/ui/Terminal.h"

bool CleanerRunner::runApplication() {
  std::string folder;
  if (CreateCleanup::getOnlyShowEULAandCreateCleanup(&folder)) {
    // The licence comes before the list, and this build has no licence window to show it.
    krvt::appLog("ERROR: The license agreement cannot be shown; no cleanup list was created.");
    return false;
  }
  KRVTInstallersController controller;
  controller.loadMainWindow();
  controller.mainWindow->makeKeyAndOrderFront();
  macplat::TerminalSession session(std::cin, std::cout);
  session.run();
  // Quitting from the terminal, or the end of its input, ends the application without the
  // window's own close.
  if (!controller.endSessionLogged()) krvt::appLog("***************End Session*****************");
  return true;
}
