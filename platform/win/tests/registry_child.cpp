// Run by the registry tests as a second process on the same image: deletes one key ("delete"),
// opens it for reading ("open") or creates it ("create"), in the stored (64-bit) view, and
// exits with the result (of an open or creation that worked, the close's).
#include <string>

#include "platform/win/Registry.h"
#include "platform/win/Text.h"

int main(int argc, char** argv) {
  if (argc != 3) return 100;
  const std::string command = argv[1];
  if (command == "delete") {
    return winplat::regDeleteKey(winplat::HKEY_LOCAL_MACHINE, winplat::utf8ToWide(argv[2]), winplat::KEY_WOW64_64KEY);
  }
  if (command != "open" && command != "create") return 100;
  winplat::RegKey key = 0;
  const std::wstring path = winplat::utf8ToWide(argv[2]);
  const int status =
      command == "open"
          ? winplat::regOpenKey(winplat::HKEY_LOCAL_MACHINE, path, winplat::KEY_READ | winplat::KEY_WOW64_64KEY, &key)
          : winplat::regCreateKey(winplat::HKEY_LOCAL_MACHINE, path, winplat::KEY_ALL_ACCESS | winplat::KEY_WOW64_64KEY,
                                  &key);
  if (status != 0) return status;
  return winplat::regCloseKey(key);
}
