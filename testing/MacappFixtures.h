// Fixtures of the macOS application's engine tests and benchmarks: product removal lists
// ("Brindlow.xml") and a main bundle in the image that carries one.
// Not thread-safe; one fixture per test.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// An XML property list of string values, in the order given (Info.plist of a bundle).
std::string infoPlistXml(const std::vector<std::pair<std::string, std::string>>& values);

// A payload proxy file: "Property" elements under PayloadInfo/InstallerProperties, in the
// order given; a value of nullopt writes an empty element. Names and values are escaped.
std::string payloadProxyXml(const std::vector<std::pair<std::string, std::optional<std::string>>>& properties);

// One payload of an oldest-generation installer folder.
struct InstallerPayload {
  std::string folder;                       // the item below "payloads"
  std::optional<std::string> korvoCode;     // nullopt: no "KorvoCode" property
  std::optional<std::string> productName;   // nullopt: no "ProductName" property
};

// Writes "<installerFolder>/Setup.app/Contents/Info.plist", one
// "payloads/<folder>/<folder>.proxy.xml" per payload and, when `driverFolder` is given,
// "payloads/Setup.xml" naming it.
void writeOldestInstaller(ImageBuilder& image, const std::string& installerFolder,
                          const std::vector<InstallerPayload>& payloads,
                          const std::optional<std::string>& driverFolder);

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
