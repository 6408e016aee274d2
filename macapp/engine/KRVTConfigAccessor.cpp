/*
 * Parses the file once when constructed, then answers the driver payload's folder from that held
 * document.
 */
#include "macapp/engine/KRVTConfigAccessor.h"

KRVTConfigAccessor::KRVTConfigAccessor(std::string_view path) : _document(krvt::XmlRootNode::read(path)) {}

std::optional<std::string> KRVTConfigAccessor::driverFolder() const {
  if (!_document) return std::nullopt;
  const pugi::xpath_node_set nodes = _document.element().select_nodes("//Setup/Driver");
  // Zero or several "Driver" elements both give none; the first of several is never picked.
  if (nodes.size() != 1) return std::nullopt;
  const pugi::xml_attribute folder = nodes.first().node().attribute("folder");
  if (!folder) return std::nullopt;
  return std::string(folder.value());
}
