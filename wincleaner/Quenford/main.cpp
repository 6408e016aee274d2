/*
 * Converts the process's UTF-8 arguments, program name first, to wide strings and runs the
 * launcher over the package's compiled resources. On an image other than Windows it starts
 * nothing.
 */
#include <string>
#include <vector>

#include "platform/image/MachineImage.h"
#include "platform/win/Resources.h"
#include "platform/win/Text.h"
#include "wincleaner/Quenford/Launcher.h"

// Compiled into the program by the package build step.
const winplat::CompiledTable& packageResources();

int main(int argc, char** argv) {
  if (!machine::requireImage("Quenford", machine::Os::Windows)) return quenford::kNothingUnpacked;
  std::vector<std::wstring> arguments;
  for (int index = 0; index < argc; ++index) arguments.push_back(winplat::utf8ToWide(argv[index]));
  const winplat::CompiledResources resources(packageResources());
  return quenford::wmain(arguments, resources);
}
