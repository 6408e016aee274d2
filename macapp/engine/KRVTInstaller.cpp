/*
 * Builds an entry by moving in its path, name and removal list, reads a removal list from a path,
 * and answers file-manager errors.
 */
#include "macapp/engine/KRVTInstaller.h"

KRVTInstaller::KRVTInstaller(std::string path, std::string name, krvt::XmlRootNode rootNode, Kind kind)
    : _path(std::move(path)), _rootNode(std::move(rootNode)), _name(std::move(name)), _kind(kind) {}

krvt::XmlRootNode KRVTInstaller::getRootNodeOfXMLGivenPath(std::string_view path) {
  return krvt::XmlRootNode::read(path);
}

// The error text is ignored, so every error gets the answer to go on.
bool KRVTInstaller::fileManagerShouldProceedAfterError(std::string_view) const { return true; }
