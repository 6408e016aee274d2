// Resolution of stored alias records and bookmarks. The stand-in record format is the text
// "STANDIN-ALIAS:" or "STANDIN-BOOKMARK:" followed by an absolute machine path; anything else
// fails, as a damaged record does. As on the target machine, a record resolves only while
// its item exists (a link at the path is followed). Resolution is never interactive.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace macplat {

// The machine path the record leads to, or nullopt when the record is damaged or its item
// is gone (or no image is set).
[[nodiscard]] std::optional<std::string> resolveAlias(std::string_view recordBytes);
[[nodiscard]] std::optional<std::string> resolveBookmark(std::string_view bookmarkBytes);

// The record text that resolves to `machinePath` (for fixtures).
[[nodiscard]] std::string makeAliasRecord(std::string_view machinePath);
[[nodiscard]] std::string makeBookmarkRecord(std::string_view machinePath);

}  // namespace macplat
