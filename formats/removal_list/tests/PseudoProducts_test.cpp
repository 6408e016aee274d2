#include "formats/removal_list/PseudoProducts.h"

#include <gtest/gtest.h>

namespace formats {
namespace {

constexpr RemovalListEdition kMac = RemovalListEdition::Mac;
constexpr RemovalListEdition kWindows = RemovalListEdition::Windows;

TEST(PseudoProductsTest, OnlyTheExactPairsThatTheEditionsEnginesAskForByName) {
  struct Case {
    RemovalListEdition edition;
    const char* name;
    const char* version;
    bool pseudo;
  };
  const Case cases[] = {
      {kMac, "LSInstaller", "LS3_LS4", true},
      {kMac, "LSInstaller", "LS5_LS6_EXCLUDING_YAV", true},
      {kMac, "LSInstaller", "LS5_LS6_INCLUDING_YAV", true},
      {kMac, "Korvo Application Manager", "SVM_COMPLETE", true},
      {kMac, "Korvo Application Manager", "SVM_PARTIAL", true},
      {kMac, "Korvo Skyvault", "KVQ_COMPLETE", true},
      {kMac, "Korvo Id Credentials", "RUZ_COMPLETE", true},
      {kWindows, "LS5Installer", "LS5", true},
      {kWindows, "LS5Installer", "LS3_LS4", true},
      {kWindows, "Korvo Application Manager", "1.0", true},
      {kWindows, "Korvo Skyvault", "2.0", true},
      {kWindows, "Korvo Id Credentials", "1.0", true},
      // Each edition's list has its own: the other edition's pairs are ordinary entries there.
      {kWindows, "LSInstaller", "LS3_LS4", false},
      {kWindows, "Korvo Id Credentials", "RUZ_COMPLETE", false},
      {kMac, "LS5Installer", "LS5", false},
      {kMac, "Korvo Skyvault", "2.0", false},
      // A product of the same name with another version, or another product with a keyword, is
      // an ordinary entry; so is any other spelling, which the exact lookups never select.
      {kWindows, "Korvo Skyvault", "4.0", false},
      {kWindows, "Korvo Skyvault", "2.0.1", false},
      {kWindows, "Korvo Id Credentials", "LS5", false},
      {kWindows, "LS5Installer", "LS5_LS6_EXCLUDING_YAV", false},
      {kWindows, "korvo application manager", "1.0", false},
      {kMac, "korvo id credentials", "RUZ_COMPLETE", false},
      {kMac, "Korvo Id Credentials ", "RUZ_COMPLETE", false},
      {kMac, "LSInstaller", "ls3_ls4", false},
      {kMac, "", "", false},
      {kWindows, "", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPseudoProduct(c.edition, c.name, c.version), c.pseudo)
        << (c.edition == kMac ? "macOS" : "Windows") << " \"" << c.name << "\" \"" << c.version << '"';
  }
}

}  // namespace
}  // namespace formats
