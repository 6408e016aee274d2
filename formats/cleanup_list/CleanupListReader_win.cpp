/*
 * Parses a cleanup list with pugixml into a CleanupListDocument. The parse options keep the
 * document type as a node for the check that refuses it, and they leave comments out, so
 * commented-out products never appear. Text and attribute values are then decoded by
 * decodeXmlText; a piece it refuses drops only that property or product, with a message, rather
 * than failing the parse. Properties are read first, then the products of each requested group.
 */
#include "formats/cleanup_list/CleanupListReader_win.h"

#include <pugixml.hpp>

#include <optional>

#include "formats/xml/DocumentType.h"
#include "formats/xml/XmlText.h"

namespace formats {
namespace {

// Entities are decoded by decodeXmlText, which refuses every reference but the five of XML and
// character references; the parser itself expands nothing.
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_eol | pugi::parse_wconv_attribute | pugi::parse_doctype;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Only space, tab, CR and LF are cut: "  ZETA \n" becomes "ZETA".
std::string trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The text content of an element: its character data decoded, CDATA as written.
std::optional<std::string> elementText(const pugi::xml_node& element) {
  std::string text;
  // Only direct text children count; child elements and anything under them are skipped.
  for (const pugi::xml_node child : element.children()) {
    if (child.type() == pugi::node_cdata) {
      text += child.value();
    } else if (child.type() == pugi::node_pcdata) {
      const std::optional<std::string> decoded = decodeXmlText(child.value());
      // One refused piece refuses the whole text.
      if (!decoded) return std::nullopt;
      text += *decoded;
    }
  }
  return text;
}

}  // namespace

bool parseCleanupList(std::string_view bytes, std::span<const std::string_view> groups,
                      bool (*acceptsCode)(std::string_view code), CleanupListDocument* out, std::string* error) {
  pugi::xml_document document;
  const pugi::xml_parse_result result = document.load_buffer(bytes.data(), bytes.size(), kParseOptions);
  if (!result) {
    *error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
    return false;
  }
  if (declaresDocumentType(document)) {
    *error = "the list declares a document type, which is not accepted";
    return false;
  }
  const pugi::xml_node root = document.document_element();
  if (!root) {
    *error = "the list has no root element";
    return false;
  }
  *out = {};
  // Every `Properties` element is read, in document order.
  for (const pugi::xml_node properties : root.children("Properties")) {
    for (const pugi::xml_node property : properties.children("Property")) {
      const std::optional<std::string> name = decodeXmlText(property.attribute("name").value());
      const std::optional<std::string> value = elementText(property);
      if (!name || !value) {
        out->propertyErrors.push_back(std::string("a property holds a reference that is not accepted: ") +
                                      property.attribute("name").value());
        continue;
      }
      // A repeated name keeps its first place in propertyOrder but takes the last value: "a"=1
      // then "a"=2 leaves order ["a"] and value "2".
      if (!out->properties.contains(*name)) out->propertyOrder.push_back(*name);
      out->properties[*name] = *value;
    }
  }
  for (const std::string_view suite : groups) {
    const std::string suiteName(suite);
    // Taken before the loop so that the group gets an entry even with no products; a group named
    // twice in `groups` appends to the same vector twice.
    std::vector<CleanupListProduct>& products = out->products[suiteName];
    // Several elements of one group are merged in document order.
    for (const pugi::xml_node group : root.children(suiteName.c_str())) {
      for (const pugi::xml_node element : group.children("Product")) {
        const std::optional<std::string> name = decodeXmlText(element.attribute("productName").value());
        const std::optional<std::string> version = decodeXmlText(element.attribute("version").value());
        const std::optional<std::string> text = elementText(element);
        if (!name || !version || !text) {
          out->productErrors.push_back("[" + std::string(suite) +
                                       "] a product holds a reference that is not accepted: " +
                                       element.attribute("productName").value());
          continue;
        }
        const std::string code = trimmed(*text);
        // An empty code is kept without asking acceptsCode.
        if (!code.empty() && !acceptsCode(code)) {
          out->productErrors.push_back("[" + std::string(suite) + "] " + *name + ": the product code '" + code +
                                       "' is neither a braced GUID nor a product code");
          continue;
        }
        products.push_back({std::string(suite), *name, *version, code});
      }
    }
  }
  return true;
}

}  // namespace formats
