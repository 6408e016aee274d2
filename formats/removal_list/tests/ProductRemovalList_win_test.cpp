/*
 * Tests the Windows list against a fixture with an XML declaration, schema attributes and
 * comments. It covers exact and newest lookups, which entry's attributes a match reports, leaf
 * collection at any depth exactly as written, and the inputs parse must refuse. marker reduces
 * each result to its first folder, so a row shows which entry was chosen.
 */
#include "formats/removal_list/ProductRemovalList_win.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace formats {
namespace {

// Leaves carry their product's marker as the first folder, so a lookup shows which entry won.
const char* const kList = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Products xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:noNamespaceSchemaLocation="Brindlow.xsd">
	<!-- ==================== boxed ==================== -->
	<Product productName="Dup" version="1.0">
		<Folders><folder>first</folder></Folders>
	</Product>
	<Product productName="Dup" version="1.0">
		<Folders><folder>second</folder></Folders>
	</Product>
	<!--
	<Product productName="Off" version="1.0"><Folders><folder>off</folder></Folders></Product>
	-->
	<Product productName="Tool (32 Bit)" version="1.0">
		<Folders><folder>tool32 1.0</folder></Folders>
	</Product>
	<Product productName="Tool (32 Bit)" version="19.0">
		<Folders><folder>tool32 19.0</folder></Folders>
	</Product>
	<Product productName="Tool" version="19.0">
		<Folders><folder>tool 19.0</folder></Folders>
	</Product>
	<Product productName="Any" version="">
		<Folders><folder>any</folder></Folders>
	</Product>
	<Product productName="NoVersion">
		<Folders><folder>no version</folder></Folders>
	</Product>
	<Product productName="Leaves" version="2.0">
		<Folders>
			<folder>[KorvoCommon]\Leaves</folder>
			<Nested><folder>[KorvoCommon]/Deep &amp; Deeper</folder></Nested>
		</Folders>
		<Files>
			<file>[KorvoCommon]\Leaves\trailing.txt </file>
			<file>  [KorvoCommon]\Leaves\leading.txt</file>
			<file></file>
			<file/>
			<file><![CDATA[[KorvoCommon]\Leaves\<cdata>.txt]]></file>
		</Files>
		<RegistryEntry><reg>HKLM\SOFTWARE\Korvo\Leaves</reg></RegistryEntry>
		<AppxEntry><appx>Korvo.Leaves_1.0_x64__abc</appx></AppxEntry>
		<AppxProvisionedEntry><provisionedappx>Korvo.Leaves.Provisioned</provisionedappx></AppxProvisionedEntry>
	</Product>
</Products>
)xml";

// EXPECT_NE is used here because gtest's ASSERT macros can only appear in a function returning
// void.
std::unique_ptr<ProductRemovalList> fixtureList() {
  std::unique_ptr<ProductRemovalList> list = ProductRemovalList::parse(kList);
  EXPECT_NE(list, nullptr);
  return list;
}

std::string marker(const std::optional<ProductContent>& content) {
  if (!content) return "none";
  return content->folders.empty() ? "no folders" : content->folders.front();
}

TEST(ProductRemovalListWinTest, ExactLookupTakesTheFirstOfTwoEqualEntriesAndComparesBytes) {
  const auto list = fixtureList();
  // The eight are Dup twice, the three Tool entries, Any, NoVersion and Leaves. Both Dup entries
  // are counted, though only the first is reachable by exact lookup.
  EXPECT_EQ(list->productCount(), 8u);  // the commented-out entry is not seen
  EXPECT_EQ(marker(list->findExact("Dup", "1.0")), "first");
  EXPECT_EQ(marker(list->findExact("Dup", "1.0 ")), "none");
  EXPECT_EQ(marker(list->findExact("dup", "1.0")), "none");
  EXPECT_EQ(marker(list->findExact("Off", "1.0")), "none");
  // Unlike the macOS lookup, a missing version attribute reads as empty, so asking with "" finds
  // it.
  EXPECT_EQ(marker(list->findExact("NoVersion", "")), "no version");
  // findExact does no substring matching, so "19.0" does not answer "19.0.2" here.
  EXPECT_EQ(marker(list->findExact("Tool", "19.0.1")), "none");
}

