#include <string>
#include <vector>

#include "platform/image/MachineImage.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "wintools/Wendle/Wendle.h"

int main(int argc, char** argv) {
  // A system error code, as a job that cannot reach what it repairs ends.
  if (!machine::requireImage("Wendle", machine::Os::Windows)) return winplat::ERROR_PATH_NOT_FOUND;
  std::vector<std::wstring> arguments;
  for (int index = 1; index < argc; ++index) arguments.push_back(winplat::utf8ToWide(argv[index]));
  return wendle::wendleMain(arguments);
}
