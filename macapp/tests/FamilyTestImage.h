// A macOS image for the tests of the family-wide clean-ups and the cleanup list: console user
// alice, the maker's folders, and a main bundle whose removal list names the pseudo products
// of the application manager, the desktop application, the credentials and the installers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Processes.h"
#include "testing/ImageBuilder.h"
#include "testing/JournalEntries.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/macapp/MacappFixtures.h"

namespace family_testing {

inline const std::string kManager = "/Applications/Utilities/Korvo Application Manager";
inline const std::string kDesktop = "/Applications/Utilities/Korvo Skyvault";
inline const std::string kCredentials = "/Users/alice/Library/Application Support/Korvo/VESK/ruz.db";
inline const std::string kInventories = "/Library/Application Support/Korvo/YAVUpdaterInventory/1.0";
inline const std::string kReferences = "/Library/Application Support/Korvo/KorvoApplicationManager/YAVRefs";
inline const std::string kInstallerShared = "/Library/Application Support/Korvo/Installer Shared";
inline const std::string kInstallerWithManager = "/Library/Application Support/Korvo/Installer With Manager";

inline std::vector<testing_support::ListedProduct> pseudoProducts() {
  return {
      {"Korvo Application Manager", "SVM_COMPLETE", {"[Utilities]/Korvo Application Manager"}, {}},
      {"Korvo Skyvault", "KVQ_COMPLETE", {"[Utilities]/Korvo Skyvault"}, {}},
      {"Korvo Id Credentials", "RUZ_COMPLETE", {}, {"[UserLibrary]/Application Support/Korvo/VESK/ruz.db"}},
      {"LSInstaller", "LS5_LS6_EXCLUDING_YAV", {"[KorvoCommon]/Installer Shared"}, {}},
      {"LSInstaller",
       "LS5_LS6_INCLUDING_YAV",
       {"[KorvoCommon]/Installer Shared", "[KorvoCommon]/Installer With Manager"},
       {}},
  };
}

class FamilyImage {
 public:
  explicit FamilyImage(std::vector<testing_support::ListedProduct> extraProducts = {}) {
    image_.addUser("alice", 501, 20).setConsoleUser("alice");
    testing_support::addApplicationSupport(image_);
    image_.folder("/Library/Internet Plug-Ins");
    macplat::resetEffectiveUser();
    macplat::clearProcessScripts();
    std::vector<testing_support::ListedProduct> list = pseudoProducts();
    list.insert(list.end(), extraProducts.begin(), extraProducts.end());
    bundle_.emplace(image_, testing_support::productRemovalListXml(list));
  }
  ~FamilyImage() {
    bundle_.reset();
    macplat::resetEffectiveUser();
  }

  testing_support::ImageBuilder& image() { return image_; }
  const std::string& bundlePath() const { return bundle_->bundlePath(); }

  // The components of every family product, so that a test can see which ones a run removed.
  void installFamily() {
    image_.file(kManager + "/SVM", "x")
        .file(kDesktop + "/KVQ", "x")
        .file(kCredentials, "x")
        .file(kInstallerShared + "/x", "x")
        .file(kInstallerWithManager + "/x", "x");
  }

 private:
  testing_support::ImageBuilder image_;
  std::optional<testing_support::MainBundleFixture> bundle_;
};

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace family_testing
