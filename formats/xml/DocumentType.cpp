#include "formats/xml/DocumentType.h"

#include <pugixml.hpp>

namespace formats {

bool declaresDocumentType(std::string_view text) {
  pugi::xml_document document;
  if (!document.load_buffer(text.data(), text.size(), pugi::parse_doctype)) return false;
  for (const pugi::xml_node child : document.children()) {
    if (child.type() == pugi::node_doctype) return true;
  }
  return false;
}

}  // namespace formats
