/*
 * Reads one payload proxy XML file when the object is built, and gives its installer properties as
 * a name-to-value map on each call.
 */
#include "macapp/engine/KRVTPayloadProxy.h"

// _document is built from _path, which works only because _path is declared first in the class and
// so is initialised first.
KRVTPayloadProxy::KRVTPayloadProxy(std::string path)
    : _path(std::move(path)), _document(krvt::XmlRootNode::read(_path)) {}

std::map<std::string, std::optional<std::string>> KRVTPayloadProxy::installerProperties() const {
  std::map<std::string, std::optional<std::string>> properties;
  // An unreadable or unparsed file gives an empty map.
  if (!_document) return properties;
  const pugi::xpath_node_set nodes = _document.element().select_nodes("//PayloadInfo/InstallerProperties/Property");
  for (const pugi::xpath_node& selected : nodes) {
    const pugi::xml_node node = selected.node();
    if (node.type() != pugi::node_element) continue;
    const pugi::xml_attribute name = node.attribute("name");
    if (!name) continue;
    const pugi::xml_text text = node.text();
    // An empty text gives nullopt, and insert_or_assign lets a later property of the same name
    // replace the earlier one.
    properties.insert_or_assign(name.value(), text.empty() ? std::nullopt : std::optional<std::string>(text.get()));
  }
  return properties;
}
