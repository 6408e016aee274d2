#include "formats/removal_list/PseudoProducts.h"

#include <algorithm>
#include <iterator>

namespace formats {
namespace {

struct PseudoProduct {
  std::string_view productName;
  std::string_view version;
};

// Every pair that an engine asks for by literal.
constexpr PseudoProduct kPseudoProducts[] = {
    // The macOS engines.
    {"LSInstaller", "LS3_LS4"},
    {"LSInstaller", "LS5_LS6_EXCLUDING_YAV"},
    {"LSInstaller", "LS5_LS6_INCLUDING_YAV"},
    {"Korvo Application Manager", "SVM_COMPLETE"},
    {"Korvo Application Manager", "SVM_PARTIAL"},
    {"Korvo Skyvault", "KVQ_COMPLETE"},
    {"Korvo Id Credentials", "RUZ_COMPLETE"},
    // The Windows engines.
    {"LS5Installer", "LS5"},
    {"LS5Installer", "LS3_LS4"},
};

}  // namespace

bool isPseudoProduct(std::string_view productName, std::string_view version) {
  return std::any_of(std::begin(kPseudoProducts), std::end(kPseudoProducts), [&](const PseudoProduct& pseudo) {
    return pseudo.productName == productName && pseudo.version == version;
  });
}

}  // namespace formats
