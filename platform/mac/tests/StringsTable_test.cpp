/*
 * Tests the parser of strings tables, made of lines of "key" = "value"; with comments. Entries
 * keep the order of first appearance, a repeated key keeps its first place but takes the last
 * value, and errors read "line N: message".
 */
#include "platform/mac/StringsTable.h"

#include <gtest/gtest.h>

namespace macplat {
namespace {

TEST(StringsTable, ReadsEntriesCommentsAndEscapes) {
  // Block and line comments are skipped even when they hold quotes, spaces around = and ; are
  // optional, and the escapes \", \\, \n and \t are decoded while % sequences stay as written.
  const std::string text =
      "\xEF\xBB\xBF/* A comment\n over two lines */\n"
      "\"Title\" = \"Cleaner\";\n"
      "// a line comment with \"quotes\" = \"x\";\n"
      "\"Quote \\\"this\\\"\"=\"Back\\\\slash\\nnew line\\ttab\" ; \n"
      "\"Format\" = \"%@ removed %d files\";\n"
      "\"Title\" = \"Cleaner Tool\"; /* trailing */";
  std::string error;
  const std::optional<StringsTable> table = parseStringsTable(text, &error);
  ASSERT_TRUE(table) << error;
  EXPECT_EQ(*table, (StringsTable{{"Title", "Cleaner Tool"},
                                  {"Quote \"this\"", "Back\\slash\nnew line\ttab"},
                                  {"Format", "%@ removed %d files"}}));
}

TEST(StringsTable, EmptyTextIsAnEmptyTable) {
  std::string error;
  EXPECT_EQ(parseStringsTable("", &error), StringsTable{});
  EXPECT_EQ(parseStringsTable("  // only a comment", &error), StringsTable{});
}

TEST(StringsTable, MalformedTextNamesTheLine) {
  // Compared whole: lines count from 1 at each newline, and an unclosed comment is reported at the
  // line where it opens.
  const std::pair<std::string, std::string> cases[] = {
      {"\"a\" = \"b\"", "line 1: expected ';'"},
      {"\"a\" \"b\";", "line 1: expected '='"},
      {"\n\nkey = \"b\";", "line 3: expected a quoted key"},
      {"\"a\" = b;", "line 1: expected a quoted value"},
      {"\"a\" = \"b", "line 1: value not closed"},
      {"\"a\" = \"\\q\";", "line 1: unknown escape \\q"},
      {"\"a\" = \"b\";\n/* open", "line 2: comment not closed"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(parseStringsTable(text, &error));
    EXPECT_EQ(error, expected);
  }
}

}  // namespace
}  // namespace macplat
