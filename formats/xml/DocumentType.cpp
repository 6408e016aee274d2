/*
 * Reports whether XML holds a document type declaration, either by scanning a parsed document's
 * top-level children or by first parsing text with declarations kept.
 */
#include "formats/xml/DocumentType.h"

namespace formats {

bool declaresDocumentType(const pugi::xml_document& document) {
  for (const pugi::xml_node child : document.children()) {
    if (child.type() == pugi::node_doctype) return true;
  }
  return false;
}

bool declaresDocumentType(std::string_view text) {
  pugi::xml_document document;
  return document.load_buffer(text.data(), text.size(), pugi::parse_doctype) && declaresDocumentType(document);
}

}  // namespace formats
