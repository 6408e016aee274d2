// Prints the registry of the image named by MACHINE_IMAGE as registry text (the machine's
// software keys and the classes root), then "registration <code> <name>" for each product code
// read from standard input that Windows Installer still knows, so that `make demo` can show
// which keys and registrations a run removed.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "platform/win/Installer.h"
#include "platform/win/Text.h"
#include "testing/fixtures/registry/RegistryText.h"

int main() {
  try {
    for (const char* root : {"HKLM\\SOFTWARE", "HKCR\\Installer", "HKU"}) {
      std::fputs(testing_support::exportRegText(root).c_str(), stdout);
    }
    for (std::string code; std::getline(std::cin, code);) {
      const std::wstring wide = winplat::utf8ToWide(code);
      if (winplat::msiQueryProductState(wide) < 0) continue;
      std::wstring name;
      std::uint32_t chars = 1024;
      if (const int status = winplat::msiGetProductInfo(wide, L"ProductName", &name, &chars); status != 0) {
        std::printf("registration %s (name unreadable: error %d)\n", code.c_str(), status);
        continue;
      }
      std::printf("registration %s %s\n", code.c_str(), winplat::wideToUtf8(name).c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "windows_demo_state: %s\n", error.what());
    return 1;
  }
  return 0;
}
