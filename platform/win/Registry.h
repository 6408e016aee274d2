// The Windows registry, kept in "<image>/.machine/registry.sqlite".
//
// Rules of the real registry that the callers rely on and that this stand-in keeps:
//   - roots HKEY_LOCAL_MACHINE and HKEY_USERS hold the keys; HKEY_CLASSES_ROOT is
//     HKEY_LOCAL_MACHINE\SOFTWARE\Classes and HKEY_CURRENT_USER is HKEY_USERS\<token user>
//     (Security.h). Per-user class keys are not merged into HKEY_CLASSES_ROOT;
//   - on a 64-bit machine a process (32-bit, as every program here is) sees the 32-bit view
//     unless it asks for KEY_WOW64_64KEY: paths below HKLM\SOFTWARE are redirected to
//     HKLM\SOFTWARE\WOW6432Node (the shared SOFTWARE\Classes excepted, whose CLSID, Interface,
//     DirectShow, Media Type and MediaFoundation keys go to Classes\WOW6432Node). On a 32-bit
//     machine there is one view and the flags change nothing;
//   - key and value names compare without regard to case and keep the case they were created
//     with; sub-keys enumerate in that order of names, by index, each step O(1) amortised
//     (the handle caches the sorted names until the registry changes);
//   - a key with sub-keys cannot be deleted (5), nor one a fixture marked undeletable, nor one
//     whose access list does not grant DELETE; a handle on a deleted key fails with 1018;
//   - a handle grants what it was opened with: enumerating needs KEY_ENUMERATE_SUB_KEYS,
//     reading values KEY_QUERY_VALUE, writing them KEY_SET_VALUE (else 5);
//   - a path with an empty component, a leading or a trailing backslash is refused with 161,
//     never taken as the parent key;
//   - a tree is at most 512 levels deep: a key more levels below HKEY_LOCAL_MACHINE or
//     HKEY_USERS than that (as stored, WOW6432Node counting as a level) is not created (161);
//   - reaching a key from an open handle costs a lookup per component below that handle,
//     not per component below the root, so a walk down a tree is linear in its keys.
// Every function returns a Windows error code and clears its out-parameters first.
//
// Thread safety: every function may be called from any thread; one handle must not be used
// by two threads at once. Other processes on the same image see every committed change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Security.h"

namespace winplat {

using RegKey = std::uintptr_t;

inline constexpr RegKey HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr RegKey HKEY_CURRENT_USER = 0x80000001;
inline constexpr RegKey HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr RegKey HKEY_USERS = 0x80000003;

inline constexpr std::uint32_t KEY_WOW64_64KEY = 0x0100;
inline constexpr std::uint32_t KEY_WOW64_32KEY = 0x0200;

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

// A typed value with its bytes as Windows stores them: strings in UTF-16LE with their
// terminating zero, numbers little-endian.
struct RegValue {
  std::uint32_t type = REG_NONE;
  std::string data;

  [[nodiscard]] static RegValue string(std::wstring_view text, std::uint32_t type = REG_SZ);
  [[nodiscard]] static RegValue multiString(const std::vector<std::wstring>& texts);
  [[nodiscard]] static RegValue dword(std::uint32_t number);
  [[nodiscard]] static RegValue qword(std::uint64_t number);
  [[nodiscard]] static RegValue binary(std::string_view bytes, std::uint32_t type = REG_BINARY);

