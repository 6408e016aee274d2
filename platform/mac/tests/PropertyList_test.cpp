/*
 * Tests the reader of XML property lists into PlistValue trees, both from text and from files of
 * the machine image. Dates keep their text, and data is base64-decoded into a string. Errors come
 * back as text through an optional out-parameter, and the tests match only a fragment of it.
 * Entity references other than the predefined and numeric ones are refused even when declared,
 * deep nesting is refused with an error, and errors from a file start with its path.
 */
#include "platform/mac/PropertyList.h"

#include <gtest/gtest.h>

#include "testing/ImageBuilder.h"

namespace macplat {
namespace {

// Wraps a body in the XML declaration and a <plist> element, so each case writes only its value;
// plist("") is a plist holding no value.
std::string plist(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" +
         std::string(body) + "\n</plist>\n";
}

TEST(PropertyList, ReadsEveryValueKind) {
  const std::string text = plist(R"(<dict>
  <!-- a comment -->
  <key>Name</key><string>Cleaner &amp; Co &#x263A; &#65;</string>
  <key>Blank</key><string>   </string>
  <key>Empty</key><string/>
  <key>Raw</key><string><![CDATA[<not & parsed>]]></string>
  <key>Count</key><integer> -42 </integer>
  <key>Big</key><integer>9223372036854775807</integer>
  <key>Ratio</key><real>2.5</real>
  <key>On</key><true/>
  <key>Off</key><false/>
  <key>When</key><date>2026-12-14T10:00:00Z</date>
  <key>Bytes</key><data>
    AP8=
  </data>
  <key>List</key><array><string>a</string><array/><dict/></array>
</dict>)");
  std::string error;
  const std::optional<PlistValue> value = parsePropertyList(text, &error);
  ASSERT_TRUE(value) << error;
  const PlistDict* dict = value->asDict();
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(*dict->at("Name").asString(), "Cleaner & Co \xE2\x98\xBA A");
  // Whitespace inside <string> is kept, while <integer> text is trimmed (" -42 " reads as -42);
  // <string/> is the empty string.
  EXPECT_EQ(*dict->at("Blank").asString(), "   ");
  EXPECT_EQ(*dict->at("Empty").asString(), "");
  // CDATA is taken as it stands, so the < and & in it are neither markup nor references.
  EXPECT_EQ(*dict->at("Raw").asString(), "<not & parsed>");
  EXPECT_EQ(std::get<std::int64_t>(dict->at("Count").value), -42);
  // The largest int64 reads; one more digit, as in the malformed cases, is a bad <integer>.
  EXPECT_EQ(std::get<std::int64_t>(dict->at("Big").value), 9223372036854775807);
  EXPECT_EQ(std::get<double>(dict->at("Ratio").value), 2.5);
  EXPECT_EQ(std::get<bool>(dict->at("On").value), true);
  EXPECT_EQ(std::get<bool>(dict->at("Off").value), false);
  EXPECT_EQ(*dict->at("When").asString(), "2026-12-14T10:00:00Z");
  // Whitespace around the base64 is skipped and "AP8=" decodes to the bytes 0x00 0xFF; the length
  // 2 keeps the NUL in the expected string.
  EXPECT_EQ(*dict->at("Bytes").asString(), std::string("\0\xFF", 2));
  const PlistArray* list = dict->at("List").asArray();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(*(*list)[0].asString(), "a");
  EXPECT_TRUE((*list)[1].asArray()->empty());
  EXPECT_TRUE((*list)[2].asDict()->empty());
}

TEST(PropertyList, MalformedInputIsAnError) {
  // Each case pairs an input with a fragment its error must hold: a binary plist header and an
  // unclosed <dict> are not XML, "AP8" lacks base64 padding, and &#0;, &#xD800; and a bare & are
  // bad references.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not XML"},
      {"bplist00\x01\x02", "not XML"},
      {"<plist><dict><key>a</key></plist>", "not XML"},
      {"<dict><key>a</key><string>b</string></dict>", "not a <plist>"},
      {plist(""), "exactly one value"},
      {plist("<string>a</string><string>b</string>"), "exactly one value"},
      {plist("<dict><key>a</key></dict>"), "a key and no value"},
      {plist("<dict><string>a</string><string>b</string></dict>"), "without <key>"},
      {plist("<dict><key>a</key><true/><key>a</key><false/></dict>"), "duplicate key"},
      {plist("<dict>text<key>a</key><true/></dict>"), "text inside <dict>"},
      {plist("<array>x</array>"), "text inside <array>"},
      {plist("<string>a<b/></string>"), "element inside <string>"},
      {plist("<true>yes</true>"), "not empty"},
      {plist("<integer>12abc</integer>"), "bad <integer>"},
      {plist("<integer></integer>"), "bad <integer>"},
      {plist("<integer>99999999999999999999</integer>"), "bad <integer>"},
      {plist("<real>1.5.2</real>"), "bad <real>"},
      {plist("<data>AP8</data>"), "bad base64"},
      {plist("<set/>"), "unknown element <set>"},
      {plist("<string>&#0;</string>"), "reference"},
      {plist("<string>&#xD800;</string>"), "reference"},
      {plist("<string>a & b</string>"), "reference"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(parsePropertyList(text, &error));
    // Only a fragment is checked, so the wording around it can change without failing the test.
    EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
}

TEST(PropertyList, DeclaredEntitiesAreNeverExpanded) {
  const std::string declared =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE plist [\n"
      "  <!ENTITY secret SYSTEM \"file:///etc/passwd\">\n"
      "  <!ENTITY word \"expanded\">\n"
      "  <!ENTITY lots \"&word;&word;&word;&word;&word;&word;&word;&word;\">\n"
      "]>\n"
      "<plist><array>";
  // Whether the entity is external, plain or built from others, its use fails as a reference
  // instead of being expanded.
  for (const char* reference : {"&secret;", "&word;", "&lots;"}) {
    SCOPED_TRACE(reference);
    std::string error;
    EXPECT_FALSE(
        parsePropertyList(declared + "<string>" + reference + "</string></array></plist>", &error));
    EXPECT_NE(error.find("reference"), std::string::npos) << error;
  }
  // The declarations alone do no harm: the document type is skipped.
  const std::optional<PlistValue> value =
      parsePropertyList(declared + "<string>plain</string></array></plist>");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value->asArray()->at(0).asString(), "plain");
}

TEST(PropertyList, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  std::string text = "<plist>";
  // A hundred thousand nested arrays: the parse must fail with a nesting error, where recursion
  // this deep could overflow the stack and end the whole test program.
  for (int i = 0; i < 100000; ++i) text += "<array>";
  for (int i = 0; i < 100000; ++i) text += "</array>";
  text += "</plist>";
  std::string error;
  EXPECT_FALSE(parsePropertyList(text, &error));
  EXPECT_NE(error.find("nesting"), std::string::npos) << error;
}

TEST(PropertyList, ReadsFromTheImage) {
  testing_support::ImageBuilder image;
  image.file("/Library/Preferences/com.korvo.test.plist",
             plist("<dict><key>k</key><string>v</string></dict>"));
  image.file("/Library/Preferences/broken.plist", plist("<dict><key>k</key></dict>"));

  const std::optional<PlistValue> value =
      readPropertyList("/Library/Preferences/com.korvo.test.plist");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value->asDict()->at("k").asString(), "v");

  struct Case {
    std::string path;
    std::string expected;
  };
  // A missing file, a parse failure and a folder all fail with the path in the error; for the
  // parse failure, the parser's message follows the path and a colon.
  const Case cases[] = {
      {"/Library/Preferences/missing.plist", "/Library/Preferences/missing.plist"},
      {"/Library/Preferences/broken.plist", "/Library/Preferences/broken.plist: <dict> with a key"},
      {"/Library/Preferences", "/Library/Preferences"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(readPropertyList(c.path, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace macplat
