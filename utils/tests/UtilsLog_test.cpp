/*
 * Checks logGenericMessage routing and the process-wide hooks set by SetLogger. A message goes to
 * the logger passed in, else to the hook function, else to the fallback logger, else nowhere, and
 * it is formatted once before delivery. ScopedLogHooks in the fixture clears both globals before
 * and after each test, and hookCalls collects what the hook receives.
 */
#include "utils/UtilsLog.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "utils/StringUtils.h"
#include "utils/tests/RecordingLogger.h"

namespace {

using utils_testing::RecordingLogger;
using utils_testing::ScopedLogHooks;

struct HookCall {
  int level;
  std::string module, text1, text2, detail, message;
};

// Global because the hook is a plain function pointer that cannot capture state; it is cleared for
// each test and for each case.
std::vector<HookCall> hookCalls;

// Formats as the host-file library's own hook does: the sixth argument is a format.
int recordingHook(int level, const char* module, const char* text1, const char* text2,
                  const char* detail, const char* format, ...) {
  // Large enough that any cut to a message comes from the library, which passes at most 4095
  // characters.
  char buffer[8192];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  hookCalls.push_back(HookCall{level, module, text1, text2, detail, buffer});
  return 0;
}

class UtilsLogTest : public ::testing::Test {
 protected:
  UtilsLogTest() { hookCalls.clear(); }
  ScopedLogHooks hooks_;
};

TEST_F(UtilsLogTest, RoutesToTheGivenLoggerThenTheHookThenTheFallback) {
  enum class Route { Logger, Hook, Fallback, Dropped };
  struct Case {
    bool giveLogger, setHook, setFallback;
    Route expected;
  };
  // Exactly one destination receives each message; a given logger wins even when the hook and the
  // fallback are set.
  const Case cases[] = {
      {true, true, true, Route::Logger},    {true, false, false, Route::Logger},
      {false, true, true, Route::Hook},     {false, true, false, Route::Hook},
      {false, false, true, Route::Fallback}, {false, false, false, Route::Dropped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.expected));
    hookCalls.clear();
    RecordingLogger given;
    RecordingLogger fallback;
    VESKUtils::SetLogger(c.setHook ? reinterpret_cast<void*>(&recordingHook) : nullptr,
                         c.setFallback ? &fallback : nullptr);
    // The path argument holds a "%" that must reach the output unchanged, while "100%%" in the
    // format becomes "100%".
    logGenericMessage(c.giveLogger ? &given : nullptr, 40, "FileUtils", "E1",
                      "%s at 100%% of %d", "/Users/alice/100%done", 7);
    const std::string expected = "/Users/alice/100%done at 100% of 7";

    ASSERT_EQ(given.records.size(), c.expected == Route::Logger ? 1u : 0u);
    ASSERT_EQ(hookCalls.size(), c.expected == Route::Hook ? 1u : 0u);
    ASSERT_EQ(fallback.records.size(), c.expected == Route::Fallback ? 1u : 0u);
    if (c.expected == Route::Hook) {
      const HookCall& call = hookCalls.front();
      EXPECT_EQ(call.level, 40);
      // The hook gets module "VESKUtils", the category as its first text, an empty second text and
      // the error code as detail.
      EXPECT_EQ(call.module, "VESKUtils");
      EXPECT_EQ(call.text1, "FileUtils");
      EXPECT_EQ(call.text2, "");
      EXPECT_EQ(call.detail, "E1");
      EXPECT_EQ(call.message, expected);
    }
    for (const RecordingLogger* logger : {&given, &fallback}) {
      for (const auto& record : logger->records) {
        EXPECT_EQ(record.level, 40);
        EXPECT_EQ(record.category, "FileUtils");
        EXPECT_EQ(record.error, "E1");
        EXPECT_EQ(record.message, expected);
      }
    }
  }
}

TEST_F(UtilsLogTest, AFinishedMessageIsNeverFormattedAgainByTheHook) {
  VESKUtils::SetLogger(reinterpret_cast<void*>(&recordingHook), nullptr);
  // The finished text reaches the hook as data, so "%s%n%d%%" arrives literally instead of being
  // read as a format.
  logGenericMessage(nullptr, 50, "StringUtils", "", "%s", "%s%n%d%%");
  ASSERT_EQ(hookCalls.size(), 1u);
  EXPECT_EQ(hookCalls[0].message, "%s%n%d%%");
}

TEST_F(UtilsLogTest, TheHookGetsAtMost4095Characters) {
  VESKUtils::SetLogger(reinterpret_cast<void*>(&recordingHook), nullptr);
  const std::string longText(5000, 'x');
  logGenericMessage(nullptr, 30, "FileUtils", "", "%s", longText.c_str());
  ASSERT_EQ(hookCalls.size(), 1u);
  EXPECT_EQ(hookCalls[0].message, std::string(4095, 'x'));
}

TEST_F(UtilsLogTest, NullTextsSendNothingOrEmptyFields) {
  RecordingLogger logger;
  VESKUtils::SetLogger(reinterpret_cast<void*>(&recordingHook), &logger);
  // A null format sends nothing anywhere and returns 0; null category and error pointers reach the
  // logger as empty strings.
  EXPECT_EQ(logGenericMessage(&logger, 30, "FileUtils", "", nullptr), 0);
  EXPECT_EQ(logGenericMessage(nullptr, 30, "FileUtils", "", nullptr), 0);
  EXPECT_TRUE(logger.records.empty());
  EXPECT_TRUE(hookCalls.empty());

  logGenericMessage(&logger, 30, nullptr, nullptr, "plain");
  ASSERT_EQ(logger.records.size(), 1u);
  EXPECT_EQ(logger.records[0].category, "");
  EXPECT_EQ(logger.records[0].error, "");
}

TEST_F(UtilsLogTest, SetLoggerStoresBothHooks) {
  RecordingLogger logger;
  // SetLogger returns true and writes the globals veskUtilsLogMessageFnPtr and veskUtilsLogger
  // directly; passing nulls clears both.
  EXPECT_TRUE(VESKUtils::SetLogger(reinterpret_cast<void*>(&recordingHook), &logger));
  EXPECT_EQ(veskUtilsLogMessageFnPtr, &recordingHook);
  EXPECT_EQ(veskUtilsLogger, &logger);
  EXPECT_TRUE(VESKUtils::SetLogger(nullptr, nullptr));
  EXPECT_EQ(veskUtilsLogMessageFnPtr, nullptr);
  EXPECT_EQ(veskUtilsLogger, nullptr);
}

TEST_F(UtilsLogTest, UtilityOperationsWithoutALoggerUseTheFallbackOrNothing) {
  std::string out = "kept";
  // Nothing set: the operation behaves the same and logs nowhere.
  EXPECT_FALSE(StringUtils::DecodeBase64Data("YWJ", 3, out));
  EXPECT_EQ(out, "kept");

  RecordingLogger fallback;
  VESKUtils::SetLogger(nullptr, &fallback);
  EXPECT_FALSE(StringUtils::DecodeBase64Data("YWJ", 3, out));
  ASSERT_EQ(fallback.records.size(), 1u);
  EXPECT_EQ(fallback.records[0].category, "StringUtils");
  EXPECT_EQ(fallback.records[0].level, 40);
  EXPECT_EQ(fallback.records[0].message, "Failed to decode from base 64.");
}

}  // namespace
