// Small text helpers of the console cleaner (UTF-8 texts; only ASCII is folded or trimmed).
#pragma once

#include <string>
#include <string_view>

namespace pellow {

// `text` without white space (blank, tab, CR, LF, VT, FF) at either end.
[[nodiscard]] std::string_view trimmed(std::string_view text);

// `text` with ASCII capitals made small.
[[nodiscard]] std::string lowerAscii(std::string_view text);

// Replaces every occurrence of `from` in `text` by `to`, from the left, without overlaps.
[[nodiscard]] std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// The Windows path `path` up to its last "\" ("C:\a\b" -> "C:\a", "C:\a" -> "C:"); "" when it
// has none.
[[nodiscard]] std::string parentFolder(std::string_view path);

}  // namespace pellow
