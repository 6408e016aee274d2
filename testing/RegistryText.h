// Registry fixtures as text, written into the image's registry and read back from it.
//
// The format, UTF-8, one item per line (blank lines and lines starting with ";" are skipped):
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Korvo]   a key (made with every missing key on the way);
//                                         roots HKEY_LOCAL_MACHINE (HKLM), HKEY_USERS (HKU),
//                                         HKEY_CLASSES_ROOT (HKCR), HKEY_CURRENT_USER (HKCU)
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Old]    deletes that key with everything below it
//   !undeletable                          marks the current key undeletable
//   @="text"                              the key's default value
//   "Name"="text"                         REG_SZ; \" and \\ escape a quote and a backslash
//   "Name"=expand:"text"                  REG_EXPAND_SZ
//   "Name"=multi:"one","two"              REG_MULTI_SZ
//   "Name"=dword:0000002a                 REG_DWORD (hexadecimal)
//   "Name"=qword:000000000000002a         REG_QWORD (hexadecimal)
//   "Name"=hex:01,02,ff                   REG_BINARY; hex(<type>):.. any other type
//   "Name"=-                              deletes the value
// Paths are the stored ones: no 32-bit view redirection applies ("SOFTWARE\WOW6432Node\..."
// is written as such).
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// Applies the text to the current image's registry. Throws std::runtime_error
// "registry text line <n>: <what>" on a malformed line or a failed registry call.
void importRegText(std::string_view text);

// The key at `keyPath` (a full path with one of the root names above) and everything below
// it, in the format above: keys in sorted order, each followed by its mark and its values in
// sorted order, then its sub-keys. Empty when the key does not exist.
std::string exportRegText(std::string_view keyPath);

}  // namespace testing_support
