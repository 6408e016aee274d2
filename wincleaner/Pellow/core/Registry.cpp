#include "wincleaner/Pellow/core/Registry.h"

#include "platform/win/Security.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/FolderTokens.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/ProtectedKeys.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/core/Strings.h"
#include "wincleaner/Pellow/core/Validation.h"

namespace pellow {
namespace {

constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::optional<winplat::RegKey> shortRoot(std::string_view name) {
  if (name == "HKCR") return winplat::HKEY_CLASSES_ROOT;
  if (name == "HKLM") return winplat::HKEY_LOCAL_MACHINE;
  if (name == "HKCU") return winplat::HKEY_CURRENT_USER;
  if (name == "HKU") return winplat::HKEY_USERS;
  return std::nullopt;
}

std::optional<winplat::RegKey> longRoot(std::string_view name) {
  if (name == "HKEY_CLASSES_ROOT") return winplat::HKEY_CLASSES_ROOT;
  if (name == "HKEY_CURRENT_USER") return winplat::HKEY_CURRENT_USER;
  if (name == "HKEY_LOCAL_MACHINE") return winplat::HKEY_LOCAL_MACHINE;
  return std::nullopt;
}

std::string statusText(int status) { return "Windows error " + std::to_string(status); }

}  // namespace

std::optional<std::string> checkedKeyName(std::string_view name) {
  // Blanks belong to a key's name: "x " and "x" are two keys.
  if (name.find_first_not_of(" \t\r\n\\/") == std::string_view::npos) return std::nullopt;
  return std::string(name);
}

RegKey::RegKey(const RegKey* parent, std::string_view name, bool writable, std::uint32_t viewFlags)
    : view_(viewFlags != 0 || !parent ? viewFlags : parent->view_) {
  if (!parent) {
    const std::optional<winplat::RegKey> root = shortRoot(name);
    if (!root) throw RegistryError(winplat::ERROR_INVALID_PARAMETER, "unknown registry root " + std::string(name));
    handle_ = *root;
    path_ = name;
    return;
  }
  path_ = name.empty() ? parent->path_ : parent->path_ + "\\" + std::string(name);
  const int status = winplat::regOpenKey(parent->handle_, winplat::utf8ToWide(name),
                                         (writable ? winplat::KEY_ALL_ACCESS : winplat::KEY_READ) | view_, &handle_);
  if (status != winplat::ERROR_SUCCESS) {
    throw RegistryError(status, "cannot open " + path_ + ": " + statusText(status));
  }
  ownsHandle_ = true;
}

RegKey::RegKey(RegKey&& other) noexcept
    : handle_(other.handle_), view_(other.view_), ownsHandle_(std::exchange(other.ownsHandle_, false)), path_(std::move(other.path_)) {}

RegKey::~RegKey() {
  // The handle is one that regOpenKey gave and only this wrapper closes, so the close (which
  // fails only for a handle it does not know) cannot fail, and it changes nothing in the registry.
  if (ownsHandle_) (void)winplat::regCloseKey(handle_);
}

bool RegKey::RegKeyExists(std::string_view name) const {
  winplat::RegKey opened = 0;
  const int status = winplat::regOpenKey(handle_, winplat::utf8ToWide(name), winplat::KEY_READ | view_, &opened);
  if (status == winplat::ERROR_FILE_NOT_FOUND) return false;
  if (status != winplat::ERROR_SUCCESS) {
    const std::string key = name.empty() ? path_ : path_ + "\\" + std::string(name);
    throw RegistryError(status, "cannot open " + key + ": " + statusText(status));
  }
  // Fails only for a handle regOpenKey did not just give.
  (void)winplat::regCloseKey(opened);
  return true;
}

std::vector<std::string> RegKey::GetSubKeyNames() const {
  std::vector<std::string> names;
  for (std::uint32_t index = 0;; ++index) {
    std::wstring name;
    const int status = winplat::regEnumKey(handle_, index, &name);
    if (status == winplat::ERROR_NO_MORE_ITEMS) break;
    if (status != winplat::ERROR_SUCCESS) throw RegistryError(status, "cannot list " + path_ + ": " + statusText(status));
    names.push_back(winplat::wideToUtf8(name));
  }
  return names;
}

bool RegKey::DeleteSubKey(RunState& state, std::string_view name) {
  const std::optional<std::string> checked = checkedKeyName(name);
  if (!checked) {
    throw RegistryError(winplat::ERROR_INVALID_PARAMETER, "refusing to delete an empty key name below " + path_);
  }
  const std::string key = path_ + "\\" + *checked;
  if (const std::optional<std::string> reason = protectedKeyReason(key)) {
    state.log.write("  ERROR: Refused to delete registry key " + key + ": " + *reason, Kind::Error);
    throw RefusedKeyError(winplat::ERROR_ACCESS_DENIED, "refused to delete " + key);
  }
  return deleteTree(state, *checked);
}

void RegKey::DeleteValue(std::string_view name) const {
  const int status = winplat::regDeleteValue(handle_, winplat::utf8ToWide(name));
  if (status != winplat::ERROR_SUCCESS) {
    throw RegistryError(status, "cannot delete value " + std::string(name) + " of " + path_ + ": " + statusText(status));
  }
}

bool RegKey::deleteTree(RunState& state, const std::string& name) {
  bool below = true;
  {
    RegKey sub(this, name, false);
    // Names from a listing are exact: trimming one could name a sibling ("x " and "x").
    for (const std::string& child : sub.GetSubKeyNames()) {
      if (child.empty()) continue;
      try {
        if (!sub.deleteTree(state, child)) below = false;
      } catch (const RegistryError& failure) {
        // A sub-key gone since the listing is what the walk wanted. Any other failure keeps
        // this key too; it must not reach the caller as the not-found status of the key it
        // named, which reads as "nothing to remove".
        if (failure.status() != winplat::ERROR_FILE_NOT_FOUND) throw;
      }
    }
  }
  const int status = winplat::regDeleteKey(handle_, winplat::utf8ToWide(name), view_);
  if (status != winplat::ERROR_SUCCESS) {
    state.log.write(fillIn("Regkey '%s\\%s' deletion failed. Error %s", {path_, name, statusText(status)}),
                    Kind::Error);
    return false;
  }
  return below;
}

bool RemoveRegKeysInList(RunState& state, const RegKey& root, std::string_view parentPath,
                         std::string_view keyName) {
  RegKey parent(&root, parentPath, false);
  return parent.DeleteSubKey(state, keyName);
}

bool removeRegistry(RunState& state, const std::vector<std::string>& keys) {
  bool allGone = true;
  for (const std::string& key : keys) {
    std::string text = replaceAll(replaceAll(key, "/", "\\"), "\\\\", "\\");
    // The one MIME type key whose slash belongs to its name.
    text = replaceAll(text, "application\\x-girdlon-url", "application/x-girdlon-url");
    const size_t rootEnd = text.find('\\');
    const std::string rootName = text.substr(0, rootEnd);
    if (!shortRoot(rootName)) continue;
    const std::string rest = rootEnd == std::string::npos ? std::string() : text.substr(rootEnd + 1);
    const size_t split = rest.find_last_of('\\');
    const std::string parentPath = split == std::string::npos ? std::string() : rest.substr(0, split);
    const std::string keyName = split == std::string::npos ? rest : rest.substr(split + 1);
    // Without a key name the parent itself would be emptied: every sibling of the listed key.
    const std::optional<std::string> checked = checkedKeyName(keyName);
    if (!checked) {
      state.log.write(fillIn("Registry entry without a key name refused: %s", {key}), Kind::Warning);
      continue;
    }
    state.log.write(fillIn("\nDeleting Registy Entry : %s", {text}));
    try {
      const RegKey root(nullptr, rootName);
      if (!RemoveRegKeysInList(state, root, parentPath, *checked)) allGone = false;
    } catch (const RefusedKeyError&) {
      // Logged as an error where it was refused.
      allGone = false;
    } catch (const RegistryError& failure) {
      // A key that is not there is nothing to remove; one that cannot be reached stays.
      if (failure.status() != winplat::ERROR_FILE_NOT_FOUND) {
        state.log.write(fillIn("Registry entry %s was not deleted: %s", {text, failure.what()}), Kind::Error);
        allGone = false;
      }
    }
  }
  return allGone;
}

bool WhackProductCodeKey(RunState& state, const std::string& code) {
  const std::string notThere = fillIn("\nRegKey does not exist: HKLM\\%s\\%s", {kUninstallKey, code});
  // A code is a key name only in its own form: one with a separator would reach a key below
  // another product's entry, an empty one the Uninstall key itself.
  if (!isSingleComponent(code)) {
    state.log.write(fillIn("Product code refused as a registry key name: '%s'", {code}), Kind::Warning);
    return false;
  }
  try {
    const RegKey root(nullptr, "HKLM");
    RegKey uninstall(&root, kUninstallKey, false);
    if (!uninstall.RegKeyExists(code)) {
      state.log.write(notThere);
      return true;
    }
    return uninstall.DeleteSubKey(state, code);
  } catch (const RegistryError& failure) {
    if (failure.status() == winplat::ERROR_FILE_NOT_FOUND) {
      state.log.write(notThere);
      return true;
    }
    state.log.write(fillIn("Removing RegKey: %s returned an exception: %s", {code, failure.what()}), Kind::Error);
    return false;
  }
}

std::pair<std::string, std::uint32_t> RegGetValue(RunState& state, std::string_view rootName,
                                                  std::string_view subKey, std::string_view valueName,
                                                  bool view64) {
  const auto failed = [&](int status, const std::string& error) {
    // A key or value that is not there is a common answer; anything else may hide one that is.
    state.log.write(fillIn("Exception raised while querying registry %s with name %s: %s: ",
                           {std::string(rootName) + "\\" + std::string(subKey), valueName, error}),
                    status == winplat::ERROR_FILE_NOT_FOUND ? Kind::None : Kind::Error);
    return std::pair<std::string, std::uint32_t>{"", 0};
  };
  const std::optional<winplat::RegKey> root = longRoot(rootName);
  if (!root) return failed(winplat::ERROR_INVALID_PARAMETER, "unknown registry root");
  winplat::RegKey key = 0;
  const std::uint32_t access = winplat::KEY_READ | (view64 ? winplat::KEY_WOW64_64KEY : winplat::KEY_WOW64_32KEY);
  if (const int status = winplat::regOpenKey(*root, winplat::utf8ToWide(subKey), access, &key); status != 0) {
    return failed(status, statusText(status));
  }
  winplat::RegValue value;
  const int status = winplat::regQueryValue(key, winplat::utf8ToWide(valueName), &value);
  // Fails only for a handle regOpenKey did not just give.
  (void)winplat::regCloseKey(key);
  if (status != winplat::ERROR_SUCCESS) return failed(status, statusText(status));
  switch (value.type) {
    case winplat::REG_SZ:
    case winplat::REG_EXPAND_SZ:
      return {winplat::wideToUtf8(value.asString()), value.type};
    case winplat::REG_DWORD:
      return {std::to_string(value.asDword()), value.type};
    case winplat::REG_QWORD:
      return {std::to_string(value.asQword()), value.type};
    default:
      return {value.data, value.type};
  }
}

}  // namespace pellow
