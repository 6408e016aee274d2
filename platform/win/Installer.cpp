/*
 * Keeps the installer's product registrations in an SQLite store, with the registry keys that go
 * with them, and answers product queries from both. It also holds text packages and user-interface
 * settings in process memory. registerProduct replaces a product's rows and writes its keys inside
 * one store transaction. knownProduct checks for both the row and the HKCR Installer\Products key
 * before any product query. msiConfigureProductEx replays scripted messages to the external
 * handler and, for a successful removal, runs removeProduct in a transaction. Store work runs
 * under the store's recursive lock, while the UI settings, open packages and handle counter share
 * UiState's mutex.
 */
#include "platform/win/Installer.h"

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <optional>

#include "platform/image/Journal.h"
#include "platform/image/MachineFs.h"
#include "platform/win/Registry.h"
#include "platform/win/WinErrors.h"
#include "platform/win/Text.h"
#include "platform/win/StateStore.h"

namespace winplat {
namespace {

using detail::Statement;
using detail::StateStore;

// The exact first line a package file must carry; msiOpenPackageEx compares it after stripping a
// trailing carriage return.
constexpr std::string_view kPackageMagic = "MSI-STAND-IN 1";
constexpr const wchar_t* kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const wchar_t* kUserDataProducts =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\";

// Codes compare without regard to case in every table, so a query with any spelling of a
// registered code finds its rows. Messages and removals are ordered by position within one code.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS products(code TEXT PRIMARY KEY COLLATE NOCASE, state INTEGER NOT NULL,"
    " package32 INTEGER NOT NULL, result INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS properties(code TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL,"
    " value TEXT NOT NULL, PRIMARY KEY (code, name));"
    "CREATE TABLE IF NOT EXISTS messages(code TEXT NOT NULL COLLATE NOCASE, position INTEGER NOT NULL,"
    " type INTEGER NOT NULL, text TEXT NOT NULL, PRIMARY KEY (code, position));"
    "CREATE TABLE IF NOT EXISTS removals(code TEXT NOT NULL COLLATE NOCASE, position INTEGER NOT NULL,"
    " kind TEXT NOT NULL, path TEXT NOT NULL, PRIMARY KEY (code, position));";

// Null when the store cannot be opened; callers map that to their own error code.
[[nodiscard]] StateStore* installerStore() { return StateStore::open("installer.sqlite", kSchema); }

// Process-wide settings and open packages, all guarded by `lock`.
struct UiState {
  std::mutex lock;
  int level = INSTALLUILEVEL_DEFAULT;
  InstallUiHandler handler = nullptr;
  std::uint32_t filter = 0;
  void* context = nullptr;
  // Open packages by handle, each a map of property name to value.
  std::map<MsiHandle, std::map<std::wstring, std::wstring>> packages;
  // Handles start at 1 and only grow, so a closed handle is never handed out again while the
  // counter does not wrap.
  MsiHandle nextPackage = 1;
};

[[nodiscard]] UiState& ui() {
  static UiState state;
  return state;
}

// Upper-cases each unit on its own, used to match root names such as "hklm" against "HKLM".
[[nodiscard]] std::wstring upper(std::wstring_view text) {
  std::wstring result(text);
  for (wchar_t& character : result) character = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(character)));
  return result;
}

// Hands a value out through a caller's buffer of `*chars` units.
[[nodiscard]] int giveValue(const std::wstring& found, std::wstring* value, std::uint32_t* chars) {
  // Example: for "abc" the length is 3, so `*chars` must be at least 4. With 3 the call answers
  // ERROR_MORE_DATA, sets `*chars` to 3 and leaves `*value` as the caller left it.
  const auto length = static_cast<std::uint32_t>(utf16Length(found));
  if (length + 1 > *chars) {
    *chars = length;
    return ERROR_MORE_DATA;
  }
  *value = found;
  *chars = length;
  return ERROR_SUCCESS;
}

// Empty optional when no row matches. The name is compared exactly, since `name` has no NOCASE
// collation.
[[nodiscard]] std::optional<std::wstring> property(StateStore& store, const std::string& code, std::wstring_view name) {
  Statement query(store, "SELECT value FROM properties WHERE code = ? AND name = ?");
  query.bind(1, code).bind(2, wideToUtf8(name));
  if (query.step() != SQLITE_ROW) return std::nullopt;
  return utf8ToWide(query.text(0));
}

