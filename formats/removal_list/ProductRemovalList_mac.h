// The macOS edition's reading of the product removal list "Brindlow.xml", over the document
// the edition read: root `Products`, one `Product` element per product and version
// (attributes `productName` and `version`), holding the containers `Folders` (leaves
// `folder`), `Files` (leaves `file`) and Windows-only containers this edition ignores. Entries
// switched off are inside comments and are not seen. (The Windows edition's reading is
// ProductRemovalList_win.h.)
//
// Thread safety: read-only; safe wherever the document may be read.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace formats {

// Whether the list whose root element is `root` can serve a removal: the root is `Products`
// and holds at least one `Product`. A list without one names no folder or file of any
// product, so a clean-up with it would delete records and keep every file.
bool isUsableProductRemovalList(pugi::xml_node root);

// The macOS lookup: the first `Product` child of the root `Products` whose `productName` and
// `version` are both present and equal `name` and `version` exactly, byte for byte (a walk of
// the elements: the values never become query text). An empty node when there is none or the
// root is not `Products`.
pugi::xml_node findListedProduct(pugi::xml_node root, std::string_view name, std::string_view version);

// The text of every `leaf` element in every `container` child of `product`, in document
// order, as written (no trimming; an empty leaf gives an empty text). A leaf's text is all of
// its character data and CDATA, nested elements' included.
std::vector<std::string> listedLeaves(pugi::xml_node product, std::string_view container, std::string_view leaf);

}  // namespace formats
