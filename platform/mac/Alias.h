// Resolution of stored alias records and bookmarks. The stand-in record format is the text
// "STANDIN-ALIAS:" or "STANDIN-BOOKMARK:" followed by a machine path; anything else fails,
// as a damaged record does. Resolution is never interactive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace macplat {

std::optional<std::string> resolveAlias(std::string_view recordBytes);
std::optional<std::string> resolveBookmark(std::string_view bookmarkBytes);

// The record text that resolves to `machinePath` (for fixtures).
std::string makeAliasRecord(std::string_view machinePath);
std::string makeBookmarkRecord(std::string_view machinePath);

}  // namespace macplat
