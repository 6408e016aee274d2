#include "formats/removal_list/PseudoProducts.h"

#include <algorithm>
#include <iterator>

namespace formats {
namespace {

struct PseudoProduct {
  RemovalListEdition edition;
  std::string_view productName;
  std::string_view version;
};

// Every pair that an engine of the edition asks for by literal.
constexpr PseudoProduct kPseudoProducts[] = {
    // The macOS engines: the installers of each generation, the family-wide clean-ups.
    {RemovalListEdition::Mac, "LSInstaller", "LS3_LS4"},
    {RemovalListEdition::Mac, "LSInstaller", "LS5_LS6_EXCLUDING_YAV"},
    {RemovalListEdition::Mac, "LSInstaller", "LS5_LS6_INCLUDING_YAV"},
    {RemovalListEdition::Mac, "Korvo Application Manager", "SVM_COMPLETE"},
    {RemovalListEdition::Mac, "Korvo Application Manager", "SVM_PARTIAL"},
    {RemovalListEdition::Mac, "Korvo Skyvault", "KVQ_COMPLETE"},
    {RemovalListEdition::Mac, "Korvo Id Credentials", "RUZ_COMPLETE"},
    // The Windows engines: the installers of the oldest and the middle generations, and the
    // application manager, the desktop application and the credential store as the console
    // cleaner's cleanup list names them.
    {RemovalListEdition::Windows, "LS5Installer", "LS5"},
    {RemovalListEdition::Windows, "LS5Installer", "LS3_LS4"},
    {RemovalListEdition::Windows, "Korvo Application Manager", "1.0"},
    {RemovalListEdition::Windows, "Korvo Skyvault", "2.0"},
    {RemovalListEdition::Windows, "Korvo Id Credentials", "1.0"},
};

}  // namespace

bool isPseudoProduct(RemovalListEdition edition, std::string_view productName, std::string_view version) {
  return std::any_of(std::begin(kPseudoProducts), std::end(kPseudoProducts), [&](const PseudoProduct& pseudo) {
    return pseudo.edition == edition && pseudo.productName == productName && pseudo.version == version;
  });
}

}  // namespace formats
