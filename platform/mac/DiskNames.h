// Names as the Mac's disk compares them: without regard to case by Unicode case folding
// (so "ſ" U+017F is "s" and the Kelvin sign U+212A is "k"), in canonical decomposition (a
// precomposed letter and its decomposed spelling are one name), and with the code points that
// the disk ignores left out (default-ignorable ones such as U+200B, U+200D or U+FEFF).
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace macplat {

// The text that two names share exactly when the disk takes them for the same name. Bytes
// that are not UTF-8 stay themselves, each after a 0xFF byte, so that no valid text shares
// their form.
[[nodiscard]] std::string diskNameKey(std::string_view name);

[[nodiscard]] bool sameDiskName(std::string_view a, std::string_view b);

}  // namespace macplat
