/*
 * Builds installer records from a path, name, parsed XML root and kind, and loads XML trees from
 * disk, including the removal list that the main bundle ships as the "Brindlow.xml" resource.
 */
#include "macapp/KRVTInstaller.h"

#include <optional>

#include "platform/mac/Bundle.h"

KRVTInstaller::KRVTInstaller(std::string path, std::string name, krvt::XmlRootNode rootNode, Kind kind)
    : _path(std::move(path)), _rootNode(std::move(rootNode)), _name(std::move(name)), _kind(kind) {}

krvt::XmlRootNode KRVTInstaller::getRootNodeOfXMLGivenPath(std::string_view path) {
  return krvt::XmlRootNode::read(path);
}

// Gives an empty root node when there is no main bundle or the resource is missing. Otherwise it
// gives whatever XmlRootNode::read gives for the resource path.
krvt::XmlRootNode KRVTInstaller::productRemovalListOfMainBundle() {
  const std::optional<macplat::Bundle> bundle = macplat::Bundle::main();
  if (!bundle) return {};
  const std::optional<std::string> list = bundle->pathForResource("Brindlow", "xml");
  if (!list) return {};
  return getRootNodeOfXMLGivenPath(*list);
}

// Tells the file manager to go on after every error, whatever its text.
bool KRVTInstaller::fileManagerShouldProceedAfterError(std::string_view) const { return true; }
