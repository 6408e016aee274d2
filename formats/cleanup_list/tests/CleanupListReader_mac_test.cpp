/*
 * Checks the macOS reader on small lists parsed in memory: when the licence counts as accepted,
 * which root children count as unknown groups, and which Product elements a group yields.
 */
#include "formats/cleanup_list/CleanupListReader_mac.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace formats {
namespace {

TEST(CleanupListReaderMacTest, LicenceProperty) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // Refused cases: no property, "0", a leading blank, a capital "E", a Property outside
  // Properties, and a root other than Products; a "0" followed by a "1" is accepted.
  const Case cases[] = {
      {"<Products><Properties><Property name=\"eulaAccepted\">1</Property></Properties></Products>", true},
      {"<Products><Properties/></Products>", false},
      {"<Products><Properties><Property name=\"eulaAccepted\">0</Property></Properties></Products>", false},
      {"<Products><Properties><Property name=\"eulaAccepted\"> 1</Property></Properties></Products>", false},
      {"<Products><Properties><Property name=\"EulaAccepted\">1</Property></Properties></Products>", false},
      {"<Products><Properties><Property name=\"eulaAccepted\">0</Property>"
       "<Property name=\"eulaAccepted\">1</Property></Properties></Products>",
       true},
      {"<Products><Property name=\"eulaAccepted\">1</Property></Products>", false},
      {"<Other><Properties><Property name=\"eulaAccepted\">1</Property></Properties></Other>", false},
  };
  for (const Case& c : cases) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(c.text.c_str()));
    EXPECT_EQ(licenceAccepted(document.document_element()), c.accepted) << c.text;
  }
}

TEST(CleanupListReaderMacTest, GroupsAndTheirProducts) {
  pugi::xml_document document;
  // Comments are kept as nodes here, so the commented product is present in the tree yet not
  // selected; `<LS7>` and lowercase `<products>` are the unknown names.
  ASSERT_TRUE(document.load_string(
      "<Products><Properties/><LS7><Product productName=\"a\"/></LS7><YAV><Product productName=\"b\"/>"
      "<!--<Product productName=\"off\"/>--><Other/><Product productName=\"c\"/></YAV><Skyvault/>"
      "<YAV><Product productName=\"d\"/></YAV><products/></Products>",
      pugi::parse_default | pugi::parse_comments));
  const pugi::xml_node root = document.document_element();
  EXPECT_EQ(unknownGroups(root), (std::vector<std::string>{"LS7", "products"}));
  std::vector<std::string> names;
  for (const pugi::xpath_node& product : selectedProducts(root, "YAV")) {
    names.emplace_back(product.node().attribute("productName").value());
  }
  // Both YAV elements contribute, in document order.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_TRUE(selectedProducts(root, "Skyvault").empty());
  // A group with no Product and an absent group both give an empty set.
  EXPECT_TRUE(selectedProducts(root, "LS3").empty());
}

}  // namespace
}  // namespace formats
