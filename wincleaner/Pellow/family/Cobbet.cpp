#include "wincleaner/Pellow/family/Cobbet.h"

#include <cstdint>

#include "platform/win/Installer.h"
#include "platform/win/WinErrors.h"

namespace pellow {
namespace {

// Every message type but files-in-use: a package opened only to read a property must never
// wait for a person to close a program.
constexpr std::uint32_t kAllMessagesButFilesInUse = 0x7FDF;

int answerHandled(void*, std::uint32_t, const wchar_t*) { return 1; }

}  // namespace

std::wstring GetMSIProperty(std::wstring_view packagePath, std::wstring_view propertyName) {
  const int previousLevel = winplat::msiSetInternalUI(winplat::INSTALLUILEVEL_NONE);
  const winplat::InstallUiHandler previousHandler =
      winplat::msiSetExternalUI(&answerHandled, kAllMessagesButFilesInUse, nullptr);

  std::wstring value;
  winplat::MsiHandle package = 0;
  if (winplat::msiOpenPackageEx(packagePath, winplat::MSIOPENPACKAGEFLAGS_IGNOREMACHINESTATE, &package) ==
      winplat::ERROR_SUCCESS) {
    // The system's two-step read: an empty buffer gives the length, then a buffer with room
    // for the value and its terminating zero.
    std::wstring probe;
    std::uint32_t chars = 0;
    const int status = winplat::msiGetProperty(package, propertyName, &probe, &chars);
    if ((status == winplat::ERROR_SUCCESS || status == winplat::ERROR_MORE_DATA) && chars != 0) {
      std::uint32_t size = chars + 1;
      if (winplat::msiGetProperty(package, propertyName, &value, &size) != winplat::ERROR_SUCCESS) value.clear();
    }
    // Fails only for a handle msiOpenPackageEx did not just give; the property is read either way.
    (void)winplat::msiCloseHandle(package);
  }

  winplat::msiSetExternalUI(previousHandler, 0, nullptr);
  winplat::msiSetInternalUI(previousLevel);
  return value;
}

}  // namespace pellow
