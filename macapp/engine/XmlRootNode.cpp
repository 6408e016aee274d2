#include "macapp/engine/XmlRootNode.h"

#include <optional>
#include <string>
#include <vector>

#include "formats/xml/XmlText.h"
#include "platform/image/MachineFs.h"

namespace krvt {
namespace {

// Escapes are left to decodeXmlText, which refuses what the parser would pass through
// unchanged (a bare "&", a reference to an entity the document declares). Blank text between
// elements is kept, as the platform's reader keeps white space.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_eol | pugi::parse_ws_pcdata;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The XML declaration may only stand at the very start of the document.
bool declarationMisplaced(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  if (text.starts_with("<?xml")) return false;
  std::size_t first = 0;
  while (first < text.size() && isBlank(text[first])) ++first;
  const std::string_view rest = text.substr(first);
  return rest.starts_with("<?xml") && (rest.size() == 5 || isBlank(rest[5]) || rest[5] == '?');
}

// Decodes every attribute value and every text node in place (CDATA stays literal). Walks with
// its own stack so that deep nesting cannot exhaust the call stack.
bool decodeTexts(pugi::xml_document& document) {
  std::vector<pugi::xml_node> pending{document.document_element()};
  while (!pending.empty()) {
    const pugi::xml_node node = pending.back();
    pending.pop_back();
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::optional<std::string> value = formats::decodeXmlText(attribute.value());
      if (!value || !attribute.set_value(value->c_str())) return false;
    }
    for (pugi::xml_node child : node.children()) {
      if (child.type() == pugi::node_element) {
        pending.push_back(child);
      } else if (child.type() == pugi::node_pcdata) {
        const std::optional<std::string> value = formats::decodeXmlText(child.value());
        if (!value || !child.set_value(value->c_str())) return false;
      }
    }
  }
  return true;
}

std::shared_ptr<pugi::xml_document> parseStrictly(std::string_view text) {
  if (declarationMisplaced(text)) return nullptr;
  auto document = std::make_shared<pugi::xml_document>();
  if (!document->load_buffer(text.data(), text.size(), kParseOptions)) return nullptr;
  int elements = 0;
  for (pugi::xml_node child : document->children()) {
    if (child.type() == pugi::node_element) ++elements;
  }
  if (elements != 1 || !decodeTexts(*document)) return nullptr;
  return document;
}

std::string_view tidied(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\0' || isBlank(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

pugi::xml_node XmlRootNode::element() const {
  return document_ ? document_->document_element() : pugi::xml_node();
}

XmlRootNode XmlRootNode::read(std::string_view machinePath) {
  if (machinePath.empty()) return {};
  const std::optional<std::string> text = machine::readFile(machinePath);
  if (!text) return {};
  return parse(*text);
}

XmlRootNode XmlRootNode::parse(std::string_view text) {
  std::shared_ptr<pugi::xml_document> document = parseStrictly(text);
  if (!document) document = parseStrictly(tidied(text));
  if (!document) return {};
  return XmlRootNode(std::move(document));
}

}  // namespace krvt
