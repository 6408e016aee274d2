// Payload proxies, setup configurations, collection identifiers and the setup-update
// application, read from files of a machine image.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "macapp/KRVTConfigAccessor.h"
#include "macapp/KRVTInstaller.h"
#include "macapp/KRVTPayloadProxy.h"
#include "macapp/KRVTSetupUpdateAccessor.h"
#include "macapp/md5.h"
#include "testing/ImageBuilder.h"
#include "testing/JournalEntries.h"
#include "testing/fixtures/macapp/MacappFixtures.h"

namespace {

using Properties = std::map<std::string, std::optional<std::string>>;
using testing_support::payloadProxyXml;

// Each helper writes XML into the image first and then builds the reader on that path.
class InstallerFolderReadersTest : public ::testing::Test {
 protected:
  // A proxy file written from `xml`.
  KRVTPayloadProxy proxy(const std::string& xml) {
    // The counter gives each proxy its own file, so proxies made in one test never overwrite each
    // other; the first two are p1.proxy.xml and p2.proxy.xml.
    const std::string path = "/Installers/p" + std::to_string(++files_) + ".proxy.xml";
    image_.file(path, xml);
    return KRVTPayloadProxy(path);
  }
  // A proxy with only a "KorvoCode" property (none when nullopt), or without any property.
  KRVTPayloadProxy codeProxy(std::optional<std::string> code) {
    // When code is nullopt, the proxy still carries a ProductName property but has no KorvoCode.
    if (!code) return proxy(payloadProxyXml({{"ProductName", "P"}}));
    return proxy(payloadProxyXml({{"KorvoCode", code}}));
  }
  std::optional<std::string> driverFolderOf(const std::string& xml) {
    // Every call rewrites the same Setup.xml, so only the latest XML is read.
    image_.file("/Installers/Setup.xml", xml);
    return KRVTConfigAccessor("/Installers/Setup.xml").driverFolder();
  }

