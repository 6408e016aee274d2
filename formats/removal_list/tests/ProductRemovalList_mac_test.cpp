/*
 * Tests the macOS lookup and leaf reading against one fixture. The fixture has duplicate,
 * commented-out, attribute-less and nested products, plus one product whose leaves exercise
 * blanks, empty text, nesting, mixed content and CDATA. A second table checks which roots count as
 * usable, and that findListedProduct finds nothing in the unusable ones.
 */
#include "formats/removal_list/ProductRemovalList_mac.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace formats {
namespace {

// Leaves carry their product's marker as the first folder, so a lookup shows which entry won.
const char* const kList = R"xml(<Products>
  <!-- <Product productName="Off" version="1.0"><Folders><folder>off</folder></Folders></Product> -->
  <Product productName="Dup" version="1.0"><Folders><folder>first</folder></Folders></Product>
  <Product productName="Dup" version="1.0"><Folders><folder>second</folder></Folders></Product>
  <Product productName="NoVersion"><Folders><folder>no version</folder></Folders></Product>
  <Group><Product productName="Nested" version="1.0"><Folders><folder>nested</folder></Folders></Product></Group>
  <Product productName="Leaves" version="2.0">
    <Folders><folder>[UserLibrary]/Leaves </folder><folder></folder><Nested><folder>deeper</folder></Nested></Folders>
    <Files><file>a<b>c</b><![CDATA[<d>]]></file></Files>
    <Files><file>second container</file></Files>
    <RegistryEntry><reg>HKLM\SOFTWARE\Korvo</reg></RegistryEntry>
  </Product>
</Products>)xml";

// "none" for an empty node keeps "no entry found" apart from "entry found but no folders".
std::string marker(pugi::xml_node product) {
  if (!product) return "none";
  const std::vector<std::string> folders = listedLeaves(product, "Folders", "folder");
  return folders.empty() ? "no folders" : folders.front();
}

TEST(ProductRemovalListMacTest, LookupTable) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(kList));
  const pugi::xml_node root = document.document_element();
  struct Case {
    const char* name;
    const char* version;
    const char* expected;
  };
  // A trailing blank or a case difference misses. "NoVersion" misses even with an empty version
  // because its attribute is absent. "Nested" misses because it sits under Group, not the root.
  const Case cases[] = {
      {"Dup", "1.0", "first"},
      {"Dup", "1.0 ", "none"},
      {"dup", "1.0", "none"},
      {"Off", "1.0", "none"},
      // Both attributes must be present; only children of the root are entries.
      {"NoVersion", "", "none"},
      {"Nested", "1.0", "none"},
      {"Leaves", "2.0", "[UserLibrary]/Leaves "},
  };
  for (const Case& c : cases) EXPECT_EQ(marker(findListedProduct(root, c.name, c.version)), c.expected) << c.name;

  const pugi::xml_node leaves = findListedProduct(root, "Leaves", "2.0");
  // The trailing blank is kept and the empty folder gives "", but "deeper" is absent because it
  // sits inside Nested rather than directly under Folders.
  EXPECT_EQ(listedLeaves(leaves, "Folders", "folder"), (std::vector<std::string>{"[UserLibrary]/Leaves ", ""}));
  // "ac<d>" joins mixed text and CDATA, and the second Files container adds its leaf after the
  // first.
  EXPECT_EQ(listedLeaves(leaves, "Files", "file"), (std::vector<std::string>{"ac<d>", "second container"}));
  EXPECT_TRUE(listedLeaves(leaves, "Folders", "file").empty());
}

TEST(ProductRemovalListMacTest, UsableOnlyWithAProductUnderProducts) {
  struct Case {
    const char* text;
    bool usable;
  };
  // A commented-out `Product` and a root other than `Products` both make the list unusable.
  const Case cases[] = {
      {"<Products><Product productName=\"A\" version=\"1\"/></Products>", true},
      {"<Products/>", false},
      {"<Products><!-- <Product/> --></Products>", false},
      {"<Other><Product productName=\"A\" version=\"1\"/></Other>", false},
  };
  for (const Case& c : cases) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(c.text));
    EXPECT_EQ(isUsableProductRemovalList(document.document_element()), c.usable) << c.text;
    if (!c.usable) {
      EXPECT_FALSE(findListedProduct(document.document_element(), "A", "1")) << c.text;
    }
  }
  // A default-constructed node is neither usable nor searchable.
  EXPECT_FALSE(isUsableProductRemovalList(pugi::xml_node()));
  EXPECT_FALSE(findListedProduct(pugi::xml_node(), "A", "1"));
}

}  // namespace
}  // namespace formats
