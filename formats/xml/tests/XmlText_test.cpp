/*
 * Checks decodeXmlText against plain text, the predefined entities, and decimal and hex character
 * references that encode to one to four UTF-8 bytes. It also checks malformed references and
 * references to characters XML excludes, each of which must yield nullopt.
 */
#include "formats/xml/XmlText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(XmlTextTest, DecodesPredefinedEntitiesAndCharacterReferences) {
  struct Case {
    std::string raw;
    std::optional<std::string> decoded;
  };
  // '&amp;amp;' decodes once to '&amp;' because decoded output is never scanned again.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"", ""},
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"A &#65;&#x42;&#x263A;", "A AB\xE2\x98\xBA"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#xE9;", "\xC3\xA9"},
      {"tab&#9;line&#10;&#13;", "tab\tline\n\r"},
      {"&amp;amp;", "&amp;"},
      // A reference to an entity a document declares for itself is refused, not expanded.
      {"&x;", std::nullopt},
      {"A & B", std::nullopt},
      {"&amp", std::nullopt},
      {"&#;", std::nullopt},
      {"&#x;", std::nullopt},
      {"&#xZZ;", std::nullopt},
      {"&#-1;", std::nullopt},
      {"&#+65;", std::nullopt},
      // Character references to what XML cannot carry.
      {"&#0;", std::nullopt},
      {"&#7;", std::nullopt},
      {"&#xD800;", std::nullopt},
      {"&#xFFFE;", std::nullopt},
      {"&#x110000;", std::nullopt},
      {"&#99999999999;", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(formats::decodeXmlText(c.raw), c.decoded) << c.raw;
}

}  // namespace
