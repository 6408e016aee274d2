/*
 * Tests the Windows reader against the writer's output and against unusual input. Every name
 * written as a commented line must come back exactly once when uncommented, in both layouts. Lists
 * with document types, bad syntax, unknown entities or refused codes must fail, or report the
 * right number of product errors.
 */
#include "formats/cleanup_list/CleanupListReader_win.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/cleanup_list/CleanupListWriter.h"

namespace formats {
namespace {

constexpr std::string_view kGroups[] = {"Skyvault", "YAV", "LS5", "LS4", "KorvoIdCredentials", "LS6", "LS3"};

// Codes in braces or of capitals only, enough to see that the parser asks.
bool acceptsCode(std::string_view code) {
  // Brace-wrapped texts pass; otherwise only capitals A–Z do, so "ZETA" passes and a text with
  // quotes or blanks does not.
  if (code.starts_with('{') && code.ends_with('}')) return true;
  return code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos;
}

bool parse(std::string_view text, CleanupListDocument* document, std::string* error) {
  return parseCleanupList(text, kGroups, acceptsCode, document, error);
}

// A list of the given group elements' contents, with the licence accepted.
std::string listText(const std::string& groups) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products><Properties><Property "
         "name=\"eulaAccepted\">1</Property></Properties>" +
         groups + "</Products>";
}

// Uncommenting a product line, in the layout of either edition, gives back the exact name and
// version; the commented line is exactly one comment, which no name ends early or opens again.
TEST(CleanupListReaderWinTest, AnUncommentedEntryGivesBackTheExactName) {
  // Names built from hyphens, comment markers, entities, white space and multibyte UTF-8, each
  // used as both name and version.
  const std::string names[] = {"A & B", "x-->y", "a--b",  "---",        "-",
                               "end-",  "tab\there", "line\nbreak\r\n", "quote\"s'", "<tag>",
                               "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E (32 Bit)", "&amp;", "]]>", "<!--"};
  for (const CleanupListLayout& layout : {kMacCleanupListLayout, kWindowsCleanupListLayout}) {
    for (const std::string& name : names) {
      const CleanupListGroup groups[] = {{"LS6", {{name, name}}}};
      const std::string text = cleanupListText(groups, layout);
      CleanupListDocument commented;
      std::string error;
      ASSERT_TRUE(parse(text, &commented, &error)) << name << ": " << error;
      // The reader skips comments, so the still-commented line gives no product.
      EXPECT_TRUE(commented.products["LS6"].empty()) << name;
      const std::size_t open = text.find("<!--<Product");
      ASSERT_NE(open, std::string::npos) << name;
      const std::size_t close = text.find("-->", open);
      // The first "--" after "<!--" must be the closing one, so nothing inside the comment can end
      // it.
      EXPECT_EQ(text.find("--", open + 4), close) << name;
      std::string uncommented = text;
      // The later marker is erased first so that the offset `open` still points at "<!--".
      uncommented.erase(close, 3);
      uncommented.erase(open, 4);
      CleanupListDocument document;
      ASSERT_TRUE(parse(uncommented, &document, &error)) << name << ": " << error;
      ASSERT_EQ(document.products["LS6"].size(), 1u) << name;
      EXPECT_EQ(document.products["LS6"][0].name, name);
      EXPECT_EQ(document.products["LS6"][0].version, name);
      EXPECT_EQ(document.properties["eulaAccepted"], "1");
    }
  }
}

TEST(CleanupListReaderWinTest, RefusesDocumentTypesAndEntities) {
  struct Case {
    std::string text;
    bool parses;
    std::size_t productErrors;
  };
  // A DOCTYPE, bad syntax or empty input fails with a message. An undeclared entity in one
  // attribute only drops that product. Of the three codes, the quoted command is refused, while
  // the braced GUID and " ZETA " pass.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><!DOCTYPE Products [<!ENTITY x \"LS5\">]><Products/>", false, 0},
      {"<?xml version=\"1.0\"?><!DOCTYPE Products SYSTEM \"file:///etc/passwd\"><Products/>", false, 0},
      {"not xml <", false, 0},
      {"", false, 0},
      {listText("<LS5><Product productName=\"&x;\" version=\"1\"/></LS5>"), true, 1},
      {listText("<LS5><Product productName=\"a\" version=\"1\">{12345678-1234-1234-1234-123456789012}</Product>"
                "<Product productName=\"b\" version=\"1\"> ZETA </Product>"
                "<Product productName=\"c\" version=\"1\">\"C:\\x\" &amp; del</Product></LS5>"),
       true, 1},
  };
  for (const Case& c : cases) {
    CleanupListDocument document;
    std::string error;
    EXPECT_EQ(parse(c.text, &document, &error), c.parses) << c.text;
    if (c.parses) {
      EXPECT_EQ(document.productErrors.size(), c.productErrors) << c.text;
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
  CleanupListDocument document;
  std::string error;
  ASSERT_TRUE(parse(listText("<LS5><Product productName=\"b\" version=\"1\"> ZETA </Product></LS5>"), &document,
                    &error));
  // The code is stored trimmed, and the product records its group.
  EXPECT_EQ(document.products["LS5"][0].code, "ZETA");
  EXPECT_EQ(document.products["LS5"][0].suite, "LS5");
}

}  // namespace
}  // namespace formats
