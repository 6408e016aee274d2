// Windows Installer: the product registrations of "<image>/.machine/installer.sqlite", the
// calls the Windows programs make on the service, and stand-in packages.
//
// A registration keeps the registry keys the real service keeps in step with it (all in the
// 64-bit view unless said otherwise):
//   - HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<code> (in the 32-bit view for a
//     32-bit package): DisplayName, DisplayVersion, Publisher, InstallLocation, UninstallString
//     "MsiExec.exe /X<code>", WindowsInstaller 1;
//   - HKCR\Installer\Products\<packed code> (ProductName) and HKCR\Installer\Features\<packed>;
//   - the InstallProperties key (LocalPackage, DisplayName, ...) of the product's packed code
//     below HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Installer\UserData\S-1-5-18\Products;
//   - with an "UpgradeCode" property, HKCR\Installer\UpgradeCodes\<packed upgrade code> holding
//     an empty value named by the packed product code.
// The service knows a product only while both its registration and its Installer\Products key
// exist: a clean-up that deleted the key makes it unknown, as on Windows.
//
// A stand-in package is a text file: the line "MSI-STAND-IN 1", then "Name=Value" lines.
//
// Sizes given and returned in `chars` count UTF-16 units, as the system's buffers do: on input
// the buffer's size with its terminating zero, on output the value's length without it.
//
// Thread safety: every function may be called from any thread; the user-interface settings
// are those of the process.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace winplat {

inline constexpr int INSTALLSTATE_INVALIDARG = -2;
inline constexpr int INSTALLSTATE_UNKNOWN = -1;
inline constexpr int INSTALLSTATE_ADVERTISED = 1;
inline constexpr int INSTALLSTATE_ABSENT = 2;
inline constexpr int INSTALLSTATE_DEFAULT = 5;

inline constexpr int INSTALLLEVEL_DEFAULT = 0;

inline constexpr int INSTALLUILEVEL_NOCHANGE = 0;
inline constexpr int INSTALLUILEVEL_DEFAULT = 1;
inline constexpr int INSTALLUILEVEL_NONE = 2;
inline constexpr int INSTALLUILEVEL_BASIC = 3;
inline constexpr int INSTALLUILEVEL_REDUCED = 4;
inline constexpr int INSTALLUILEVEL_FULL = 5;

// Message types: the kind in the high byte; a filter holds bit (1 << kind).
inline constexpr std::uint32_t INSTALLMESSAGE_FATALEXIT = 0x00000000;
inline constexpr std::uint32_t INSTALLMESSAGE_ERROR = 0x01000000;
inline constexpr std::uint32_t INSTALLMESSAGE_WARNING = 0x02000000;
inline constexpr std::uint32_t INSTALLMESSAGE_USER = 0x03000000;
inline constexpr std::uint32_t INSTALLMESSAGE_INFO = 0x04000000;
inline constexpr std::uint32_t INSTALLMESSAGE_FILESINUSE = 0x05000000;
inline constexpr std::uint32_t INSTALLMESSAGE_ACTIONSTART = 0x08000000;
inline constexpr std::uint32_t INSTALLMESSAGE_ACTIONDATA = 0x09000000;
inline constexpr std::uint32_t INSTALLMESSAGE_PROGRESS = 0x0A000000;

inline constexpr std::uint32_t MSIOPENPACKAGEFLAGS_IGNOREMACHINESTATE = 1;

using MsiHandle = std::uint32_t;
// The external user-interface handler: answers 1 when it handled the message.
using InstallUiHandler = int (*)(void* context, std::uint32_t messageType, const wchar_t* message);

// A product as a fixture registers it.
struct InstalledProduct {
  std::wstring code;  // braced, e.g. "{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}"
  int state = INSTALLSTATE_DEFAULT;
  // Product information ("ProductName", "VersionString", "Publisher", "InstallLocation",
  // "LocalPackage", "UpgradeCode", ...), as msiGetProductInfo returns it.
  std::map<std::wstring, std::wstring> properties;
  bool package32Bit = true;
  // What msiConfigureProductEx does: the messages it sends, then its result; with result 0
  // and the state "absent" the product is removed with these keys (full paths with a root
  // name, in the 64-bit view) and files (Windows paths).
  int uninstallResult = 0;
  std::vector<std::pair<std::uint32_t, std::wstring>> uninstallMessages;
  std::vector<std::wstring> removesKeys;
  std::vector<std::wstring> removesFiles;
};

// True for a braced product code of 38 characters ("{" 8-4-4-4-12 hexadecimal digits "}").
[[nodiscard]] bool isProductCode(std::wstring_view code);
// The registry's packed form of a product code (the service's key names); empty when `code`
// is not a product code.
[[nodiscard]] std::wstring packedProductCode(std::wstring_view code);

// Registers (or replaces) a product and writes its registry keys: 0, 87 for a malformed code,
// 5 when the store or the registry cannot be written.
[[nodiscard]] int registerProduct(const InstalledProduct& product);

// -2 for a malformed code, -1 for an unknown product, else its state.
[[nodiscard]] int msiQueryProductState(std::wstring_view productCode);
// Stores the property's value in *value: 0; 234 when it does not fit `*chars` (with the
// needed length in *chars and *value empty); 1605 for an unknown product, 1608 for an
// unknown property, 87 for a malformed code.
[[nodiscard]] int msiGetProductInfo(std::wstring_view productCode, std::wstring_view property, std::wstring* value,
                                    std::uint32_t* chars);
// Returns the previous level; INSTALLUILEVEL_NOCHANGE only reads it (the default is
// INSTALLUILEVEL_DEFAULT).
int msiSetInternalUI(int level);
// Installs `handler` for the messages whose kind bit is in `filter` (0 removes it) and
// returns the previous handler.
InstallUiHandler msiSetExternalUI(InstallUiHandler handler, std::uint32_t filter, void* context);
// Runs the product's scripted configuration: delivers each scripted message the filter lets
// through to the external handler, writes a journal line ("installer", "configure <code>
// level <n> state <n> command line <text>"), and returns the scripted result. A result of 0
// with INSTALLSTATE_ABSENT removes the product, its registry keys and what it lists, going on
// past what cannot be removed; when anything stays the uninstall failed: 1603, and the
// stand-in keeps its record of the product. 1603 too when the journal cannot be written
// (nothing is run). 1605 for an unknown product, 87 for a malformed code.
[[nodiscard]] int msiConfigureProductEx(std::wstring_view productCode, int installLevel, int installState,
                                        std::wstring_view commandLine);

// Opens a stand-in package by its Windows path: 0 with the handle in *handle; 1619 when the
// file cannot be read, 1620 when it is not a stand-in package.
[[nodiscard]] int msiOpenPackageEx(std::wstring_view packagePath, std::uint32_t options, MsiHandle* handle);
// A package property: 0 (an undefined property is empty), 234 as msiGetProductInfo, 6 for an
// unknown handle.
[[nodiscard]] int msiGetProperty(MsiHandle handle, std::wstring_view name, std::wstring* value, std::uint32_t* chars);
// 0, or 6 for an unknown handle.
[[nodiscard]] int msiCloseHandle(MsiHandle handle);

}  // namespace winplat
