// Morrel: removes one product from Windows Installer. It asks the installer service to
// uninstall the product silently from its cached package and, when that fails or no cached
// package exists, deletes the product's registration from the registry itself.
//
// Every registry access is in the 64-bit view. Output goes to the parent's console as wide
// text in text mode. One thread; nothing here is meant for concurrent use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Registry.h"

namespace morrel {

// A registry place: a root and a sub-key path below it.
struct KeyLocation {
  winplat::RegKey root = 0;
  std::wstring path;
};

// The program: `arguments` are the split command line without the program name. Returns the
// exit code, always -1.
[[nodiscard]] int wWinMain(const std::vector<std::wstring>& arguments);

// The "/z" job: true when the product was uninstalled or its registration removed completely.
[[nodiscard]] bool cleanupProduct(std::wstring_view productCode);

// Deletes the product's registration keys. True only when every queued key that existed is
// gone; false for anything but a braced product code, before any key is touched.
[[nodiscard]] bool cleanInstallerRegistration(std::wstring_view productCode);

// The installer's packed form of a braced product code (the case of the letters kept); empty
// for anything but a braced product code.
[[nodiscard]] std::wstring packProductCode(std::wstring_view productCode);

// The external user-interface handler: writes a non-empty message and a line end; answers 1.
int msiMessagePrinter(void* context, std::uint32_t messageType, const wchar_t* message);

// Deletes `subKey` of `root` with its subtree down to 10 levels below it (`depth` counts the
// levels already descended). A key that the access list keeps from opening gets its security
// repaired and is opened again; a key that keeps children is neither deleted nor repaired.
// Returns 0 or the system error code of the first failure.
[[nodiscard]] int deleteKeyTree(winplat::RegKey root, const std::wstring& subKey, bool view64, int depth);

// Makes the Administrators group owner of the key and grants it full access: 0 or the error.
[[nodiscard]] int fixKeySecurity(const std::wstring& subKey, winplat::RegKey root, bool view64);
[[nodiscard]] int takeKeyOwnership(winplat::RegKey key);
[[nodiscard]] int grantAdministratorsFullAccess(winplat::RegKey key, std::uint32_t accessMask);

// True when `packagePath` may be deleted as the cached package: a regular file (no link)
// directly inside "%WINDIR%\Installer\" whose name ends in ".msi".
[[nodiscard]] bool isCachedPackagePath(std::wstring_view packagePath);

}  // namespace morrel
