#include "wintools/Morrel/Morrel.h"

#include <string>

#include "platform/win/Console.h"
#include "platform/win/Files.h"
#include "platform/win/Installer.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Security.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"

namespace morrel {
namespace {

using namespace winplat;

constexpr int kMaxTreeDepth = 10;
// The buffer the service fills with the cached package path: a longer path does not fit.
constexpr std::uint32_t kPackagePathChars = 260;
// Every message kind but files-in-use, which would wait for an answer nobody gives.
constexpr std::uint32_t kMessageFilter = 0x7FDF;

const wchar_t kInstallerKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer";
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Without a console the texts go nowhere and the work is done all the same: the output is all
// Morrel tells, and nothing could tell that it is lost.
void write(std::wstring_view text) { (void)writeConsoleWide(text); }

// Closes a handle this run opened; such a close does not fail.
void closeKey(RegKey key) { (void)regCloseKey(key); }

std::uint32_t viewFlag(bool view64) { return view64 ? KEY_WOW64_64KEY : 0; }

std::vector<std::wstring> subKeyNames(RegKey root, const std::wstring& path) {
  std::vector<std::wstring> names;
  RegKey key = 0;
  if (regOpenKey(root, path, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return names;
  std::wstring name;
  for (std::uint32_t index = 0; regEnumKey(key, index, &name) == ERROR_SUCCESS; ++index) names.push_back(name);
  closeKey(key);
  return names;
}

// Removes the product's value from every code key of `place` and queues the keys it leaves
// empty.
void releaseCodes(const KeyLocation& place, const std::wstring& packed, std::vector<KeyLocation>* queue) {
  RegKey codes = 0;
  if (regOpenKey(place.root, place.path, KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY, &codes) != ERROR_SUCCESS) return;
  std::wstring name;
  for (std::uint32_t index = 0; regEnumKey(codes, index, &name) == ERROR_SUCCESS; ++index) {
    RegKey code = 0;
    if (regOpenKey(codes, name, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &code) != ERROR_SUCCESS) continue;
    if (regDeleteValue(code, packed) == ERROR_SUCCESS) {
      write(L"\tRemoving product reference from upgrade/component code: " + name + L"\n");
      RegKeyInfo info;
      if (regQueryInfoKey(code, &info) == ERROR_SUCCESS && info.subKeys == 0 && info.values == 0) {
        write(L"\tMarking upgrade/component code: " + name + L" for deletion.\n");
        queue->push_back({place.root, place.path + L"\\" + name});
      }
    }
    closeKey(code);
  }
  closeKey(codes);
}

bool keyExists(const KeyLocation& location) {
  RegKey key = 0;
  const int status = regOpenKey(location.root, location.path, KEY_WOW64_64KEY, &key);
  if (status == ERROR_SUCCESS) closeKey(key);
  return status != ERROR_FILE_NOT_FOUND;
}

int deleteKey(RegKey root, const std::wstring& subKey, bool view64) {
  return regDeleteKey(root, subKey, viewFlag(view64));
}

}  // namespace

std::wstring packProductCode(std::wstring_view productCode) { return packedProductCode(productCode); }

int msiMessagePrinter(void*, std::uint32_t, const wchar_t* message) {
  if (message != nullptr && message[0] != L'\0') write(std::wstring(message) + L"\n");
  return 1;
}

int takeKeyOwnership(RegKey key) {
  SecurityDescriptor descriptor;
  descriptor.owner = kSidAdministrators;
  return regSetKeySecurity(key, OWNER_SECURITY_INFORMATION, descriptor);
}

int grantAdministratorsFullAccess(RegKey key, std::uint32_t accessMask) {
  SecurityDescriptor current;
  int status = regGetKeySecurity(key, DACL_SECURITY_INFORMATION, &current);
  if (status != ERROR_SUCCESS) return status;
  const ExplicitAccess entry{kSidAdministrators, TrusteeKind::WellKnownGroup, accessMask, AccessMode::Set,
                             SUB_CONTAINERS_AND_OBJECTS_INHERIT};
  Acl merged;
  status = setEntriesInAcl({entry}, current.dacl ? &*current.dacl : nullptr, &merged);
  if (status != ERROR_SUCCESS) return status;
  SecurityDescriptor updated;
  updated.dacl = std::move(merged);
  return regSetKeySecurity(key, DACL_SECURITY_INFORMATION, updated);
}

int fixKeySecurity(const std::wstring& subKey, RegKey root, bool view64) {
  // Ownership first, through the take-ownership right alone: a list that refuses
  // Administrators refuses reading and rewriting it until they own the key.
  RegKey key = 0;
  int status = regOpenKey(root, subKey, WRITE_OWNER | viewFlag(view64), &key);
  if (status != ERROR_SUCCESS) return status;
  status = takeKeyOwnership(key);
  closeKey(key);
  if (status != ERROR_SUCCESS) return status;
  status = regOpenKey(root, subKey, READ_CONTROL | WRITE_DAC | viewFlag(view64), &key);
  if (status != ERROR_SUCCESS) return status;
  status = grantAdministratorsFullAccess(key, GENERIC_ALL);
  closeKey(key);
  return status;
}

int deleteKeyTree(RegKey root, const std::wstring& subKey, bool view64, int depth) {
  RegKey key = 0;
  int status = regOpenKey(root, subKey, KEY_ALL_ACCESS | viewFlag(view64), &key);
  if (status == ERROR_ACCESS_DENIED && fixKeySecurity(subKey, root, view64) == ERROR_SUCCESS) {
    status = regOpenKey(root, subKey, KEY_ALL_ACCESS | viewFlag(view64), &key);
  }
  if (status != ERROR_SUCCESS) return status;
  std::wstring child;
  // Always index 0: each deleted child moves the next one up.
  while (depth + 1 <= kMaxTreeDepth && regEnumKey(key, 0, &child) == ERROR_SUCCESS) {
    if (deleteKeyTree(root, subKey + L"\\" + child, view64, depth + 1) != ERROR_SUCCESS) break;
  }
  RegKeyInfo info;
  status = regQueryInfoKey(key, &info);
  closeKey(key);
  if (status != ERROR_SUCCESS) return status;
  // The system refuses to delete a key with children, and rewriting its security would only
  // open up a key that stays.
  if (info.subKeys != 0) return ERROR_ACCESS_DENIED;
  status = deleteKey(root, subKey, view64);
  if (status == ERROR_ACCESS_DENIED && fixKeySecurity(subKey, root, view64) == ERROR_SUCCESS) {
    status = deleteKey(root, subKey, view64);
  }
  return status;
}

bool cleanInstallerRegistration(std::wstring_view productCode) {
  // A malformed code would pack to a short or empty name, and "Installer\Products\" plus an
  // empty name is every product's registration.
  const std::wstring packed = packProductCode(productCode);
  if (packed.empty()) return false;

  std::vector<KeyLocation> productPlaces{{HKEY_CLASSES_ROOT, L"Installer\\Products"},
                                         {HKEY_CLASSES_ROOT, L"Installer\\Features"}};
  std::vector<KeyLocation> codePlaces{{HKEY_CLASSES_ROOT, L"Installer\\UpgradeCodes"},
                                      {HKEY_LOCAL_MACHINE, std::wstring(kInstallerKey) + L"\\UpgradeCodes"}};
  const std::wstring userData = std::wstring(kInstallerKey) + L"\\UserData";
  for (const std::wstring& user : subKeyNames(HKEY_LOCAL_MACHINE, userData)) {
    productPlaces.push_back({HKEY_LOCAL_MACHINE, userData + L"\\" + user + L"\\Products"});
    codePlaces.push_back({HKEY_LOCAL_MACHINE, userData + L"\\" + user + L"\\Components"});
  }
  for (const std::wstring& hive : subKeyNames(HKEY_USERS, L"")) {
    const std::wstring middle = hive + L"\\Software\\Microsoft\\Installer\\";
    productPlaces.push_back({HKEY_USERS, middle + L"Products"});
    productPlaces.push_back({HKEY_USERS, middle + L"Features"});
    codePlaces.push_back({HKEY_USERS, middle + L"UpgradeCodes"});
  }

  std::vector<KeyLocation> queue;
  for (const KeyLocation& place : codePlaces) releaseCodes(place, packed, &queue);
  for (const KeyLocation& place : productPlaces) queue.push_back({place.root, place.path + L"\\" + packed});
  queue.push_back({HKEY_LOCAL_MACHINE, kUninstallKey + std::wstring(productCode)});

  write(L"\tStart removing entries.\n");
  bool complete = true;
  for (const KeyLocation& location : queue) {
    // What stayed is asked of the registry itself right after.
    (void)deleteKeyTree(location.root, location.path, true, 0);
    if (keyExists(location)) complete = false;
  }
  return complete;
}

bool isCachedPackagePath(std::wstring_view packagePath) {
  std::wstring full;
  if (fullPath(packagePath, &full) != ERROR_SUCCESS) return false;
  const size_t slash = full.rfind(L'\\');
  if (slash == std::wstring::npos) return false;
  const std::wstring folder = full.substr(0, slash);
  const std::wstring name = full.substr(slash + 1);
  std::wstring installerFolder;
  if (fullPath(windowsDirectory() + L"\\Installer", &installerFolder) != ERROR_SUCCESS) return false;
  if (!equalNoCase(folder, installerFolder)) return false;
  if (name.size() <= 4 || !equalNoCase(std::wstring_view(name).substr(name.size() - 4), L".msi")) return false;
  std::uint32_t folderAttributes = 0;
  std::uint32_t attributes = 0;
  if (getAttributes(folder, &folderAttributes) != ERROR_SUCCESS ||
      (folderAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || getAttributes(full, &attributes) != ERROR_SUCCESS) {
    return false;
  }
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool cleanupProduct(std::wstring_view productCode) {
  if (!isProductCode(productCode)) return false;
  const int state = msiQueryProductState(productCode);
  if (state == INSTALLSTATE_UNKNOWN || state == INSTALLSTATE_INVALIDARG) return false;

  std::wstring package;
  std::uint32_t chars = kPackagePathChars;
  if (msiGetProductInfo(productCode, L"LocalPackage", &package, &chars) != ERROR_SUCCESS) {
    // A registration without a usable cached package is the damaged state this tool exists
    // for: remove it from the registry.
    write(L"Attempting cleanup.\n");
    return cleanInstallerRegistration(productCode);
  }
  write(L"Cached package path: " + package + L"\n");

  std::uint32_t attributes = 0;
  bool success = false;
  if (getAttributes(package, &attributes) == ERROR_SUCCESS) {
    write(L"Cached package exists, attempting uninstall.\n");
    const int previousLevel = msiSetInternalUI(INSTALLUILEVEL_NONE);
    const InstallUiHandler previousHandler = msiSetExternalUI(msiMessagePrinter, kMessageFilter, nullptr);
    const int result = msiConfigureProductEx(productCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L"");
    write(L"Uninstall attempt returned: " + std::to_wstring(static_cast<unsigned>(result)) + L".\n");
    msiSetExternalUI(previousHandler, 0, nullptr);
    msiSetInternalUI(previousLevel);
    success = result == ERROR_SUCCESS;
    if (!success) {
      write(L"Attempting cleanup.\n");
      success = cleanInstallerRegistration(productCode);
    }
  } else {
    write(L"Attempting cleanup.\n");
    success = cleanInstallerRegistration(productCode);
  }
  // The path comes from a registration anyone with write access to the registry could have
  // pointed elsewhere: only a cached package of the installer's own folder goes.
  if (success && isCachedPackagePath(package)) {
    if (const int status = deleteFile(package); status != ERROR_SUCCESS) {
      write(L"Cached package could not be deleted: " + package + L" (error " +
            std::to_wstring(static_cast<unsigned>(status)) + L").\n");
    }
  }
  return success;
}

int wWinMain(const std::vector<std::wstring>& arguments) {
  const bool attached = attachParentConsole();
  if (attached) setConsoleTextMode(true);
  if (arguments.size() >= 2) {
    const std::wstring& option = arguments[0];
    if (option.size() == 2 && option[0] == L'/' && (option[1] == L'z' || option[1] == L'Z')) {
      const bool success = cleanupProduct(arguments[1]);
      write(std::wstring(L"Cleanup returned: ") + (success ? L"success" : L"failure"));
    }
    write(L"\nCleanup for Product Code: " + arguments[1] + L" Completed.\n");
  }
  return -1;
}

}  // namespace morrel
