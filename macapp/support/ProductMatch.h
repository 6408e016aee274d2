// Which newest-generation product a match name stands for. The callers write the name as the
// product code, a separator ("_" from the listed entries and the desktop-application
// clean-up, "-" from the cleanup list) and the version with every "." replaced by "_". The
// match is exact: a code that merely begins another code, or a version that merely ends
// another version ("X_11_0" against X 1.0), never matches.
#pragma once

#include <string>
#include <string_view>

namespace krvt {

// `version` with every "." replaced by "_".
[[nodiscard]] std::string underscoredVersion(std::string_view version);

// True when `matchName` is `code`, "_" or "-", and underscoredVersion(version), exactly.
[[nodiscard]] bool matchesProduct(std::string_view matchName, std::string_view code, std::string_view version);

}  // namespace krvt
