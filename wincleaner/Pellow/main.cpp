// Pellow.exe: the console cleaner that the launcher unpacks and starts.
#include <memory>
#include <string>
#include <vector>

#include "platform/image/MachineImage.h"
#include "wincleaner/Pellow/core/Console.h"
#include "wincleaner/Pellow/front/App.h"

int main(int argc, char** argv) {
  // As a run that cannot continue ends: -1 for a silent road, 1 for the dialogue.
  const int cannotStart = argc > 1 ? -1 : 1;
  if (!machine::requireImage("Pellow", machine::Os::Windows)) return cannotStart;
  std::vector<std::string> arguments(argv, argv + argc);
  // The program's own path as the machine knows it; the Linux path of the executable means
  // nothing there.
  if (!arguments.empty()) arguments.front().clear();
  pellow::installInterruptHandler();
  return pellow::run(arguments,
                     std::make_unique<pellow::InterruptibleConsole>(std::make_unique<pellow::SystemConsole>()));
}
