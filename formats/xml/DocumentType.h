// Whether XML text declares a document type. The lists both editions read are an
// administrator's input read as root: a document type can declare entities and name outside
// files, so a list that declares one is refused as a whole rather than read with it ignored.
#pragma once

#include <pugixml.hpp>

#include <string_view>

namespace formats {

// True when the parsed `document` (read with pugi::parse_doctype) holds a document type
// declaration.
bool declaresDocumentType(const pugi::xml_document& document);

// True when `text` is well-formed enough to be read and holds a document type declaration;
// false for text without one and for text that cannot be read at all (its reader reports that).
bool declaresDocumentType(std::string_view text);

}  // namespace formats
