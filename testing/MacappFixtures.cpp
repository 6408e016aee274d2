/*
 * Builds the XML texts of macOS installer fixtures and writes them into an ImageBuilder image.
 * escaped() quotes every value that goes into markup; infoPlistXml and payloadProxyXml make the
 * bundle and payload descriptions that writeOldestInstaller lays out on disk, and
 * productRemovalListXml makes a removal list with tab indents and CRLF line ends.
 * MainBundleFixture writes a bundle and points MACHINE_MAIN_BUNDLE at it until it is destroyed,
 * then puts back any earlier value.
 */
#include "testing/MacappFixtures.h"

#include <cstdlib>

namespace testing_support {
namespace {

// Replaces the four characters that could end a text or a double-quoted attribute; apostrophes
// stay as they are, since every attribute here is double-quoted. For example, a & "b" becomes a
// &amp; &quot;b&quot;.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

void appendContainer(std::string* xml, const char* container, const char* leaf, const std::vector<std::string>& texts) {
  // An empty list writes no container at all, not an empty element.
  if (texts.empty()) return;
  *xml += std::string("\t\t<") + container + ">\r\n";
  for (const std::string& text : texts) *xml += std::string("\t\t\t<") + leaf + ">" + escaped(text) + "</" + leaf + ">\r\n";
  *xml += std::string("\t\t</") + container + ">\r\n";
}

constexpr std::string_view kInfoPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict>\n"
    "<key>CFBundleExecutable</key><string>Korvo Skyvault Cleaner Tool</string>\n"
    "<key>CFBundleIdentifier</key><string>com.korvo.skyvaultcleanertool</string>\n"
    "</dict></plist>\n";

}  // namespace

std::string infoPlistXml(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n";
  // Pairs are written in the order given, and duplicate keys are written again.
  for (const auto& [key, value] : values) {
    xml += "<key>" + escaped(key) + "</key><string>" + escaped(value) + "</string>\n";
  }
  return xml + "</dict></plist>\n";
}

std::string payloadProxyXml(const std::vector<std::pair<std::string, std::optional<std::string>>>& properties) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PayloadInfo>\n  <InstallerProperties>\n";
  for (const auto& [name, value] : properties) {
    // A nullopt value still writes the Property element, with empty text.
    xml += "    <Property name=\"" + escaped(name) + "\">" + (value ? escaped(*value) : "") + "</Property>\n";
  }
  return xml + "  </InstallerProperties>\n</PayloadInfo>\n";
}

void writeOldestInstaller(ImageBuilder& image, const std::string& installerFolder,
                          const std::vector<InstallerPayload>& payloads,
                          const std::optional<std::string>& driverFolder) {
  image.file(installerFolder + "/Setup.app/Contents/Info.plist",
             infoPlistXml({{"CFBundleExecutable", "Setup"}, {"CFBundleIconFile", "Setup.icns"}}));
  image.file(installerFolder + "/Setup.app/Contents/Resources/Setup.icns", "icon");
  // Created here so that the payloads folder exists even when the payload list is empty.
  image.folder(installerFolder + "/payloads");
  for (const InstallerPayload& payload : payloads) {
    std::vector<std::pair<std::string, std::optional<std::string>>> properties;
    // Only fields that are set become properties, so an unset field leaves no element at all,
    // which differs from one with empty text.
    if (payload.productName) properties.emplace_back("ProductName", payload.productName);
    if (payload.korvoCode) properties.emplace_back("KorvoCode", payload.korvoCode);
    image.file(installerFolder + "/payloads/" + payload.folder + "/" + payload.folder + ".proxy.xml",
               payloadProxyXml(properties));
  }
  // Setup.xml is written only when a driver folder is given.
  if (driverFolder) {
    image.file(installerFolder + "/payloads/Setup.xml",
               "<?xml version=\"1.0\"?>\n<Setup>\n  <Driver folder=\"" + escaped(*driverFolder) + "\"/>\n</Setup>\n");
  }
}

std::string productRemovalListXml(const std::vector<ListedProduct>& products) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<Products xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:noNamespaceSchemaLocation=\"Brindlow.xsd\">\r\n";
  for (const ListedProduct& product : products) {
    xml += "\t<Product productName=\"" + escaped(product.name) + "\" version=\"" + escaped(product.version) + "\">\r\n";
    appendContainer(&xml, "Folders", "folder", product.folders);
    appendContainer(&xml, "Files", "file", product.files);
    xml += "\t</Product>\r\n";
  }
  xml += "</Products>\r\n";
  return xml;
}

MainBundleFixture::MainBundleFixture(ImageBuilder& image, std::optional<std::string> removalListXml,
                                     std::string bundlePath)
    : bundlePath_(std::move(bundlePath)) {
  image.file(bundlePath_ + "/Contents/Info.plist", kInfoPlist);
  image.folder(bundlePath_ + "/Contents/Resources");
  if (removalListXml) image.file(removalListPath(), *removalListXml);
  // The earlier value is saved before setenv so that the destructor can restore it; nested
  // fixtures then restore in reverse order.
  if (const char* previous = std::getenv("MACHINE_MAIN_BUNDLE")) previousMainBundle_ = previous;
  ::setenv("MACHINE_MAIN_BUNDLE", bundlePath_.c_str(), 1);
}

MainBundleFixture::~MainBundleFixture() {
  // With no earlier value the variable is removed, not set to an empty text.
  if (previousMainBundle_) {
    ::setenv("MACHINE_MAIN_BUNDLE", previousMainBundle_->c_str(), 1);
  } else {
    ::unsetenv("MACHINE_MAIN_BUNDLE");
  }
}

}  // namespace testing_support
