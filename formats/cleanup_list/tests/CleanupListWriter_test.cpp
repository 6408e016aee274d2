/*
 * Checks the cleanup list writer in two tables. The first covers how a name or version is escaped
 * for use inside an XML comment, with cleanupListCanCarry agreeing on which texts can be written
 * at all. The second covers the full text each edition's layout produces, with groups and with
 * none. Each row streams its input after the expectation, so a failing row names itself.
 */
#include "formats/cleanup_list/CleanupListWriter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using formats::CleanupListGroup;

TEST(CleanupListWriterTest, EscapesForAComment) {
  struct Case {
    std::string text;
    std::optional<std::string> escaped;
  };
  // Hyphens become &#45;, so a "--" or a trailing "-" cannot end the comment early. Tab, CR and LF
  // become character references, and the apostrophe stays as it is. "&amp;" is escaped again to
  // "&amp;amp;" because input is taken literally. Non-ASCII UTF-8 bytes pass through unchanged.
  const Case cases[] = {
      {"Korvo Skyvault", "Korvo Skyvault"},
      {"", ""},
      {"Old & <Tool>", "Old &amp; &lt;Tool&gt;"},
      {"Name \"q\" -->x", "Name &quot;q&quot; &#45;&#45;&gt;x"},
      {"5--0", "5&#45;&#45;0"},
      {"-", "&#45;"},
      {"end-", "end&#45;"},
      {"tab\there\r\n", "tab&#9;here&#13;&#10;"},
      {"quote's", "quote's"},
      {"&amp;", "&amp;amp;"},
      {"\xE6\x97\xA5\xE6\x9C\xAC (32 Bit)", "\xE6\x97\xA5\xE6\x9C\xAC (32 Bit)"},
      // Control characters XML cannot carry, not even as references.
      {"Bell\x07", std::nullopt},
      {"Start\x01", std::nullopt},
      {std::string("nul\0", 4), std::nullopt},
      {"escape\x1B", std::nullopt},
  };
  // A nullopt row marks a text the writer cannot carry, and cleanupListCanCarry must refuse it
  // whether it appears as the name or as the version.
  for (const Case& c : cases) {
    EXPECT_EQ(formats::escapeForComment(c.text), c.escaped) << c.text;
    EXPECT_EQ(formats::cleanupListCanCarry(c.text, "1.0"), c.escaped.has_value()) << c.text;
    EXPECT_EQ(formats::cleanupListCanCarry("Name", c.text), c.escaped.has_value()) << c.text;
  }
}

TEST(CleanupListWriterTest, EachEditionsLayout) {
  // LS4's only product holds a control character. The expected texts keep the LS4 element but
  // leave it empty. YAV has no products, and Skyvault's two are written in the order given.
  const CleanupListGroup groups[] = {{"LS3", {{"Old & <Tool>", "1.0"}}},
                                     {"LS4", {{"Bell\x01", "1.0"}}},
                                     {"YAV", {}},
                                     {"Skyvault", {{"Korvo Skyvault", "2.0"}, {"Zeta (32 Bit)", "3.0"}}}};
  struct Case {
    const char* edition;
    formats::CleanupListLayout layout;
    std::string text;
    std::string withoutGroups;
  };
  // macOS uses four-space indents, LF line breaks and a final newline, and writes the empty YAV
  // group as "<YAV />". Windows starts with a UTF-8 byte order mark, uses CRLF and tabs, adds a
  // commented removeGlimraPlayer property, drops the empty YAV group and ends without a line
  // break. Every product is written inside a comment.
  const Case cases[] = {
      {"macOS", formats::kMacCleanupListLayout,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n    <Properties>\n"
       "        <Property name=\"eulaAccepted\">1</Property>\n    </Properties>\n"
       "    <LS3>\n        <!--<Product productName=\"Old &amp; &lt;Tool&gt;\" version=\"1.0\"/>-->\n    </LS3>\n"
       "    <LS4>\n    </LS4>\n"
       "    <YAV />\n"
       "    <Skyvault>\n        <!--<Product productName=\"Korvo Skyvault\" version=\"2.0\"/>-->\n"
       "        <!--<Product productName=\"Zeta (32 Bit)\" version=\"3.0\"/>-->\n    </Skyvault>\n"
       "</Products>\n",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n    <Properties>\n"
       "        <Property name=\"eulaAccepted\">1</Property>\n    </Properties>\n</Products>\n"},
      {"Windows", formats::kWindowsCleanupListLayout,
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Products>\r\n<Properties>\r\n"
       "\t<Property name=\"eulaAccepted\">1</Property>\r\n"
       "\t<!--<Property name=\"removeGlimraPlayer\">1</Property>-->\r\n</Properties>"
       "\r\n<LS3>\r\n\t<!--<Product productName=\"Old &amp; &lt;Tool&gt;\" version=\"1.0\"/>-->\r\n</LS3>"
       "\r\n<LS4>\r\n</LS4>"
       "\r\n<Skyvault>\r\n\t<!--<Product productName=\"Korvo Skyvault\" version=\"2.0\"/>-->"
       "\r\n\t<!--<Product productName=\"Zeta (32 Bit)\" version=\"3.0\"/>-->\r\n</Skyvault>"
       "\r\n</Products>",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Products>\r\n<Properties>\r\n"
       "\t<Property name=\"eulaAccepted\">1</Property>\r\n"
       "\t<!--<Property name=\"removeGlimraPlayer\">1</Property>-->\r\n</Properties>\r\n</Products>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formats::cleanupListText(groups, c.layout), c.text) << c.edition;
    // With no groups, only the Properties block remains between the Products tags.
    EXPECT_EQ(formats::cleanupListText({}, c.layout), c.withoutGroups) << c.edition;
  }
}

}  // namespace
