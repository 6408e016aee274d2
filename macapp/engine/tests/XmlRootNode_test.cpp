/*
 * Checks XmlRootNode::parse, which reads strictly and then retries on tidied text. Texts must come
 * back with entities decoded while CDATA and whitespace-only text are kept.
 * getRootNodeOfXMLGivenPath reads list files from the machine image and gives an empty root for a
 * missing file, a folder or an empty path.
 */
#include "macapp/support/XmlRootNode.h"

#include <gtest/gtest.h>

#include <string>

#include "macapp/engine/KRVTInstaller.h"
#include "testing/ImageBuilder.h"

namespace {

using krvt::XmlRootNode;

TEST(XmlRootNodeTest, StrictReadThenTidiedRetry) {
  struct Case {
    std::string text;
    bool readable;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Products/>\r\n", true},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><Products/>", true},
      // Only the tidied retry reads these.
      {"\r\n  <?xml version=\"1.0\"?><Products/>", true},
      {std::string("<Products/>\n\0\0\0", 15), true},
      // Not well-formed, tidied or not.
      {"<Products a=\"x&y\"/>", false},
      {"<Products>Tom & Jerry</Products>", false},
      {"<!DOCTYPE Products [<!ENTITY e \"zz\">]><Products>&e;</Products>", false},
      {"<Products><Product></Products>", false},
      {"<Products/><Products/>", false},
      {"", false},
      {"not xml", false},
  };
  // The root converts to bool, which gives whether any read succeeded.
  for (const Case& c : cases) EXPECT_EQ(static_cast<bool>(XmlRootNode::parse(c.text)), c.readable) << c.text;
}

TEST(XmlRootNodeTest, TextsAreDecodedAndWhiteSpaceKept) {
  const XmlRootNode root =
      XmlRootNode::parse("<Products><Product productName=\"A &amp; B &#x41;\"> <![CDATA[&amp;]]> </Product></Products>");
  ASSERT_TRUE(root);
  const pugi::xml_node product = root.element().child("Product");
  EXPECT_STREQ(product.attribute("productName").value(), "A & B A");
  // A text node of only whitespace is kept, not dropped.
  EXPECT_STREQ(product.first_child().value(), " ");
  // CDATA content is returned as written, with "&amp;" left undecoded.
  EXPECT_STREQ(product.first_child().next_sibling().value(), "&amp;");
}

TEST(XmlRootNodeTest, ReadsFromTheMachineImage) {
  testing_support::ImageBuilder image;
  image.file("/tmp/list.xml", "<Products><Product/></Products>");
  const XmlRootNode root = KRVTInstaller::getRootNodeOfXMLGivenPath("/tmp/list.xml");
  ASSERT_TRUE(root);
  EXPECT_STREQ(root.element().name(), "Products");
  EXPECT_FALSE(KRVTInstaller::getRootNodeOfXMLGivenPath("/tmp/missing.xml"));
  EXPECT_FALSE(KRVTInstaller::getRootNodeOfXMLGivenPath("/tmp"));
  EXPECT_FALSE(KRVTInstaller::getRootNodeOfXMLGivenPath(""));
}

}  // namespace
