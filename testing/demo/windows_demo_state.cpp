// Prints the registry of the image named by MACHINE_IMAGE as registry text (the machine's
// software keys and the classes root), so that `make demo` can show which keys a run removed.
#include <cstdio>
#include <exception>
#include <string>

#include "testing/RegistryText.h"

int main() {
  try {
    for (const char* root : {"HKLM\\SOFTWARE", "HKCR\\Installer", "HKU"}) {
      std::fputs(testing_support::exportRegText(root).c_str(), stdout);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "windows_demo_state: %s\n", error.what());
    return 1;
  }
  return 0;
}
