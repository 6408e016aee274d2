// Name comparison without regard to case, as the target's Windows file system compares names:
// ASCII letters plus the simple one-to-one folds of Latin-1, Latin Extended-A, Greek and
// Cyrillic capitals. Invalid UTF-8 bytes compare as themselves.
#pragma once

#include <string>
#include <string_view>

namespace machine {

// The lower-case partner of code point `c` under that folding; `c` itself when it has none.
[[nodiscard]] char32_t foldedCodePoint(char32_t c);

[[nodiscard]] bool foldedEqual(std::string_view a, std::string_view b);
// A text that two names share exactly when foldedEqual() holds for them: their folded code
// points in UTF-8, an invalid byte as 0xFF and itself.
[[nodiscard]] std::string foldedKey(std::string_view name);
// Orders by folded code points; names equal when folded fall back to byte order, so that a
// sort is total and deterministic.
[[nodiscard]] bool foldedLess(std::string_view a, std::string_view b);

}  // namespace machine
