// The application executable of the bundle (Contents/MacOS).
#include <cstdio>

#include "macapp/app/Startup.h"
#include "platform/image/MachineImage.h"
#include "platform/mac/RunningProgram.h"

namespace {

constexpr const char* kProgram = "Korvo Skyvault Cleaner Tool";

}  // namespace

int main(int argc, char** argv) {
  if (!machine::requireImage(kProgram, machine::Os::MacOS)) return 1;
  // The application finds its bundle, removal list and library where the machine sees them; a
  // copy started from outside the image has none of them, and its elevated restart would find
  // no program to start.
  if (!macplat::runningExecutablePath()) {
    std::fprintf(stderr,
                 "%s: started outside the machine image; it must be installed inside the image (see the README "
                 "section \"Running the macOS cleaner from a script\"); refusing to touch this machine\n",
                 kProgram);
    return 1;
  }
  CleanerRunner runner;
  return runApplicationEntry(argc, argv, runner);
}
