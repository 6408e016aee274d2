// The product removal list "Brindlow.xml" of the application bundle, read from the machine
// image and looked up by this edition's rules (formats/removal_list/ProductRemovalList_mac.h).
//
// Thread safety: read-only; safe wherever the document may be read.
#pragma once

#include <string_view>

#include "formats/removal_list/ProductRemovalList_mac.h"
#include "macapp/support/XmlRootNode.h"

namespace krvt {

// Reads the list at the machine path `path`, which lies in the bundle at `bundlePath`: a link
// at the list or anywhere below the bundle is refused, so the list root works from is the
// one the bundle ships. None when it cannot be read or is not well-formed (XmlRootNode).
[[nodiscard]] XmlRootNode readProductRemovalList(std::string_view path, std::string_view bundlePath);

}  // namespace krvt
