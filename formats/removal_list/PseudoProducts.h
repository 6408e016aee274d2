// The pseudo products of the product removal list "Brindlow.xml": per edition, every entry of
// that edition's list that its engines ask for by their own literal name and version, because
// it lists what the whole family shares (the installers with the installer databases and the
// uninstall folder, the application manager, the desktop application with its file-sync
// component, the credential store). Each edition's engines use this one predicate with their
// own edition.
//
// A name and version read from an installer database are written by whoever could write that
// database, so they never select one of these entries: only the engine's own literal asks for
// it.
//
// Thread safety: pure functions over constant data.
#pragma once

#include <string_view>

namespace formats {

enum class RemovalListEdition { Mac, Windows };

// True when an entry of `edition`'s list with exactly this `productName` and `version` (byte
// for byte, as the entry's attributes are written) is one of that edition's pseudo products.
bool isPseudoProduct(RemovalListEdition edition, std::string_view productName, std::string_view version);

}  // namespace formats
