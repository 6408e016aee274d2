#include "formats/removal_list/ProductRemovalList_win.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "formats/xml/DocumentType.h"
#include "formats/xml/XmlText.h"

namespace formats {
namespace {

// Whitespace-only text is kept where it is an element's only child, so that a leaf written as
// blanks stays a leaf (it names nothing) rather than disappearing.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;

// True when the reference starting at text[at] ("&") is one of the five predefined entities or
// a character reference to a character XML allows. The parser leaves any other reference as
// literal text instead of refusing it, and would cut a text short at a reference to NUL (a
// path that ends early names its parent), so such a list is refused here.
bool knownReference(std::string_view text, size_t at) {
  const size_t end = text.find(';', at);
  if (end == std::string_view::npos) return false;
  return decodeXmlText(text.substr(at, end - at + 1)).has_value();
}

// Every "&" outside comments and CDATA sections starts a known reference.
bool referencesKnown(std::string_view text) {
  size_t at = 0;
  while ((at = text.find_first_of("&<", at)) != std::string_view::npos) {
    if (text[at] == '&') {
      if (!knownReference(text, at)) return false;
      ++at;
    } else if (text.substr(at, 4) == "<!--") {
      at = text.find("-->", at + 4);
      if (at == std::string_view::npos) return false;
    } else if (text.substr(at, 9) == "<![CDATA[") {
      at = text.find("]]>", at + 9);
      if (at == std::string_view::npos) return false;
    } else {
      ++at;
    }
  }
  return true;
}

// The text of a leaf as written: its character data and CDATA sections in order.
std::string leafText(pugi::xml_node leaf) {
  std::string text;
  for (const pugi::xml_node child : leaf.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

}  // namespace

size_t ProductRemovalList::PairHash::operator()(const std::pair<std::string_view, std::string_view>& key) const noexcept {
  const size_t first = std::hash<std::string_view>{}(key.first);
  return first ^ (std::hash<std::string_view>{}(key.second) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
}

std::unique_ptr<ProductRemovalList> ProductRemovalList::parse(std::string_view text) {
  if (!referencesKnown(text)) return nullptr;
  std::unique_ptr<ProductRemovalList> list(new ProductRemovalList);
  if (!list->document_.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8)) return nullptr;
  if (formats::declaresDocumentType(list->document_)) return nullptr;
  int elements = 0;
  for (const pugi::xml_node child : list->document_.children()) {
    if (child.type() == pugi::node_element) ++elements;
  }
  if (elements != 1) return nullptr;
  // `Product` elements anywhere, in document order, with their own stack so that a deeply
  // nested document cannot exhaust the call stack.
  std::vector<pugi::xml_node> pending{list->document_.document_element()};
  while (!pending.empty()) {
    const pugi::xml_node node = pending.back();
    pending.pop_back();
    if (std::strcmp(node.name(), "Product") == 0) {
      list->products_.push_back(
          Entry{node.attribute("productName").value(), node.attribute("version").value(), node});
    }
    std::vector<pugi::xml_node> children;
    for (const pugi::xml_node child : node.children()) {
      if (child.type() == pugi::node_element) children.push_back(child);
    }
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  for (size_t i = 0; i < list->products_.size(); ++i) {
    const Entry& entry = list->products_[i];
    list->byPair_.try_emplace({entry.name, entry.version}, i);
    list->byName_[entry.name].push_back(i);
  }
  return list;
}

ProductContent ProductRemovalList::contentOf(const Entry& entry) {
  const pugi::xml_node product = entry.node;
  ProductContent content;
  content.productName = entry.name;
  content.version = entry.version;
  std::vector<pugi::xml_node> pending;
  for (const pugi::xml_node child : product.children()) {
    if (child.type() == pugi::node_element) pending.push_back(child);
  }
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    const pugi::xml_node node = pending.back();
    pending.pop_back();
    const std::string_view name = node.name();
    std::vector<std::string>* into = name == "folder"            ? &content.folders
                                     : name == "file"            ? &content.files
                                     : name == "reg"             ? &content.regs
                                     : name == "appx"            ? &content.appx
                                     : name == "provisionedappx" ? &content.provisionedAppx
                                                                 : nullptr;
    if (into != nullptr) {
      std::string text = leafText(node);
      if (!text.empty()) into->push_back(std::move(text));
    }
    const size_t before = pending.size();
    for (const pugi::xml_node child : node.children()) {
      if (child.type() == pugi::node_element) pending.push_back(child);
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(before), pending.end());
  }
  return content;
}

std::optional<ProductContent> ProductRemovalList::findExact(std::string_view name, std::string_view version) const {
  const auto found = byPair_.find({name, version});
  if (found == byPair_.end()) return std::nullopt;
  return contentOf(products_[found->second]);
}

std::optional<ProductContent> ProductRemovalList::findNewest(std::string_view name, std::string_view version,
                                                             int family, std::string* lookedUpName) const {
  std::string searched(name);
  if (family == 0 && searched.find("32 Bit") == std::string::npos) searched += " (32 Bit)";
  if (lookedUpName != nullptr) *lookedUpName = searched;
  const auto found = byName_.find(searched);
  if (found == byName_.end()) return std::nullopt;
  for (const size_t index : found->second) {
    if (version.find(products_[index].version) != std::string_view::npos) return contentOf(products_[index]);
  }
  return std::nullopt;
}

}  // namespace formats
