// Registry operations of the console cleaner over the registry stand-in. Without an explicit
// view the program, a 32-bit one, sees the 32-bit view (Wow6432Node on a 64-bit machine).
//
// Every key delete goes through one key-name check (checkedKeyName) and the protected keys
// (ProtectedKeys.h): a name made of nothing but blanks and separators is refused, so that an
// empty code from a database can never turn "delete <parent>\<code>" into "delete every
// sub-key of <parent>"; any other name is taken exactly as written, as blanks belong to a
// key's name ("x " and "x" are two keys).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/Registry.h"

namespace pellow {

struct RunState;

// A registry failure: the Windows status and a text for the log.
class RegistryError : public std::runtime_error {
 public:
  RegistryError(int status, const std::string& what) : std::runtime_error(what), status_(status) {}
  [[nodiscard]] int status() const { return status_; }

 private:
  int status_;
};

// A delete of a protected key, refused and logged as an error where it was refused.
class RefusedKeyError : public RegistryError {
 public:
  using RegistryError::RegistryError;
};

// A key handle with its path text for messages ("HKLM\SOFTWARE\..."). Closed when dropped.
class RegKey {
 public:
  // With no parent: the root named "HKCR", "HKLM", "HKCU" or "HKU". With a parent: its
  // sub-key `name` (a path of components joined by "\"; empty: the parent key itself), opened
  // for reading, or for all access when `writable`. `viewFlags` (KEY_WOW64_64KEY or
  // KEY_WOW64_32KEY) picks a registry view; 0 keeps the parent's (for a root: the program's
  // own, the 32-bit one). Throws RegistryError for another root name or when the key cannot
  // be opened.
  RegKey(const RegKey* parent, std::string_view name, bool writable = false, std::uint32_t viewFlags = 0);
  RegKey(RegKey&& other) noexcept;
  RegKey& operator=(RegKey&&) = delete;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey();

  // True when the sub-key `name` can be opened for reading; false when it does not exist.
  // Throws RegistryError when it cannot be opened for another reason (its access list, a
  // registry that cannot be read): such a key may well exist.
  [[nodiscard]] bool RegKeyExists(std::string_view name) const;
  // The sub-keys' names in the registry's order. Throws RegistryError.
  [[nodiscard]] std::vector<std::string> GetSubKeyNames() const;
  // Deletes the sub-key `name` with everything below it, depth first. A key that cannot be
  // deleted logs the error "Regkey '<path>\<name>' deletion failed. Error <status>" and the
  // walk goes on. A protected key logs the error "  ERROR: Refused to delete registry key
  // <path>\<name>: <reason>", deletes nothing and throws RefusedKeyError. Throws RegistryError
  // when `name` fails the key-name check, or when the sub-key or a key below it cannot be
  // opened or listed (a key below that is gone since the listing is passed over); the status
  // is then that failure's, ERROR_FILE_NOT_FOUND only when `name` itself does not exist.
  // True when the key is gone; false when a key of the tree stayed.
  [[nodiscard]] bool DeleteSubKey(RunState& state, std::string_view name);
  // Deletes this key's value `name` (the key opened `writable`). Throws RegistryError.
  void DeleteValue(std::string_view name) const;

  [[nodiscard]] winplat::RegKey handle() const { return handle_; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  // Deletes the sub-key of exactly this name (from a listing) and everything below it.
  [[nodiscard]] bool deleteTree(RunState& state, const std::string& name);

  winplat::RegKey handle_ = 0;
  std::uint32_t view_ = 0;
  bool ownsHandle_ = false;
  std::string path_;
};

// The key-name check of every key delete: nullopt for a name of nothing but blanks, "\" and
// "/"; otherwise the name as written.
[[nodiscard]] std::optional<std::string> checkedKeyName(std::string_view name);

// Opens `parentPath` under `root` (empty: the root itself; in the root's view) and deletes the
// sub-key `keyName` with its sub-keys. True when it is gone. Throws RegistryError.
[[nodiscard]] bool RemoveRegKeysInList(RunState& state, const RegKey& root, std::string_view parentPath,
                         std::string_view keyName);

// Deletes each listed key text with its sub-keys: "/" as "\", pairs of backslashes as one,
// the MIME key "application/x-girdlon-url" kept whole; root "HKCR", "HKLM", "HKCU" or "HKU",
// then parent path and key name split at the last "\". Logs "\nDeleting Registy Entry : <text>"
// before each delete. Each text is taken as written: a blank at either end belongs to the
// root or key name. Entries with other roots are passed over; a root alone or an empty key
// name is refused with a warning, a protected key with an error (RegKey::DeleteSubKey). A key
// (or its parent) that does not exist is passed over without a log line; any other failure
// logs the error "Registry entry <text> was not deleted: <failure with its status>". True when
// no listed key stayed (one that was passed over or was not there counts as gone).
[[nodiscard]] bool removeRegistry(RunState& state, const std::vector<std::string>& keys);

// Deletes "HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<code>" with its
// sub-keys. A code that is not a single key-name component is refused with a warning. Logs
// "\nRegKey does not exist: ..." only when the key or the Uninstall key does not exist; any
// other failure to open or delete logs the error "Removing RegKey: <code> returned an
// exception: <failure with its status>". True when the key is gone or was never there; false
// when it stayed or the code was refused.
[[nodiscard]] bool WhackProductCodeKey(RunState& state, const std::string& code);

// Reads a value under "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE" in the
// 64-bit view (`view64`) or the 32-bit one. Returns (text, type): a string value's text (a
// number as decimal text); on failure logs "Exception raised while querying registry ..." with
// the status and returns ("", 0). The entry is an error unless the key or the value does not
// exist.
[[nodiscard]] std::pair<std::string, std::uint32_t> RegGetValue(RunState& state, std::string_view rootName,
                                                  std::string_view subKey,
                                                  std::string_view valueName, bool view64);

}  // namespace pellow
