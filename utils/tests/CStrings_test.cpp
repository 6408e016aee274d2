/*
 * Tests three C-string helpers of StringUtils: StringCopy with its size and null checks, the
 * "Error N text" form of GetLastErrorString, and the length cap on StdStringFromStringWithFormat.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "utils/StringUtils.h"
#include "utils/tests/RecordingLogger.h"

namespace {

using utils_testing::RecordingLogger;

TEST(CStrings, StringCopyCutsAndSays) {
  struct Case {
    const char* source;
    int size;
    bool result;
    std::string copied;
    std::string message;
  };
  // size counts the terminator: "abcdef" into 4 keeps "abc" and fails, and "a" into 1 keeps only
  // the terminator. A size of zero or less, or a null source, writes nothing, so the "####" seed
  // survives.
  const Case cases[] = {
      {"abc", 4, true, "abc", ""},
      {"abcdef", 4, false, "abc", "Failed to Copy SrcStr to DestStr, error: destination buffer is small"},
      {"", 1, true, "", ""},
      {"a", 1, false, "", "Failed to Copy SrcStr to DestStr, error: destination buffer is small"},
      {"abc", 0, false, "####", "destination or source length is zero"},
      {"abc", -5, false, "####", "destination or source length is zero"},
      {nullptr, 4, false, "####", "srcPtr or dstPtr is NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    RecordingLogger logger;
    // Eight bytes so every size in the table fits; the seed shows whether the call wrote anything.
    char buffer[8];
    std::memcpy(buffer, "####", 5);
    EXPECT_EQ(StringUtils::StringCopy(buffer, c.size, c.source, 99, &logger), c.result);
    EXPECT_EQ(std::string(buffer), c.copied);
    if (c.message.empty()) {
      EXPECT_TRUE(logger.records.empty());
    } else {
      EXPECT_EQ(logger.messages(), std::vector<std::string>{c.message});
      // Each rejected copy logs at level 40.
      EXPECT_EQ(logger.records[0].level, 40);
    }
  }
  RecordingLogger logger;
  // A null destination gets the same message as a null source.
  EXPECT_FALSE(StringUtils::StringCopy(nullptr, 4, "abc", 3, &logger));
  EXPECT_EQ(logger.messages(), std::vector<std::string>{"srcPtr or dstPtr is NULL"});
}

TEST(CStrings, ErrorTexts) {
  EXPECT_EQ(StringUtils::GetLastErrorString(ENOENT), "Error 2 No such file or directory");
  errno = EACCES;
  // With no argument the text comes from the current errno.
  EXPECT_EQ(StringUtils::GetLastErrorString(), "Error 13 Permission denied");
  // An unknown error number still gets the "Error " prefix.
  EXPECT_EQ(StringUtils::GetLastErrorString(-1).rfind("Error ", 0), 0u);
}

TEST(CStrings, FormattingIsCutAt4095Characters) {
  EXPECT_EQ(StringUtils::StdStringFromStringWithFormat("%s-%d", "a", 5), "a-5");
  const std::string longText(5000, 'y');
  EXPECT_EQ(StringUtils::StdStringFromStringWithFormat("%s", longText.c_str()), std::string(4095, 'y'));
  // A null format yields an empty string.
  EXPECT_EQ(StringUtils::StdStringFromStringWithFormat(nullptr), "");
}

}  // namespace
