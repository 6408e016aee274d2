// The system's base64 decoders: the standard alphabet with "=" padding, in the two ways the
// platform reads it. The utility library's decoder (StringUtils::DecodeBase64Data) follows
// rules of its own, which stored data written by earlier versions relies on; neither of
// these stands in for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace macplat {

// As property lists store their "data" values: white space anywhere is skipped, any other
// character outside the alphabet fails. The decoded bytes, or nullopt when the text is not
// valid base64.
[[nodiscard]] std::optional<std::string> decodeBase64SkippingWhiteSpace(std::string_view text);

// As the system decoder told to ignore unknown characters: every character outside the
// alphabet and "=" is skipped, and what remains must be valid base64. The decoded bytes, or
// nullopt when it is not.
[[nodiscard]] std::optional<std::string> decodeBase64IgnoringUnknownCharacters(std::string_view text);

}  // namespace macplat
