/*
 * Refuses to run outside a Windows machine image, converts the UTF-8 arguments after the program
 * name to wide strings and passes them to morrel::wWinMain.
 */
#include <string>
#include <vector>

#include "platform/image/MachineImage.h"
#include "platform/win/Text.h"
#include "wintools/Morrel/Morrel.h"

int main(int argc, char** argv) {
  // Every run of Morrel ends with -1.
  if (!machine::requireImage("Morrel", machine::Os::Windows)) return -1;
  std::vector<std::wstring> arguments;
  for (int index = 1; index < argc; ++index) arguments.push_back(winplat::utf8ToWide(argv[index]));
  return morrel::wWinMain(arguments);
}
