#include <string>
#include <vector>

#include "installdb/vorni/VorniStatus.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Text.h"
#include "wintools/Brackle/Brackle.h"

int main(int argc, char** argv) {
  // Not 0: an empty order would tell the caller that the product has nothing to remove.
  if (!machine::requireImage("Brackle", machine::Os::Windows)) return kVorniNoStore;
  std::vector<std::wstring> arguments;
  for (int index = 1; index < argc; ++index) arguments.push_back(winplat::utf8ToWide(argv[index]));
  return brackle::run(arguments);
}
