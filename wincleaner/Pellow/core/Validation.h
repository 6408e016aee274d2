// Checks of codes read from installer databases before they become registry key names,
// path components or command arguments: a database row is outside input.
#pragma once

#include <string_view>

namespace pellow {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hexadecimal digits of either case.
[[nodiscard]] bool isBracedGuid(std::string_view code);

// One path or key component: not empty, not "." or "..", no "\" or "/", no control
// character, no leading or trailing blank.
[[nodiscard]] bool isSingleComponent(std::string_view name);

}  // namespace pellow
