// The two platform operations behind a product's install-folder rule on macOS: a stored alias
// record or bookmark (base64 text, as the installers write it into product meta values) turned
// into the machine path it leads to. Resolution never asks the user; a record of an unknown
// kind, a damaged one, and one whose item is gone all fail.
#pragma once

#include <optional>
#include <string>

// Decodes by the utility library's base64 rules; an empty text or a failed decoding fails.
// The path must fit the 1024-byte buffer the platform's path conversion is given.
[[nodiscard]] std::optional<std::string> resolveAliasData(const std::string& base64Text);

// Decodes as the system decoder does when told to ignore characters outside the base64
// alphabet; a failed decoding fails.
[[nodiscard]] std::optional<std::string> resolveBookmarkData(const std::string& base64Text);
