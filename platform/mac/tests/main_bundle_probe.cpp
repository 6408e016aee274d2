// The program MainBundleOfAProgramInsideTheImage lays into a bundle of the image and runs:
// it prints the main bundle it finds from where it runs.
#include <cstdio>

#include "platform/mac/Bundle.h"

int main() {
  const std::optional<macplat::Bundle> bundle = macplat::Bundle::main();
  std::printf("main bundle: %s\n", bundle ? bundle->bundlePath().c_str() : "none");
  return 0;
}
