// Stands in for the console cleaner in the launcher's tests: records how it was started (its
// arguments, the raw command line, its current folder, a value of its environment and what
// lies beside it) to the machine path in RECORDER_OUTPUT, outside the unpack folder, and exits
// with the code in RECORDER_EXIT.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image/MachineFs.h"
#include "platform/win/Files.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"

namespace {

std::string valueOf(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

}  // namespace

int main(int argc, char** argv) {
  std::string record;
  for (int index = 1; index < argc; ++index) record += "arg=" + std::string(argv[index]) + "\n";
  record += "cmdline=" + valueOf("MACHINE_CMDLINE") + "\n";
  record += "cwd=" + valueOf("MACHINE_WINDOWS_CWD") + "\n";
  record += "mark=" + valueOf("RECORDER_MARK") + "\n";
  std::wstring self;
  if (winplat::moduleFileName(&self) == 0 && winplat::removeFileSpec(&self)) {
    std::vector<winplat::FindEntry> entries;
    winplat::listDirectory(self, L"*", &entries);
    for (const winplat::FindEntry& entry : entries) {
      if (entry.name != L"." && entry.name != L"..") record += "beside=" + winplat::wideToUtf8(entry.name) + "\n";
    }
  }
  const std::string output = valueOf("RECORDER_OUTPUT");
  if (!output.empty()) machine::writeFileAtomic(output, record);
  return std::atoi(valueOf("RECORDER_EXIT").c_str());
}
