// Run by the registry tests as a second process on the same image: deletes one key in the
// stored (64-bit) view and exits with the result.
#include <string>

#include "platform/win/Registry.h"
#include "platform/win/Text.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "delete") return 100;
  return winplat::regDeleteKey(winplat::HKEY_LOCAL_MACHINE, winplat::utf8ToWide(argv[2]), winplat::KEY_WOW64_64KEY);
}
