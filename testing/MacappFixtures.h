// Fixtures of the macOS application's engine tests and benchmarks: product removal lists
// ("Brindlow.xml") and a main bundle in the image that carries one.
// Not thread-safe; one fixture per test.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/ImageBuilder.h"

namespace testing_support {

struct ListedProduct {
  std::string name;
  std::string version;
  std::vector<std::string> folders;  // leaf texts as written, tokens included
  std::vector<std::string> files;
};

// A removal list in the shipped format: UTF-8 declaration, root `Products` with the schema
// attributes, CR LF line ends, one `Product` per entry (Folders before Files, as the shipped
// list orders them). Names, versions and leaf texts are escaped for XML.
std::string productRemovalListXml(const std::vector<ListedProduct>& products);

// A main bundle "<bundlePath>/Contents" with an Info.plist and, when given, the resource
// "Brindlow.xml"; MACHINE_MAIN_BUNDLE names it while the fixture lives.
class MainBundleFixture {
 public:
  MainBundleFixture(ImageBuilder& image, std::optional<std::string> removalListXml,
                    std::string bundlePath = "/Applications/Utilities/Korvo Skyvault Cleaner Tool.app");
  MainBundleFixture(const MainBundleFixture&) = delete;
  MainBundleFixture& operator=(const MainBundleFixture&) = delete;
  ~MainBundleFixture();

  const std::string& bundlePath() const { return bundlePath_; }
  std::string removalListPath() const { return bundlePath_ + "/Contents/Resources/Brindlow.xml"; }

 private:
  std::string bundlePath_;
  std::optional<std::string> previousMainBundle_;
};

}  // namespace testing_support
