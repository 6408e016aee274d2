// Plays the programs that the family clean-ups start (uninstallers, stubs, hooks, system
// commands) in tests: appends "<its own path>|<working folder>|<arguments>" to
// "C:\family-probe-starts.txt" (outside the folders the clean-ups delete) and ends with the
// number written in "<its own path>.exit" (0 when there is none); 96 to 99 when it cannot learn
// its own path, record its start whole or read that number.
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"

int main(int argc, char** argv) {
  std::wstring self;
  if (winplat::moduleFileName(&self) != winplat::ERROR_SUCCESS) return 99;
  std::string line = winplat::wideToUtf8(self) + "|" + winplat::wideToUtf8(winplat::currentDirectory()) + "|";
  for (int index = 1; index < argc; ++index) line += std::string(index > 1 ? " " : "") + argv[index];
  line += "\n";

  std::unique_ptr<winplat::FileHandle> starts;
  if (winplat::FileHandle::open(L"C:\\family-probe-starts.txt", winplat::GENERIC_WRITE, 0, winplat::Disposition::OpenAlways, 0,
                                &starts) != winplat::ERROR_SUCCESS) {
    return 98;
  }
  // A start that is not recorded whole must not pass for one that was.
  if (starts->seekToEnd() != winplat::ERROR_SUCCESS || starts->write(line) != winplat::ERROR_SUCCESS) return 97;
  starts.reset();

  std::unique_ptr<winplat::FileHandle> exit;
  if (winplat::FileHandle::open(self + L".exit", winplat::GENERIC_READ, winplat::FILE_SHARE_READ,
                                winplat::Disposition::OpenExisting, 0, &exit) != winplat::ERROR_SUCCESS) {
    return 0;
  }
  char buffer[16] = {};
  std::size_t got = 0;
  if (exit->read(buffer, sizeof buffer - 1, &got) != winplat::ERROR_SUCCESS) return 96;
  return std::atoi(buffer);
}
