// The product removal list "Brindlow.xml" of the application bundle, read from the machine
// image and looked up by this edition's rules (formats/removal_list/ProductRemovalList_mac.h).
//
// Thread safety: read-only; safe wherever the document may be read.
#pragma once

#include <pugixml.hpp>

#include <string_view>

#include "formats/removal_list/ProductRemovalList_mac.h"
#include "macapp/engine/XmlRootNode.h"

namespace krvt {

// Reads the list at the machine path `path`, which lies in the bundle at `bundlePath`: a link
// at the list or anywhere below the bundle is refused, so the list root works from is the
// one the bundle ships. None when it cannot be read or is not well-formed (XmlRootNode).
XmlRootNode readProductRemovalList(std::string_view path, std::string_view bundlePath);

// formats::isUsableProductRemovalList of the list's root element.
inline bool isUsableProductRemovalList(const XmlRootNode& list) {
  return formats::isUsableProductRemovalList(list.element());
}

// formats::findListedProduct in the list; an empty node when there is no list.
inline pugi::xml_node findListedProduct(const XmlRootNode& list, std::string_view name, std::string_view version) {
  return formats::findListedProduct(list.element(), name, version);
}

using formats::listedLeaves;

}  // namespace krvt
