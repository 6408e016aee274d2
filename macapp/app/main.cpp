// The application executable of the bundle (Contents/MacOS).
#include "macapp/app/Startup.h"
#include "platform/image/MachineImage.h"

int main(int argc, char** argv) {
  if (!machine::requireImage("Korvo Skyvault Cleaner Tool")) return 1;
  CleanerRunner runner;
  return runApplicationEntry(argc, argv, runner);
}
