// The application executable of the bundle (Contents/MacOS).
#include "macapp/app/Startup.h"
#include "platform/image/MachineImage.h"

namespace {

constexpr const char* kProgram = "Korvo Skyvault Cleaner Tool";

}  // namespace

int main(int argc, char** argv) {
  if (!machine::requireImage(kProgram, machine::Os::MacOS)) return 1;
  CleanerRunner runner;
  return runApplicationEntry(argc, argv, runner);
}
