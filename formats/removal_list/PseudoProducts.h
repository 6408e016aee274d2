// The pseudo products of the product removal list "Brindlow.xml": the entries that the
// engines of either edition ask for by their own literal name and keyword version, because
// they list what the whole family shares (the installers with the installer databases and the
// uninstall folder, the application manager, the desktop application with its file-sync
// component, the credential store). Both editions' readings (ProductRemovalList_mac.h,
// ProductRemovalList_win.h) use this one predicate.
//
// A name and version read from an installer database are written by whoever could write that
// database, so they never select one of these entries: only the engine's own literal asks for
// it.
//
// Thread safety: pure functions over constant data.
#pragma once

#include <string_view>

namespace formats {

// True when a list entry with exactly this `productName` and `version` (byte for byte, as the
// entry's attributes are written) is a pseudo product.
bool isPseudoProduct(std::string_view productName, std::string_view version);

}  // namespace formats