TEST(ProductRemovalListWinTest, NewestLookupTable) {
  const auto list = fixtureList();
  struct Case {
    const char* name;
    const char* version;
    int family;
    const char* expected;
    const char* lookedUp;
  };
  // For "Tool" with family 0 the searched name is "Tool (32 Bit)". Its entries are tried in order:
  // "1.0" is not inside "19.0.2" but "19.0" is. For "5.0" neither is inside, giving none. For
  // family 1 with an empty version, "19.0" is not inside "", also giving none.
  const Case cases[] = {
      // Family 0 is looked up under the 32-bit name; a name holding "32 Bit" stays as it is.
      {"Tool", "19.0.2", 0, "tool32 19.0", "Tool (32 Bit)"},
      {"Tool (32 Bit)", "19.0", 0, "tool32 19.0", "Tool (32 Bit)"},
      {"Tool", "19.0.2", 1, "tool 19.0", "Tool"},
      {"Tool", "19.0.2", 2, "tool 19.0", "Tool"},
      // An entry matches when its version is a substring of the product's: "1.0" is found
      // inside "11.0.1", and being first it wins.
      {"Tool", "11.0.1", 0, "tool32 1.0", "Tool (32 Bit)"},
      {"Tool", "5.0", 0, "none", "Tool (32 Bit)"},
      {"Tool", "", 1, "none", "Tool"},
      // An empty or missing version attribute matches every version.
      {"Any", "3.2.1", 1, "any", "Any"},
      {"NoVersion", "7", 1, "no version", "NoVersion"},
      {"Any", "1.0", 0, "none", "Any (32 Bit)"},
  };
  // lookedUp receives the searched name even when nothing matches, as the "none" rows show.
  for (const Case& c : cases) {
    std::string lookedUp;
    EXPECT_EQ(marker(list->findNewest(c.name, c.version, c.family, &lookedUp)), c.expected)
        << c.name << " " << c.version << " family " << c.family;
    EXPECT_EQ(lookedUp, c.lookedUp);
  }
}

// A lookup by substring or by the 32-bit name tells which entry it selected, by the entry's
// own attributes.
TEST(ProductRemovalListWinTest, AMatchCarriesTheAttributesOfTheEntrySelected) {
  const auto list = fixtureList();
  struct Case {
    std::optional<ProductContent> content;
    const char* productName;
    const char* version;
  };
  // The reported version is the entry's "1.0", not the "11.0.1" asked for, and the missing
  // attribute comes back empty.
  const Case cases[] = {
      {list->findNewest("Tool", "11.0.1", 0), "Tool (32 Bit)", "1.0"},
      {list->findNewest("NoVersion", "7", 1), "NoVersion", ""},
      {list->findExact("Dup", "1.0"), "Dup", "1.0"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.content) << c.productName;
    EXPECT_EQ(c.content->productName, c.productName);
    EXPECT_EQ(c.content->version, c.version) << c.productName;
  }
}

// Unlike the macOS reading, the folder inside Nested is collected. "&amp;" is decoded, leading and
// trailing blanks stay, both empty file forms are dropped, and the CDATA text is taken literally.
TEST(ProductRemovalListWinTest, LeavesAtAnyDepthExactlyAsWritten) {
  const auto list = fixtureList();
  const std::optional<ProductContent> content = list->findExact("Leaves", "2.0");
  ASSERT_TRUE(content);
  EXPECT_EQ(content->folders, (std::vector<std::string>{"[KorvoCommon]\\Leaves", "[KorvoCommon]/Deep & Deeper"}));
  EXPECT_EQ(content->files, (std::vector<std::string>{"[KorvoCommon]\\Leaves\\trailing.txt ",
                                                      "  [KorvoCommon]\\Leaves\\leading.txt",
                                                      "[KorvoCommon]\\Leaves\\<cdata>.txt"}));
  EXPECT_EQ(content->regs, (std::vector<std::string>{"HKLM\\SOFTWARE\\Korvo\\Leaves"}));
  EXPECT_EQ(content->appx, (std::vector<std::string>{"Korvo.Leaves_1.0_x64__abc"}));
  EXPECT_EQ(content->provisionedAppx, (std::vector<std::string>{"Korvo.Leaves.Provisioned"}));
}

TEST(ProductRemovalListWinTest, RefusesWhatIsNotAPlainList) {
  // In order: no document, not XML, an unclosed Product, an internal and an external document
  // type, an undeclared entity, a malformed hex reference, references to NUL and to a surrogate,
  // and two root elements.
  const char* const bad[] = {
      "",
      "not xml at all",
      "<Products><Product productName=\"A\" version=\"1\"></Products>",
      // A document type could declare entities; none is ever expanded.
      "<!DOCTYPE Products [<!ENTITY big \"x\">]><Products><Product productName=\"&big;\" version=\"1\"/></Products>",
      "<!DOCTYPE Products SYSTEM \"http://example.invalid/list.dtd\"><Products/>",
      // A reference the parser would leave as text.
      "<Products><Product productName=\"A&undeclared;\" version=\"1\"/></Products>",
      "<Products><Product productName=\"A\" version=\"1\"><Files><file>&#xZZ;</file></Files></Product></Products>",
      // A reference to no character XML allows; NUL would cut the path short.
      "<Products><Product productName=\"A\" version=\"1\"><Folders><folder>[INSTALLDIR]&#0;\\Sub</folder>"
      "</Folders></Product></Products>",
      "<Products><Product productName=\"A&#xD800;\" version=\"1\"/></Products>",
      "<Products/><Products/>",
  };
  for (const char* text : bad) EXPECT_EQ(ProductRemovalList::parse(text), nullptr) << text;
  // Predefined entities, character references and an "&" inside a comment are fine.
  const auto fine = ProductRemovalList::parse(
      "<Products><!-- Tom & Jerry --><Product productName=\"A&amp;B&#65;&#x42;\" version=\"1\"/></Products>");
  ASSERT_NE(fine, nullptr);
  EXPECT_TRUE(fine->findExact("A&BAB", "1"));
}

}  // namespace
}  // namespace formats
