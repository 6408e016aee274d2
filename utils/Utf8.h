// UTF-8 well-formedness, as the platform's string functions judge it: no overlong forms, no
// surrogates, nothing above U+10FFFF, no truncated sequences. Internal to the utility library.
#pragma once

#include <string_view>

namespace VESKUtils {

bool isValidUtf8(std::string_view text);

}  // namespace VESKUtils