  testing_support::ImageBuilder image_;
  int files_ = 0;
};

TEST_F(InstallerFolderReadersTest, InstallerProperties) {
  // Each case gives what it shows, the proxy XML and the property map the reader must return; a
  // nullopt value marks a property that is present but has no text.
  const struct {
    const char* what;
    std::string xml;
    Properties expected;
  } cases[] = {
      {"names and codes",
       payloadProxyXml({{"ProductName", "Korvo Tessera"}, {"KorvoCode", "{A}"}}),
       {{"ProductName", "Korvo Tessera"}, {"KorvoCode", "{A}"}}},
      {"a later property of the same name wins",
       payloadProxyXml({{"ProductName", "First"}, {"ProductName", "Second"}}),
       {{"ProductName", "Second"}}},
      {"an empty element has no value", payloadProxyXml({{"KorvoCode", std::nullopt}}), {{"KorvoCode", std::nullopt}}},
      {"a property without a name is skipped",
       "<PayloadInfo><InstallerProperties><Property>x</Property><Property name=\"A\">&amp;1</Property>"
       "</InstallerProperties></PayloadInfo>",
       {{"A", "&1"}}},
      {"properties elsewhere are not read",
       "<PayloadInfo><Other><Property name=\"A\">x</Property></Other></PayloadInfo>",
       {}},
      {"not XML", "<PayloadInfo><InstallerProperties><Property name=\"A\">x</Prop", {}},
      {"an entity of its own is never expanded",
       "<?xml version=\"1.0\"?><!DOCTYPE PayloadInfo [<!ENTITY e \"expanded\">]>"
       "<PayloadInfo><InstallerProperties><Property name=\"A\">&e;</Property></InstallerProperties></PayloadInfo>",
       {}},
  };
  // Each case gets a fresh proxy file, so one case's XML cannot reach the next.
  for (const auto& c : cases) EXPECT_EQ(proxy(c.xml).installerProperties(), c.expected) << c.what;
  // A proxy file that does not exist reads as having no properties rather than failing.
  EXPECT_TRUE(KRVTPayloadProxy("/Installers/missing.proxy.xml").installerProperties().empty());
}

TEST_F(InstallerFolderReadersTest, ProxiesAreEqualByPath) {
  image_.file("/Installers/a.proxy.xml", payloadProxyXml({{"KorvoCode", "{A}"}}));
  EXPECT_EQ(KRVTPayloadProxy("/Installers/a.proxy.xml"), KRVTPayloadProxy("/Installers/a.proxy.xml"));
  // Equality compares the path text as given, so a doubled slash makes a different proxy even
  // though it names the same file.
  EXPECT_FALSE(KRVTPayloadProxy("/Installers/a.proxy.xml") == KRVTPayloadProxy("/Installers//a.proxy.xml"));
}

TEST_F(InstallerFolderReadersTest, DriverFolder) {
  // The folder is taken from the single Driver element's folder attribute.
  EXPECT_EQ(driverFolderOf("<Setup><Driver folder=\"Tessera\"/></Setup>"), "Tessera");
  EXPECT_EQ(driverFolderOf("<Setup></Setup>"), std::nullopt);
  // Two Driver elements give no folder, and so do a Driver without a folder attribute and text
  // that is not XML.
  EXPECT_EQ(driverFolderOf("<Setup><Driver folder=\"A\"/><Driver folder=\"B\"/></Setup>"), std::nullopt);
  EXPECT_EQ(driverFolderOf("<Setup><Driver/></Setup>"), std::nullopt);
  EXPECT_EQ(driverFolderOf("Setup"), std::nullopt);
}

TEST_F(InstallerFolderReadersTest, CollectionIdentifiers) {
  // The identifier is the MD5 hex of the codes joined in sorted order with no separator.
  const std::string abc = krvt::md5Hex("{A}{B}{C}");
  const struct {
    const char* what;
    std::vector<std::optional<std::string>> codes;  // nullopt: a proxy without a code
    // nullopt means that no identifier can be formed.
    std::optional<std::string> expected;
  } cases[] = {
      {"sorted codes", {"{B}", "{A}", "{C}"}, abc},
      {"any folder order", {"{C}", "{B}", "{A}"}, abc},
      {"repeats are kept", {"{B}", "{A}", "{A}"}, krvt::md5Hex("{A}{A}{B}")},
      {"one proxy without a code", {"{A}", std::nullopt, "{C}"}, std::nullopt},
      {"no proxy", {}, std::nullopt},
      {"unsigned byte order, not case or locale",
       {"{b}", "{B}", "{\xC3\xA4}", "{a}"},
       krvt::md5Hex("{B}{a}{b}{\xC3\xA4}")},
      {"a text before a longer one it begins with", {"{AB}", "{A"}, krvt::md5Hex("{A{AB}")},
  };
  for (const auto& c : cases) {
    std::vector<KRVTPayloadProxy> proxies;
    for (const auto& code : c.codes) proxies.push_back(codeProxy(code));
    // Codes are handed in the order listed and sorted by unsigned byte value, so {B} comes before
    // {a} and "{A" comes before "{AB}", which begins with it.
    EXPECT_EQ(KRVTInstaller::collectionIDForPayloads(proxies), c.expected) << c.what;
  }
  // Pins the digest of {A}{B}{C} itself, so a change in md5Hex cannot slip through by shifting
  // both sides of the cases above.
  EXPECT_EQ(abc, "2a3bb024960856b5d2595424ec9246ff");
  // An empty element is no code at all; codes that are all "" (an empty CDATA section) give
  // an identifier of "".
  EXPECT_EQ(KRVTInstaller::collectionIDForPayloads({proxy(payloadProxyXml({{"KorvoCode", std::nullopt}}))}),
            std::nullopt);
  // The result is "" itself, not the MD5 of an empty string.
  EXPECT_EQ(KRVTInstaller::collectionIDForPayloads(
                {proxy("<PayloadInfo><InstallerProperties><Property name=\"KorvoCode\"><![CDATA[]]></Property>"
                       "</InstallerProperties></PayloadInfo>")}),
            "");
}

TEST_F(InstallerFolderReadersTest, SetupUpdateApplicationOfTheBundleResources) {
  // nullopt gives the bundle no removal list; only its Resources folder matters here.
  testing_support::MainBundleFixture bundle(image_, std::nullopt);
  const std::string resources = bundle.bundlePath() + "/Contents/Resources";
  // A suite name with a comma, spaces and an ampersand shows that the name is used unchanged as a
  // folder name.
  const std::string suite = "Korvo Skyvault, Design & Web";
  image_.file(resources + "/" + suite + "/Korvo Setup Update/Setup.app/Contents/Info.plist",
              testing_support::infoPlistXml({{"CFBundleShortVersionString", "4.2.1"}}));
  // This updater is a bare folder with no Info.plist, so it exists but reports no version.
  image_.folder(resources + "/Other Suite/Korvo Setup Update/Setup.app");

  const KRVTSetupUpdateAccessor accessor;
  // The path is Resources, then the suite, then Korvo Setup Update/Setup.app, which are the names
  // used when the bundle's Info.plist sets none, as the next test shows.
  EXPECT_EQ(accessor.getUpdateAppPath(suite), resources + "/" + suite + "/Korvo Setup Update/Setup.app");
  EXPECT_TRUE(accessor.exists(suite));
  EXPECT_EQ(accessor.version(suite), "4.2.1");
  EXPECT_TRUE(accessor.exists("Other Suite"));
  EXPECT_EQ(accessor.version("Other Suite"), std::nullopt);
  EXPECT_FALSE(accessor.exists("Missing Suite"));
  // Launch fails for a suite whose updater is absent, and only the successful launch is journaled,
  // as the check below confirms.
  EXPECT_TRUE(accessor.launch(suite));
  EXPECT_FALSE(accessor.launch("Missing Suite"));
  EXPECT_EQ(testing_support::journalDetails("launch"), std::vector<std::string>{*accessor.getUpdateAppPath(suite)});
}

TEST_F(InstallerFolderReadersTest, SetupUpdateNamesFromTheBundle) {
  testing_support::MainBundleFixture bundle(image_, std::nullopt);
  // KorvoSetupUpdateFolderName and KorvoSetupUpdateName replace Korvo Setup Update and Setup.app
  // in the path.
  image_.file(bundle.bundlePath() + "/Contents/Info.plist",
              testing_support::infoPlistXml({{"CFBundleExecutable", "Korvo Skyvault Cleaner Tool"},
                                             {"KorvoSetupUpdateFolderName", "Updater"},
                                             {"KorvoSetupUpdateName", "Update.app"}}));
  // No updater file is created here, yet a path is returned, so getUpdateAppPath builds the path
  // without checking that it exists.
  EXPECT_EQ(KRVTSetupUpdateAccessor().getUpdateAppPath("Suite"),
            bundle.bundlePath() + "/Contents/Resources/Suite/Updater/Update.app");
}

}  // namespace
