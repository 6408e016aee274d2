// Base64 as property lists store their "data" values: the standard alphabet with "="
// padding, white space anywhere ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace macplat {

// The decoded bytes, or nullopt when the text is not valid base64.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace macplat
