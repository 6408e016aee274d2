// The macOS edition's reading of a cleanup list "cleanup.xml", over the document it read (see
// CleanupListWriter.h for the format; the Windows edition reads with CleanupListReader_win.h):
// the licence property, the groups and the uncommented `Product` elements of each group.
//
// Thread safety: read-only; safe wherever the document may be read.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace formats {

// Whether a `Property` under "/Products/Properties" has the `name` "eulaAccepted" and the text
// "1" (both compared exactly; one such property is enough).
bool licenceAccepted(pugi::xml_node root);

// The names of the root's child elements that are neither `Properties` nor one of the seven
// groups, in document order; a mistyped group is otherwise passed over without a word.
std::vector<std::string> unknownGroups(pugi::xml_node root);

// The `Product` elements of the group `group` of the root `Products` ("/Products/<group>/Product"),
// in document order.
pugi::xpath_node_set selectedProducts(pugi::xml_node root, std::string_view group);

}  // namespace formats
