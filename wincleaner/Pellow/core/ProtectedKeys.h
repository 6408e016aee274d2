// The registry keys no delete of the console cleaner may reach, as PathSafety.h keeps system
// folders out of reach of file deletes.
//
// The cleaner runs as administrator and deletes keys named by the product removal list and
// built from database rows (a product code, a version). One entry "HKLM\SOFTWARE" or a row
// that leaves a key name out would otherwise take every program's settings with it.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellow {

// Why the key `keyPath` must not be deleted with its sub-keys, or nullopt when it may be.
// `keyPath` is a root name ("HKLM", "HKCU", "HKCR" or "HKU") followed by the sub-key path,
// joined by "\"; names compare without regard to case, as the registry compares them, and a
// doubled or trailing "\" adds no name.
// Refused:
//   - a root, or a root name other than those four;
//   - a hive: every key directly below HKLM, and every user's hive directly below HKU (the
//     current user's, ".DEFAULT" and the classes hives among them);
//   - a well-known key, or a key above one: the class registrations the system and the
//     installer service keep (Installer, CLSID, Interface, TypeLib, the file-type keys), the
//     keys of Windows (Uninstall, Run, RunOnce, App Paths, the shell folders, the logon and
//     font keys, Policies), the control sets' Services, Control and Enum keys, the maker's
//     own root key "SOFTWARE\Korvo", and below each user's hive its Software, Classes, Run and
//     RunOnce keys, its Environment and Control Panel;
//   - a key whose sub-keys belong to many products, or a key above one: the installer's
//     UpgradeCodes, each user's key below its UserData with that key's Products and
//     Components, and each entry of ProfileList. A product's own key below them (its upgrade
//     code, its product or component entry) may go.
// Each key below SOFTWARE (also a user's Software) is protected in the 32-bit view's place
// as well ("SOFTWARE\WOW6432Node\...", "SOFTWARE\Classes\WOW6432Node\..."), so that a key
// refused as written is refused wherever the 32-bit view redirects it.
[[nodiscard]] std::optional<std::string> protectedKeyReason(std::string_view keyPath);

}  // namespace pellow