  // The text of a string value up to its first zero (UTF-16 pairs joined).
  [[nodiscard]] std::wstring asString() const;
  [[nodiscard]] std::vector<std::wstring> asMultiString() const;
  // The number of a REG_DWORD (REG_QWORD) value of the right size; 0 otherwise.
  [[nodiscard]] std::uint32_t asDword() const;
  [[nodiscard]] std::uint64_t asQword() const;
  friend bool operator==(const RegValue&, const RegValue&) = default;
};

struct RegKeyInfo {
  std::uint32_t subKeys = 0;
  std::uint32_t values = 0;
  std::uint32_t maxSubKeyLength = 0;     // in UTF-16 units
  std::uint32_t maxValueNameLength = 0;  // in UTF-16 units
};

// One entry of the 32-bit view's redirection below HKLM: a key path `prefix` whose children
// move to "<prefix>\WOW6432Node\<child>" (when `prefix` is all of the path, the path itself
// moves), for every child when `only` is empty or for those in `only`, never for those in
// `except`.
struct RegistryRedirect {
  std::vector<std::wstring> prefix;
  std::vector<std::wstring> only;
  std::vector<std::wstring> except;
};
[[nodiscard]] std::vector<RegistryRedirect> defaultRegistryRedirects();

// Opens `subKey` of `parent` (a root or an open handle; empty: the same key) with `access`
// (rights, plus a view flag). On success stores the handle in *out (closed by regCloseKey)
// and returns 0; 2 when a key is missing, 5 when the key's access list refuses `access`,
// 1018 when `parent` was deleted, 6 for an unknown handle, 161 for a malformed path.
[[nodiscard]] int regOpenKey(RegKey parent, std::wstring_view subKey, std::uint32_t access, RegKey* out);
// Opens `subKey`, creating it and every missing key on the way; *created (when given) tells
// whether the last key was new; 161 for a key deeper than 512 levels. The stand-in's fixtures
// and the installer use it.
[[nodiscard]] int regCreateKey(RegKey parent, std::wstring_view subKey, std::uint32_t access, RegKey* out,
                               bool* created = nullptr);
// 0, or 6 for an unknown handle. Closing a root is a no-op.
[[nodiscard]] int regCloseKey(RegKey key);

// Name of the sub-key at `index` in sorted order: 0, 259 past the end, 5, 1018, 6.
[[nodiscard]] int regEnumKey(RegKey key, std::uint32_t index, std::wstring* name);
// Name and value of the value at `index` in sorted order of names: 0, 259, 5, 1018, 6.
[[nodiscard]] int regEnumValue(RegKey key, std::uint32_t index, std::wstring* name, RegValue* value);
[[nodiscard]] int regQueryInfoKey(RegKey key, RegKeyInfo* info);
// The value named `name` (empty: the key's default value): 0, 2, 5, 1018, 6.
[[nodiscard]] int regQueryValue(RegKey key, std::wstring_view name, RegValue* value);
[[nodiscard]] int regSetValue(RegKey key, std::wstring_view name, const RegValue& value);
[[nodiscard]] int regDeleteValue(RegKey key, std::wstring_view name);
// Deletes `subKey` of `parent` (empty: the key of `parent` itself) in the view `viewFlags`
// names: 0, 2 when missing, 5 when it has sub-keys, is undeletable, is a root, or its access
// list does not grant DELETE; 1018, 6, 161.
[[nodiscard]] int regDeleteKey(RegKey parent, std::wstring_view subKey, std::uint32_t viewFlags = 0);

// The key's descriptor (the parts `info` names): needs READ_CONTROL on the handle.
[[nodiscard]] int regGetKeySecurity(RegKey key, std::uint32_t info, SecurityDescriptor* out);
// Needs WRITE_DAC on the handle for the access list, WRITE_OWNER for owner and group; an
// owner other than the token's user (or Administrators when elevated) gives 1307.
[[nodiscard]] int regSetKeySecurity(RegKey key, std::uint32_t info, const SecurityDescriptor& descriptor);

// The full path of the key a handle stands on, as stored (for a 32-bit view on a 64-bit
// machine "HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\..."): 0, 1018, 6.
[[nodiscard]] int regKeyPath(RegKey key, std::wstring* path);
// Fixtures: makes the key undeletable (or deletable again): 0, 2, 1018, 6, 161.
[[nodiscard]] int regSetUndeletable(RegKey parent, std::wstring_view subKey, std::uint32_t viewFlags, bool undeletable);
[[nodiscard]] int regIsUndeletable(RegKey key, bool* undeletable);

namespace detail {
// Deletes a key with everything below it whatever its access list says: the installer service
// removing its own registrations. A key marked undeletable stays, and so do its ancestors
// (then 5). 0, 2, 5.
[[nodiscard]] int regDeleteTreeAsService(RegKey parent, std::wstring_view subKey, std::uint32_t viewFlags);
}  // namespace detail

}  // namespace winplat
