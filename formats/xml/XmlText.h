// Character data of XML documents that are parsed without entity expansion: the five
// predefined entities and character references are decoded here, and any other reference
// (one to an entity a document declares for itself) is refused rather than expanded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace formats {

// The decoded UTF-8 text of raw character data, or nullopt when it holds an unknown entity
// reference, a malformed reference or a character reference to no valid character.
std::optional<std::string> decodeXmlText(std::string_view raw);

}  // namespace formats