// Only the 64-bit view is checked.
[[nodiscard]] bool registryKeyExists(RegKey root, std::wstring_view path) {
  RegKey key = 0;
  if (regOpenKey(root, path, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
  (void)regCloseKey(key);  // a handle just opened closes
  return true;
}

// Every value is attempted even after one fails, because the call comes before `&& written`. The
// result is false if the key cannot be created or any value failed.
[[nodiscard]] bool writeKey(RegKey root, const std::wstring& path, std::uint32_t view,
                            const std::vector<std::pair<std::wstring, RegValue>>& values) {
  RegKey key = 0;
  if (regCreateKey(root, path, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return false;
  bool written = true;
  for (const auto& [name, value] : values) written = regSetValue(key, name, value) == ERROR_SUCCESS && written;
  (void)regCloseKey(key);  // a handle just opened closes
  return written;
}

// A full key path "HKLM\..." split into its root and the rest.
[[nodiscard]] bool splitKeyPath(std::wstring_view path, RegKey* root, std::wstring* rest) {
  // With no backslash the whole path is the root name and the rest is empty, so "HKCU" alone gives
  // HKEY_CURRENT_USER and "".
  const size_t slash = path.find(L'\\');
  const std::wstring name = upper(path.substr(0, slash));
  // Example: "hklm\SOFTWARE\App" upper-cases to "HKLM", giving HKEY_LOCAL_MACHINE with the rest
  // "SOFTWARE\App". An unknown root name returns false and leaves both outputs untouched.
  if (name == L"HKLM" || name == L"HKEY_LOCAL_MACHINE") *root = HKEY_LOCAL_MACHINE;
  else if (name == L"HKU" || name == L"HKEY_USERS") *root = HKEY_USERS;
  else if (name == L"HKCR" || name == L"HKEY_CLASSES_ROOT") *root = HKEY_CLASSES_ROOT;
  else if (name == L"HKCU" || name == L"HKEY_CURRENT_USER") *root = HKEY_CURRENT_USER;
  else return false;
  *rest = slash == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(slash + 1));
  return true;
}

// The product's registration and its key in the registry, or the Windows answer why not.
[[nodiscard]] int knownProduct(StateStore& store, std::wstring_view code, std::string* stored) {
  // A malformed code is rejected before the store is touched.
  if (!isProductCode(code)) return ERROR_INVALID_PARAMETER;
  Statement query(store, "SELECT code FROM products WHERE code = ?");
  query.bind(1, wideToUtf8(code));
  if (query.step() != SQLITE_ROW) return ERROR_UNKNOWN_PRODUCT;
  // A row without its HKCR Installer\Products key counts as unknown, so deleting the key outside
  // this code unregisters the product.
  if (!registryKeyExists(HKEY_CLASSES_ROOT, L"Installer\\Products\\" + packedProductCode(code))) return ERROR_UNKNOWN_PRODUCT;
  *stored = query.text(0);
  return ERROR_SUCCESS;
}

// Removes what the product's uninstall removes, going on past what stays. False when anything
// stays (a key that is missing counts as removed).
[[nodiscard]] bool removeProduct(StateStore& store, const std::string& code) {
  // `code` is the stored spelling from knownProduct, so the uninstall key name matches what
  // registerProduct wrote.
  const std::wstring wideCode = utf8ToWide(code);
  const std::wstring packed = packedProductCode(wideCode);
  Statement product(store, "SELECT package32 FROM products WHERE code = ?");
  product.bind(1, code);
  // With no row, the 64-bit view is used for the uninstall key.
  const bool package32 = product.step() == SQLITE_ROW && product.number(0) != 0;
  std::optional<std::wstring> upgrade = property(store, code, L"UpgradeCode");

  bool removed = true;
  // A missing key or tree counts as removed; any other failure marks the removal as incomplete but
  // does not stop the later deletions.
  const auto deleteTree = [&removed](RegKey root, const std::wstring& path, std::uint32_t view) {
    const int status = detail::regDeleteTreeAsService(root, path, view);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) removed = false;
  };
  deleteTree(HKEY_LOCAL_MACHINE, kUninstallKey + wideCode, package32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
  deleteTree(HKEY_CLASSES_ROOT, L"Installer\\Products\\" + packed, KEY_WOW64_64KEY);
  deleteTree(HKEY_CLASSES_ROOT, L"Installer\\Features\\" + packed, KEY_WOW64_64KEY);
  deleteTree(HKEY_LOCAL_MACHINE, kUserDataProducts + packed, KEY_WOW64_64KEY);
  // The upgrade key is shared by every product with that upgrade code. Only this product's value
  // is deleted, and the key itself goes only once it holds no values or subkeys.
  if (upgrade && isProductCode(*upgrade)) {
    const std::wstring upgradeKey = L"Installer\\UpgradeCodes\\" + packedProductCode(*upgrade);
    RegKey key = 0;
    if (regOpenKey(HKEY_CLASSES_ROOT, upgradeKey, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
      const int deleted = regDeleteValue(key, packed);
      if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) removed = false;
      RegKeyInfo info;
      // If the key cannot be queried it counts as not empty and stays.
      const bool empty = regQueryInfoKey(key, &info) == ERROR_SUCCESS && info.subKeys == 0 && info.values == 0;
      (void)regCloseKey(key);  // a handle just opened closes
      if (empty) deleteTree(HKEY_CLASSES_ROOT, upgradeKey, KEY_WOW64_64KEY);
    }
  }
  // Paths are removed in registration order: every listed key first, then every listed file,
  // because registerProduct numbers them that way.
  Statement removals(store, "SELECT kind, path FROM removals WHERE code = ? ORDER BY position");
  removals.bind(1, code);
  while (removals.step() == SQLITE_ROW) {
    const std::string path = removals.text(1);
    if (removals.text(0) == "key") {
      RegKey root = 0;
      std::wstring rest;
      // A path with no known root name cannot be removed, so it counts as staying.
      if (splitKeyPath(utf8ToWide(path), &root, &rest)) {
        deleteTree(root, rest, KEY_WOW64_64KEY);
      } else {
        removed = false;
      }
    } else if (!machine::removeTree(path, machine::noFollow())) {
      // The service runs as SYSTEM: a link planted in a user's folder must not lead it.
      removed = false;
    }
  }
  // The rows are deleted even when something stayed. The caller then skips the commit, so the
  // transaction that holds these deletions is not committed.
  for (const char* table : {"products", "properties", "messages", "removals"}) {
    Statement remove(store, (std::string("DELETE FROM ") + table + " WHERE code = ?").c_str());
    if (!remove.bind(1, code).run()) removed = false;
  }
  return removed;
}

}  // namespace

// Example: "{12345678-ABCD-EF01-2345-6789ABCDEF01}" has 38 characters, with dashes at indexes 9,
// 14, 19 and 24 and hexadecimal digits elsewhere. Letters of either case pass.
bool isProductCode(std::wstring_view code) {
  if (code.size() != 38 || code.front() != L'{' || code.back() != L'}') return false;
  for (size_t index = 1; index < 37; ++index) {
    const bool dash = index == 9 || index == 14 || index == 19 || index == 24;
    if (dash ? code[index] != L'-' : std::iswxdigit(static_cast<wint_t>(code[index])) == 0) return false;
  }
  return true;
}

// Drops the braces and dashes, leaving 32 digits. The first three groups (8, 4 and 4 digits) are
// reversed, and each of the remaining 8 digit pairs is swapped.
std::wstring packedProductCode(std::wstring_view code) {
  if (!isProductCode(code)) return {};
  std::wstring digits;
  for (wchar_t character : code.substr(1, 36)) {
    if (character != L'-') digits.push_back(character);
  }
  std::wstring packed;
  // The reverse iterators run from digit start+length-1 down to digit start. For {0, 8} that is
  // digits 7 down to 0.
  for (auto [start, length] : {std::pair<size_t, size_t>{0, 8}, {8, 4}, {12, 4}}) {
    packed.append(digits.rbegin() + static_cast<std::ptrdiff_t>(32 - start - length),
                  digits.rbegin() + static_cast<std::ptrdiff_t>(32 - start));
  }
  // Example: "{12345678-ABCD-EF01-2345-6789ABCDEF01}" packs to "87654321" + "DCBA" + "10FE" +
  // "32547698BADCFE10".
  for (size_t index = 16; index < 32; index += 2) {
    packed.push_back(digits[index + 1]);
    packed.push_back(digits[index]);
  }
  return packed;
}

int registerProduct(const InstalledProduct& product) {
  if (!isProductCode(product.code)) return ERROR_INVALID_PARAMETER;
  StateStore* store = installerStore();
  if (store == nullptr) return ERROR_ACCESS_DENIED;
  // The store lock is held across the whole transaction, so no other thread sees a product half
  // replaced.
  std::lock_guard<std::recursive_mutex> guard(store->lock());
  detail::Transaction transaction(*store);
  if (!transaction.begun()) return ERROR_ACCESS_DENIED;
  const std::string code = wideToUtf8(product.code);
  // Deleting every earlier row first makes registration replace a product rather than add
  // duplicate rows to it.
  for (const char* table : {"products", "properties", "messages", "removals"}) {
    Statement remove(*store, (std::string("DELETE FROM ") + table + " WHERE code = ?").c_str());
    if (!remove.bind(1, code).run()) return ERROR_ACCESS_DENIED;
  }
  Statement insert(*store, "INSERT INTO products(code, state, package32, result) VALUES (?, ?, ?, ?)");
  insert.bind(1, code).bind(2, std::int64_t{product.state}).bind(3, std::int64_t{product.package32Bit ? 1 : 0});
  bool written = insert.bind(4, std::int64_t{product.uninstallResult}).run();
  for (const auto& [name, value] : product.properties) {
    Statement row(*store, "INSERT INTO properties(code, name, value) VALUES (?, ?, ?)");
    written = row.bind(1, code).bind(2, wideToUtf8(name)).bind(3, wideToUtf8(value)).run() && written;
  }
  // One counter numbers messages and then removals. With two messages (positions 0 and 1), the
  // first removal gets 2. Each table's ORDER BY position still keeps insertion order.
  std::int64_t position = 0;
  for (const auto& [type, text] : product.uninstallMessages) {
    Statement row(*store, "INSERT INTO messages(code, position, type, text) VALUES (?, ?, ?, ?)");
    written = row.bind(1, code).bind(2, position++).bind(3, std::int64_t{type}).bind(4, wideToUtf8(text)).run() && written;
  }
  auto removal = [&](const char* kind, const std::wstring& path) {
    Statement row(*store, "INSERT INTO removals(code, position, kind, path) VALUES (?, ?, ?, ?)");
    written = row.bind(1, code).bind(2, position++).bind(3, kind).bind(4, wideToUtf8(path)).run() && written;
  };
  for (const std::wstring& key : product.removesKeys) removal("key", key);
  for (const std::wstring& file : product.removesFiles) removal("file", file);
  // Returning without commit leaves the transaction uncommitted when any row failed.
  if (!written) return ERROR_ACCESS_DENIED;

  // A property that is absent gives an empty string, so its registry value is written empty.
  auto info = [&](const wchar_t* name) {
    auto found = product.properties.find(name);
    return found == product.properties.end() ? std::wstring() : found->second;
  };
  const std::wstring packed = packedProductCode(product.code);
  // The `&&` chain stops at the first key that fails, and later keys in it are not written.
  written = writeKey(HKEY_LOCAL_MACHINE, kUninstallKey + product.code,
                     product.package32Bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY,
                     {{L"DisplayName", RegValue::string(info(L"ProductName"))},
                      {L"DisplayVersion", RegValue::string(info(L"VersionString"))},
                      {L"Publisher", RegValue::string(info(L"Publisher"))},
                      {L"InstallLocation", RegValue::string(info(L"InstallLocation"))},
                      {L"UninstallString", RegValue::string(L"MsiExec.exe /X" + product.code, REG_EXPAND_SZ)},
                      {L"WindowsInstaller", RegValue::dword(1)}}) &&
            writeKey(HKEY_CLASSES_ROOT, L"Installer\\Products\\" + packed, KEY_WOW64_64KEY,
                     {{L"ProductName", RegValue::string(info(L"ProductName"))}}) &&
            writeKey(HKEY_CLASSES_ROOT, L"Installer\\Features\\" + packed, KEY_WOW64_64KEY, {}) &&
            writeKey(HKEY_LOCAL_MACHINE, kUserDataProducts + packed + L"\\InstallProperties", KEY_WOW64_64KEY,
                     {{L"LocalPackage", RegValue::string(info(L"LocalPackage"))},
                      {L"DisplayName", RegValue::string(info(L"ProductName"))},
                      {L"DisplayVersion", RegValue::string(info(L"VersionString"))}});
  // The upgrade key is written only for a well-formed upgrade code; any other UpgradeCode value is
  // still stored as a property.
  if (const std::wstring upgrade = info(L"UpgradeCode"); isProductCode(upgrade)) {
    written = writeKey(HKEY_CLASSES_ROOT, L"Installer\\UpgradeCodes\\" + packedProductCode(upgrade), KEY_WOW64_64KEY,
                       {{packed, RegValue::string(L"")}}) &&
              written;
  }
  if (!written) return ERROR_ACCESS_DENIED;
  // The rows become visible only after every registry write succeeded.
  return transaction.commit() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

int msiQueryProductState(std::wstring_view productCode) {
  if (!isProductCode(productCode)) return INSTALLSTATE_INVALIDARG;
  StateStore* store = installerStore();
  if (store == nullptr) return INSTALLSTATE_UNKNOWN;
  std::lock_guard<std::recursive_mutex> guard(store->lock());
  std::string code;
  if (knownProduct(*store, productCode, &code) != ERROR_SUCCESS) return INSTALLSTATE_UNKNOWN;
  Statement query(*store, "SELECT state FROM products WHERE code = ?");
  query.bind(1, code);
  // Returns the stored state as given at registration, with no check of its range.
  return query.step() == SQLITE_ROW ? static_cast<int>(query.number(0)) : INSTALLSTATE_UNKNOWN;
}

int msiGetProductInfo(std::wstring_view productCode, std::wstring_view property, std::wstring* value,
                      std::uint32_t* chars) {
  // `*value` is emptied first, so every failure, including ERROR_MORE_DATA, leaves it empty.
  value->clear();
  StateStore* store = installerStore();
  // A store that cannot be opened reads as an unknown product; a malformed code still gets
  // ERROR_INVALID_PARAMETER through knownProduct.
  if (store == nullptr) return ERROR_UNKNOWN_PRODUCT;
  std::lock_guard<std::recursive_mutex> guard(store->lock());
  std::string code;
  if (const int status = knownProduct(*store, productCode, &code); status != ERROR_SUCCESS) return status;
  std::optional<std::wstring> found = winplat::property(*store, code, property);
  if (!found) return ERROR_UNKNOWN_PROPERTY;
  return giveValue(*found, value, chars);
}

int msiSetInternalUI(int level) {
  std::lock_guard<std::mutex> guard(ui().lock);
  const int previous = ui().level;
  // A level of INSTALLUILEVEL_NOCHANGE only reads the current level; any other value is stored as
  // given.
  if (level != INSTALLUILEVEL_NOCHANGE) ui().level = level;
  return previous;
}

InstallUiHandler msiSetExternalUI(InstallUiHandler handler, std::uint32_t filter, void* context) {
  std::lock_guard<std::mutex> guard(ui().lock);
  const InstallUiHandler previous = ui().handler;
  // A filter of 0 clears the handler even when one is given, while `context` and the zero filter
  // are still stored.
  ui().handler = filter == 0 ? nullptr : handler;
  ui().filter = filter;
  ui().context = context;
  return previous;
}

int msiConfigureProductEx(std::wstring_view productCode, int installLevel, int installState,
                          std::wstring_view commandLine) {
  StateStore* store = installerStore();
  if (store == nullptr) return ERROR_UNKNOWN_PRODUCT;
  std::lock_guard<std::recursive_mutex> guard(store->lock());
  std::string code;
  if (const int status = knownProduct(*store, productCode, &code); status != ERROR_SUCCESS) return status;
  // A configuration the machine would not record is not run.
  if (!machine::journal("installer", "configure " + code + " level " + std::to_string(installLevel) + " state " +
                                         std::to_string(installState) + " command line " + wideToUtf8(commandLine))) {
    return ERROR_INSTALL_FAILURE;
  }
  // The settings are copied and the UI lock released before any handler runs. A handler that calls
  // msiSetExternalUI from this thread would otherwise block on that non-recursive mutex.
  InstallUiHandler handler;
  std::uint32_t filter;
  void* context;
  {
    std::lock_guard<std::mutex> uiGuard(ui().lock);
    handler = ui().handler;
    filter = ui().filter;
    context = ui().context;
  }
  std::vector<std::pair<std::uint32_t, std::wstring>> messages;
  Statement query(*store, "SELECT type, text FROM messages WHERE code = ? ORDER BY position");
  query.bind(1, code);
  while (query.step() == SQLITE_ROW) messages.emplace_back(static_cast<std::uint32_t>(query.number(0)), utf8ToWide(query.text(1)));
  for (const auto& [type, text] : messages) {
    // Example: INSTALLMESSAGE_WARNING (0x02000000) has kind 2, so it is delivered only when bit 1
    // << 2 = 4 is set in the filter. Kinds of 32 or more are never delivered, which also keeps the
    // shift in range. The handler's answer is ignored.
    const std::uint32_t kind = type >> 24;
    if (handler != nullptr && kind < 32 && (filter & (1u << kind)) != 0) handler(context, type, text.c_str());
  }
  Statement result(*store, "SELECT result FROM products WHERE code = ?");
  result.bind(1, code);
  // A product with no row here fails with ERROR_INSTALL_FAILURE.
  const int status = result.step() == SQLITE_ROW ? static_cast<int>(result.number(0)) : ERROR_INSTALL_FAILURE;
  // Any other state, or a nonzero scripted result, changes nothing and returns that result.
  if (status == ERROR_SUCCESS && installState == INSTALLSTATE_ABSENT) {
    // An uninstall that leaves part of the product behind failed, as the service reports it;
    // the record of the product is then kept.
    detail::Transaction transaction(*store);
    if (!removeProduct(*store, code) || !transaction.commit()) return ERROR_INSTALL_FAILURE;
  }
  return status;
}

// The options are not used, and `*handle` stays 0 on every failure.
int msiOpenPackageEx(std::wstring_view packagePath, std::uint32_t, MsiHandle* handle) {
  *handle = 0;
  std::optional<std::string> text = machine::readFile(wideToUtf8(packagePath));
  if (!text) return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  std::map<std::wstring, std::wstring> properties;
  size_t start = 0;
  bool first = true;
  while (start < text->size()) {
    // A final line without a newline ends at the file's end.
    const size_t end = std::min(text->find('\n', start), text->size());
    std::string_view line(text->data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      // Only the first line is compared against the magic text; a file of any other kind is
      // rejected before any property is read.
      if (line != kPackageMagic) return ERROR_INSTALL_PACKAGE_INVALID;
      first = false;
      continue;
    }
    const size_t equals = line.find('=');
    // Blank lines, lines without '=' and lines starting with '=' are skipped. The value runs from
    // the first '=' to the end, so "A=b=c" gives A the value "b=c". A repeated name keeps its last
    // value.
    if (line.empty() || equals == std::string_view::npos || equals == 0) continue;
    properties[utf8ToWide(line.substr(0, equals))] = utf8ToWide(line.substr(equals + 1));
  }
  // An empty file never reaches the magic check and is rejected here.
  if (first) return ERROR_INSTALL_PACKAGE_INVALID;
  std::lock_guard<std::mutex> guard(ui().lock);
  *handle = ui().nextPackage++;
  ui().packages.emplace(*handle, std::move(properties));
  return ERROR_SUCCESS;
}

int msiGetProperty(MsiHandle handle, std::wstring_view name, std::wstring* value, std::uint32_t* chars) {
  value->clear();
  std::wstring found;
  {
    std::lock_guard<std::mutex> guard(ui().lock);
    auto package = ui().packages.find(handle);
    if (package == ui().packages.end()) return ERROR_INVALID_HANDLE;
    // Property names are case-sensitive in an installer package.
    auto entry = package->second.find(std::wstring(name));
    // An undefined name leaves `found` empty. giveValue then succeeds with length 0, provided
    // `*chars` is at least 1.
    if (entry != package->second.end()) found = entry->second;
  }
  return giveValue(found, value, chars);
}

int msiCloseHandle(MsiHandle handle) {
  std::lock_guard<std::mutex> guard(ui().lock);
  // Closing a handle twice gives ERROR_INVALID_HANDLE the second time.
  return ui().packages.erase(handle) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace winplat
