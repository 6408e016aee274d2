// Run by the registry tests as a second process on the same image: deletes one key ("delete")
// or opens it for reading ("open"), in the stored (64-bit) view, and exits with the result.
#include <string>

#include "platform/win/Registry.h"
#include "platform/win/Text.h"

int main(int argc, char** argv) {
  if (argc != 3) return 100;
  const std::string command = argv[1];
  if (command == "delete") {
    return winplat::regDeleteKey(winplat::HKEY_LOCAL_MACHINE, winplat::utf8ToWide(argv[2]), winplat::KEY_WOW64_64KEY);
  }
  if (command != "open") return 100;
  winplat::RegKey key = 0;
  const int status = winplat::regOpenKey(winplat::HKEY_LOCAL_MACHINE, winplat::utf8ToWide(argv[2]),
                                         winplat::KEY_READ | winplat::KEY_WOW64_64KEY, &key);
  if (status == 0) winplat::regCloseKey(key);
  return status;
}
