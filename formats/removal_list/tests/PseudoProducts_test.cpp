#include "formats/removal_list/PseudoProducts.h"

#include <gtest/gtest.h>

namespace formats {
namespace {

TEST(PseudoProductsTest, OnlyTheExactPairsThatTheEnginesAskForByName) {
  struct Case {
    const char* name;
    const char* version;
    bool pseudo;
  };
  const Case cases[] = {
      {"LSInstaller", "LS3_LS4", true},
      {"LSInstaller", "LS5_LS6_EXCLUDING_YAV", true},
      {"LSInstaller", "LS5_LS6_INCLUDING_YAV", true},
      {"Korvo Application Manager", "SVM_COMPLETE", true},
      {"Korvo Application Manager", "SVM_PARTIAL", true},
      {"Korvo Skyvault", "KVQ_COMPLETE", true},
      {"Korvo Id Credentials", "RUZ_COMPLETE", true},
      {"LS5Installer", "LS5", true},
      {"LS5Installer", "LS3_LS4", true},
      // A product of the same name with a version, or another product with a keyword, is an
      // ordinary entry; so is any other spelling, which the exact lookups never select.
      {"Korvo Skyvault", "4.0", false},
      {"Korvo Id Credentials", "LS5", false},
      {"LS5Installer", "LS5_LS6_EXCLUDING_YAV", false},
      {"korvo id credentials", "RUZ_COMPLETE", false},
      {"Korvo Id Credentials ", "RUZ_COMPLETE", false},
      {"LSInstaller", "ls3_ls4", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPseudoProduct(c.name, c.version), c.pseudo) << '"' << c.name << "\" \"" << c.version << '"';
  }
}

}  // namespace
}  // namespace formats
