/*
 * Tests the two LoadContentOfFileAtPath overloads: one decodes a text file into UTF-8, the other
 * reads raw bytes up to a maximum. Each case writes a file into the machine image and checks both
 * the result and the output. Folders, missing paths and pipes must fail, and the pipe is checked
 * in a time-limited child so a blocked open cannot stall the run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "utils/FileUtils.h"
#include "utils/tests/FolderFixture.h"

namespace VESKUtils {
namespace {

using utils_testing::FolderFixture;

class FileContentTest : public FolderFixture {};

TEST_F(FileContentTest, TextIsReadAsUtf8ElseAsUtf16ByItsByteOrderMark) {
  const struct {
    std::string bytes;
    std::optional<std::string> text;
  } cases[] = {
      {"plain\n", "plain\n"},
      {"", ""},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
      {std::string("\xFF\xFE" "C\0a\0f\0\xE9\0", 10), "Caf\xC3\xA9"},       // UTF-16LE
      {std::string("\xFE\xFF" "\0C\0a\0f\0\xE9", 10), "Caf\xC3\xA9"},       // UTF-16BE
      {std::string("\0C\0\xE9", 4), std::string("C\xC3\xA9")},              // no mark: big-endian
      {std::string("\xFF\xFE" "\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},  // a surrogate pair
      {std::string("\xFF\xFE" "C", 3), std::nullopt},                       // odd length
      {std::string("\xFF\xFE" "\x3D\xD8", 4), std::nullopt},                // unpaired surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    image_.file("/data/text", c.bytes);
    // A failed decode must leave the output as it was.
    std::string text = "untouched";
    ASSERT_EQ(FileUtils::LoadContentOfFileAtPath("/data/text", text), c.text.has_value());
    EXPECT_EQ(text, c.text.value_or("untouched"));
  }
  ASSERT_EQ(::mkfifo(image_.host("/data/pipe").c_str(), 0600), 0);
  std::string text = "untouched";
  EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath("/data/missing", text));
  EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath("/data", text));
  EXPECT_EQ(text, "untouched");
  const int status = inChild(
      [&text] { return !FileUtils::LoadContentOfFileAtPath("/data/pipe", text) && text == "untouched" ? 0 : 1; }, 5);
  EXPECT_EQ(status, 0);
}

TEST_F(FileContentTest, BytesUpToAMaximum) {
  image_.file("/data/bytes", std::string("ab\0cd", 5)).file("/data/empty", "");
  ASSERT_EQ(::mkfifo(image_.host("/data/pipe").c_str(), 0600), 0);
  // Reading stops at the maximum and keeps embedded NUL bytes. A maximum of 0 reads nothing and
  // still succeeds.
  const struct {
    std::string path;
    size_t maximum;
    bool result;
    std::string bytes;
  } cases[] = {
      {"/data/bytes", 3, true, std::string("ab\0", 3)},
      {"/data/bytes", 100, true, std::string("ab\0cd", 5)},
      {"/data/bytes", 0, true, ""},
      {"/data/empty", 10, true, ""},
      {"/data/missing", 10, false, ""},
      {"/data", 10, false, ""},  // a folder cannot be read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.maximum));
    // The preset byte shows that each call replaces the output rather than appending to it. On
    // failure the output is left empty.
    std::vector<unsigned char> bytes{'x'};
    EXPECT_EQ(FileUtils::LoadContentOfFileAtPath(c.path, c.maximum, bytes), c.result);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
  }
  // A pipe must not hold the caller: read in a child with a time limit.
  const int status = inChild(
      [] {
        std::vector<unsigned char> bytes{'x'};
        return !FileUtils::LoadContentOfFileAtPath("/data/pipe", 10, bytes) && bytes.empty() ? 0 : 1;
      },
      5);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace VESKUtils
