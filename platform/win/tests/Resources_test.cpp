/*
 * Checks two resource sources against one shared set of expectations: one built from the table
 * compiled into the test, and one read from a folder on a Windows image. It then checks the error
 * messages of the strings-file parser, and that the table generator refuses bad input.
 * expectLauncherResources drives find, load, loadString and setLoadFails on either source.
 * setLoadFails takes effect on later calls until it is switched back off. The generator runs as a
 * separate program, and a refused run must exit nonzero, name the problem on standard error and
 * leave no output file.
 */
#include "platform/win/Resources.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"

// Compiled into this test by the build step.
const winplat::CompiledTable& testResources();

namespace winplat {
namespace {

using testing_support::ImageBuilder;

// The explicit length of 10 keeps the embedded zero bytes, which the C-string constructor would
// stop at.
const std::string kArchive("PK\3\4\0\1\377zip", 10);

// The same checks on both forms: what a launcher reads from its own executable.
void expectLauncherResources(ResourceSource& source) {
  EXPECT_TRUE(source.find("BINARY", 101));
  // Resource types match without regard to case.
  EXPECT_TRUE(source.find("binary", 101));
  EXPECT_FALSE(source.find("BINARY", 102));
  ASSERT_TRUE(source.load("BINARY", 101).has_value());
  EXPECT_EQ(*source.load("BINARY", 101), kArchive);
  EXPECT_FALSE(source.load("BINARY", 102).has_value());
  // String 101 is found while BINARY 101 also exists, so string ids do not collide with binary
  // resource ids.
  EXPECT_EQ(source.loadString(101), L"[INSTALLDIR]");
  EXPECT_EQ(source.loadString(201), L"[KorvoCommon]\\KorvoSkyvaultCleanerTool");
  EXPECT_EQ(source.loadString(202), L"\u65E5\u672C\tline\nnext");
  // An id with no string reads as the empty string.
  EXPECT_EQ(source.loadString(203), L"");

  // A resource that exists but does not load, as the launcher must survive.
  source.setLoadFails("Binary", 101, true);
  EXPECT_TRUE(source.find("BINARY", 101));
  EXPECT_FALSE(source.load("BINARY", 101).has_value());
  EXPECT_EQ(source.loadString(101), L"[INSTALLDIR]");
  source.setLoadFails("BINARY", 101, false);
  EXPECT_TRUE(source.load("BINARY", 101).has_value());
  // "*" with id 0 makes every load fail, including string loads, which then return the empty
  // string.
  source.setLoadFails("*", 0, true);
  EXPECT_FALSE(source.load("BINARY", 101).has_value());
  EXPECT_EQ(source.loadString(101), L"");
  source.setLoadFails("*", 0, false);
  EXPECT_EQ(source.loadString(101), L"[INSTALLDIR]");
}

TEST(ResourcesTest, CompiledTable) {
  CompiledResources compiled(testResources());
  expectLauncherResources(compiled);
}

TEST(ResourcesTest, Folder) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  image.file("C:\\Package\\BINARY\\101.bin", kArchive);
  // In the strings file, lines starting with "#" are skipped, "\\\\" gives one backslash, "\\t"
  // and "\\n" give a tab and a newline, and UTF-8 text comes back as wide characters.
  image.file("C:\\Package\\strings.txt",
             "# launcher strings\n101=[INSTALLDIR]\n201=[KorvoCommon]\\\\KorvoSkyvaultCleanerTool\n"
             "202=\xE6\x97\xA5\xE6\x9C\xAC\\tline\\nnext\n");
  // A folder named like a resource is not one, so BINARY 102 stays missing.
  image.folder("C:\\Package\\BINARY\\102.bin");
  FolderResources folder("C:\\Package");
  EXPECT_EQ(folder.error(), "");
  expectLauncherResources(folder);

  image.file("C:\\Broken\\strings.txt", "101=fine\n102 has no equals sign\n");
  FolderResources broken("C:\\Broken");
  // One bad line fails the whole file, so even string 101 from the valid first line is gone.
  EXPECT_EQ(broken.error(), "strings.txt line 2: expected <id>=<text>");
  EXPECT_EQ(broken.loadString(101), L"");
}

TEST(ResourcesTest, StringsFileErrors) {
  struct Case {
    std::string_view text;
    const char* error;
  };
  const Case cases[] = {
      {"1=a\n1=b\n", "line 2: id 1 given twice"},
      {"65536=a\n", "line 1: bad id \"65536\""},
      {"-1=a\n", "line 1: bad id \"-1\""},
      {"=a\n", "line 1: bad id \"\""},
      {"1x=a\n", "line 1: bad id \"1x\""},
      {"1=a\\q\n", "line 1: unknown escape \\q"},
      {"\n# c\n1=a\\", "line 3: a backslash ends the line"},
      {std::string_view("1=a\0b\n", 6), "line 1: a zero byte in the text"},
  };
  for (const Case& c : cases) {
    std::map<int, std::string> strings;
    std::string error;
    // Every failure must leave the map empty, so no partial result leaks out.
    EXPECT_FALSE(parseResourceStrings(c.text, &strings, &error)) << c.text;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(strings.empty());
  }
  std::map<int, std::string> strings;
  std::string error;
  // Ids run from 0 to 65535, CRLF endings are accepted, text may be empty, and only the first '='
  // separates id from text.
  ASSERT_TRUE(parseResourceStrings("0=\r\n65535=a=b\r\n", &strings, &error));
  EXPECT_EQ(strings, (std::map<int, std::string>{{0, ""}, {65535, "a=b"}}));
}

TEST(ResourcesTest, GeneratorRefusesBadInput) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  image.file("C:\\in\\bad.txt", "1=a\n1=b\n");
  image.file("C:\\in\\data.bin", "x");
  const std::string output = image.host("C:\\in\\out.cpp");
  const std::string tool = testing_support::buildPath(RESOURCE_TABLE);
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{output, "table", "--strings", image.host("C:\\in\\bad.txt")}, "line 2: id 1 given twice"},
      {{output, "table", "--resource", "BINARY", "101", image.host("C:\\in\\missing.bin")}, "cannot read"},
      {{output, "table", "--resource", "BINARY", "70000", image.host("C:\\in\\data.bin")}, "bad resource type or id"},
      {{output, "table", "--resource", "BINARY", "1", image.host("C:\\in\\data.bin"), "--resource", "BINARY", "1",
        image.host("C:\\in\\data.bin")},
       "given twice"},
      {{output, "not-a-name"}, "bad symbol name"},
  };
  for (const Case& c : cases) {
    const testing_support::ProgramRun run = testing_support::runProgram(tool, c.arguments, {});
    EXPECT_NE(run.exitCode, 0) << c.message;
    EXPECT_NE(run.standardError.find(c.message), std::string::npos) << run.standardError;
    // A refused run must not leave a partial output file behind.
    EXPECT_FALSE(image.exists("C:\\in\\out.cpp"));
  }
}

}  // namespace
}  // namespace winplat
