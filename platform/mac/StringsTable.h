// String tables of bundles ("<table>.strings"): lines of the form
//   "key" = "value";
// with the escapes \" \\ \n \t inside quotes, and comments /* ... */ and // ... between
// entries. The text is UTF-8 (a leading byte-order mark is skipped).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace macplat {

using StringsTable = std::map<std::string, std::string>;

// The entries of the table (a later entry for a key replaces an earlier one). On malformed
// text returns nullopt and stores the line and what is wrong in *error (when given).
[[nodiscard]] std::optional<StringsTable> parseStringsTable(std::string_view text, std::string* error);

}  // namespace macplat
