// Pellow.exe: the console cleaner that the launcher unpacks and starts.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/MachineImage.h"
#include "platform/win/PathStrings.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/core/Console.h"
#include "wincleaner/Pellow/front/App.h"

int main(int argc, char** argv) {
  // As a run that cannot continue ends: -1 for a silent road, 1 for the dialogue.
  const int cannotStart = argc > 1 ? -1 : 1;
  if (!machine::requireImage("Pellow", machine::Os::Windows)) return cannotStart;
  // The removal list, licence texts, libraries and tools are read from the program's own folder,
  // which only MACHINE_EXE tells an executable that lies in the image under a Windows name. A
  // name without its drive ("Pellow.exe", "\\Tools\\Pellow.exe") names no such folder.
  std::wstring self;
  if (winplat::moduleFileName(&self) != winplat::ERROR_SUCCESS || !winplat::hasDriveRoot(self)) {
    std::fputs("Pellow: MACHINE_EXE must be the program's own full Windows path (such as C:\\Tools\\Pellow.exe); "
               "refusing to touch this machine\n",
               stderr);
    return cannotStart;
  }
  std::vector<std::string> arguments(argv, argv + argc);
  // The program's own path as the machine knows it; the Linux path of the executable means
  // nothing there.
  if (!arguments.empty()) arguments.front().clear();
  pellow::installInterruptHandler();
  return pellow::run(arguments,
                     std::make_unique<pellow::InterruptibleConsole>(std::make_unique<pellow::SystemConsole>()));
}
