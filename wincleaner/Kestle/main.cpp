#include <string>
#include <vector>

#include "platform/image/MachineImage.h"
#include "platform/win/Text.h"
#include "wincleaner/Kestle/Kestle.h"

int main(int argc, char** argv) {
  // Its callers read no result: a refusal ends with 0 like every other run.
  if (!machine::requireImage("Kestle", machine::Os::Windows)) return 0;
  std::vector<std::wstring> arguments;
  for (int index = 1; index < argc; ++index) arguments.push_back(winplat::utf8ToWide(argv[index]));
  return kestle::kestleMain(arguments);
}
