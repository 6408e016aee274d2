#include <string>
#include <vector>

#include "platform/win/Text.h"
#include "wincleaner/Kestle/Kestle.h"

int main(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int index = 1; index < argc; ++index) arguments.push_back(winplat::utf8ToWide(argv[index]));
  return kestle::kestleMain(arguments);
}
