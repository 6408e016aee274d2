// Look-ups in the product removal list "Brindlow.xml": root `Products`, one `Product` element
// per product and version (attributes `productName` and `version`), holding the containers
// `Folders` (leaves `folder`), `Files` (leaves `file`) and Windows-only containers the Mac
// ignores. Entries switched off are inside comments and are not seen.
//
// Thread safety: read-only; safe wherever the document may be read.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "macapp/support/XmlRootNode.h"

namespace krvt {

// Reads the list at the machine path `path`, which lies in the bundle at `bundlePath`: a link
// at the list or anywhere below the bundle is refused, so the list root works from is the
// one the bundle ships. None when it cannot be read or is not well-formed (XmlRootNode).
XmlRootNode readProductRemovalList(std::string_view path, std::string_view bundlePath);

// Whether `list` can serve a removal: its root is `Products` and holds at least one `Product`.
// A list without one names no folder or file of any product, so a clean-up with it would
// delete records and keep every file.
bool isUsableProductRemovalList(const XmlRootNode& list);

// The first `Product` of the list whose `productName` and `version` equal `name` and
// `version` exactly, byte for byte (a walk of the elements: the values never become query
// text). An empty node when there is none or the root is not `Products`.
pugi::xml_node findListedProduct(const XmlRootNode& list, std::string_view name, std::string_view version);

// The text of every `leaf` element in every `container` child of `product`, in document
// order, as written (no trimming).
std::vector<std::string> listedLeaves(pugi::xml_node product, std::string_view container, std::string_view leaf);

}  // namespace krvt
