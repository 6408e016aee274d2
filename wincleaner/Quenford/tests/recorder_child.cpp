// Stands in for the console cleaner in the launcher's tests: records how it was started (its
// arguments, the raw command line, its current folder, a value of its environment, what lies
// beside it, and which of that, or its folder itself, a user who is no administrator could
// change) to the machine path in RECORDER_OUTPUT, outside the unpack folder, and exits with the
// code in RECORDER_EXIT.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image/MachineFs.h"
#include "platform/win/Files.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Security.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"

namespace {

std::string valueOf(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// True when the access list of `path` lets a user who is no administrator write it, delete
// it, change its list or owner, or, for a folder, add or delete entries in it.
bool userMayChange(const std::wstring& path) {
  constexpr std::uint32_t kDeleteChild = 0x40;
  constexpr std::uint32_t kAppendData = 0x4;
  const winplat::Token user{"S-1-5-21-1000-1000-1000-1002", false};
  winplat::SecurityDescriptor descriptor;
  if (winplat::getNamedSecurity(path, winplat::OWNER_SECURITY_INFORMATION | winplat::DACL_SECURITY_INFORMATION,
                                &descriptor) != 0) {
    return true;
  }
  for (const std::uint32_t right : {winplat::FILE_WRITE_DATA, kAppendData, kDeleteChild, winplat::DELETE,
                                    winplat::WRITE_DAC, winplat::WRITE_OWNER}) {
    std::uint32_t granted = 0;
    if (winplat::accessCheck(descriptor, user, right, winplat::ObjectKind::File, &granted) == 0) return true;
  }
  return false;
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
    if (const int status = winplat::listDirectory(self, L"*", &entries); status != 0) {
      record += "listing=error " + std::to_string(status) + "\n";
    }
    if (userMayChange(self)) record += "changeable=.\n";
    for (const winplat::FindEntry& entry : entries) {
      if (entry.name == L"." || entry.name == L"..") continue;
      record += "beside=" + winplat::wideToUtf8(entry.name) + "\n";
      if (userMayChange(winplat::appendPath(self, entry.name))) record += "changeable=" + winplat::wideToUtf8(entry.name) + "\n";
    }
  }
  const std::string output = valueOf("RECORDER_OUTPUT");
  // A record that cannot be written is a failed start for the test that reads it.
  if (!output.empty() && !machine::writeFileAtomic(output, record)) return 120;
  return std::atoi(valueOf("RECORDER_EXIT").c_str());
}
