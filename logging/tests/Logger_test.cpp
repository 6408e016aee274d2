/*
 * Tests vesk::Logger by registering a RecordingTarget with the LoggingCore singleton under the
 * identifier the fixture's logger sends to, so every record a call sends ends up in
 * target_.records. A table of cases fixes the level, fields and null-argument behaviour of each
 * logging operation. Further tests cover the rest: which calls pass through the overridable
 * logit(), that a component given to one call leaves the logger's own unchanged, that setters copy
 * their text and refuse null, and that argument text is never reread as a format.
 */
#include "logging/Logger.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/LoggingCore.h"
#include "logging/tests/RecordingTarget.h"

namespace vesk_test {
namespace {

using vesk::Log_Level;
using vesk::Logger;

class LoggerTest : public ::testing::Test {
 protected:
  // The assertions below show the argument order: target identifier "ident", then session id,
  // domain, subdomain and the logger's own component.
  LoggerTest() : logger_("ident", "S1", "Dom", "Sub", "Own") {
    // Registering here and unregistering in the destructor keeps the shared core from listing
    // target_ after the fixture is gone.
    vesk::LoggingCore::getInstance()->registerTarget(&target_);
  }
  ~LoggerTest() override { vesk::LoggingCore::getInstance()->unregisterTarget(&target_); }

  // Declared before logger_, so it is built first and destroyed last; its identifier matches the
  // one the logger addresses.
  RecordingTarget target_{"ident"};
  Logger logger_;
};

// One row of the table; only rows with sends true need the expected fields, so the rows that
// expect nothing give just name, call and false.
struct OperationCase {
  const char* name;
  std::function<void(Logger&)> call;
  bool sends;
  Log_Level level = vesk::INFO;
  const char* component = "";
  const char* error = "";
  const char* category = "";
};

TEST_F(LoggerTest, EachOperationSendsItsRecordOrNothing) {
  // Reading the rows: plain operations stamp the logger's component "Own" and turn a null error or
  // category into "". The component forms use the call's component and send nothing when that
  // component or their error is null. Every operation drops a null format.
  const OperationCase cases[] = {
      {"trace", [](Logger& l) { l.trace("m %d", 1); }, true, vesk::TRACE, "Own", "", ""},
      {"trace null format", [](Logger& l) { l.trace(nullptr); }, false},
      {"debug", [](Logger& l) { l.debug("m %d", 1); }, true, vesk::DEBUG, "Own", "", ""},
      {"debug null format", [](Logger& l) { l.debug(nullptr); }, false},
      {"info", [](Logger& l) { l.info("m %d", 1); }, true, vesk::INFO, "Own", "", ""},
      {"info null format", [](Logger& l) { l.info(nullptr); }, false},
      {"warn", [](Logger& l) { l.warn("E", "m %d", 1); }, true, vesk::WARN, "Own", "E", ""},
      {"warn null error", [](Logger& l) { l.warn(nullptr, "m %d", 1); }, true, vesk::WARN, "Own", "", ""},
      {"warn null format", [](Logger& l) { l.warn("E", nullptr); }, false},
      {"error", [](Logger& l) { l.error("E", "m %d", 1); }, true, vesk::ERROR, "Own", "E", ""},
      {"error null error", [](Logger& l) { l.error(nullptr, "m %d", 1); }, true, vesk::ERROR, "Own", "", ""},
      {"error null format", [](Logger& l) { l.error("E", nullptr); }, false},
      {"fatal", [](Logger& l) { l.fatal("E", "m %d", 1); }, true, vesk::FATAL, "Own", "E", ""},
      {"fatal null error", [](Logger& l) { l.fatal(nullptr, "m %d", 1); }, true, vesk::FATAL, "Own", "", ""},
      {"fatal null format", [](Logger& l) { l.fatal("E", nullptr); }, false},
      {"log", [](Logger& l) { l.log(vesk::ERROR, "E", "Cat", "m %d", 1); }, true, vesk::ERROR, "Own", "E", "Cat"},
      {"log null error and category", [](Logger& l) { l.log(vesk::INFO, nullptr, nullptr, "m %d", 1); }, true, vesk::INFO, "Own", "", ""},
      {"log null format", [](Logger& l) { l.log(vesk::INFO, "E", "Cat", nullptr); }, false},
      {"logTrace", [](Logger& l) { l.logTrace("C", "m %d", 1); }, true, vesk::TRACE, "C", "", ""},
      {"logTrace null component", [](Logger& l) { l.logTrace(nullptr, "m %d", 1); }, false},
      {"logTrace null format", [](Logger& l) { l.logTrace("C", nullptr); }, false},
      {"logDebug", [](Logger& l) { l.logDebug("C", "m %d", 1); }, true, vesk::DEBUG, "C", "", ""},
      {"logDebug null component", [](Logger& l) { l.logDebug(nullptr, "m %d", 1); }, false},
      {"logInfo", [](Logger& l) { l.logInfo("C", "m %d", 1); }, true, vesk::INFO, "C", "", ""},
      {"logInfo null format", [](Logger& l) { l.logInfo("C", nullptr); }, false},
      {"logWarn", [](Logger& l) { l.logWarn("C", "E", "m %d", 1); }, true, vesk::WARN, "C", "E", ""},
      {"logWarn null error", [](Logger& l) { l.logWarn("C", nullptr, "m %d", 1); }, false},
      {"logWarn null component", [](Logger& l) { l.logWarn(nullptr, "E", "m %d", 1); }, false},
      {"logError", [](Logger& l) { l.logError("C", "E", "m %d", 1); }, true, vesk::ERROR, "C", "E", ""},
      {"logError null error", [](Logger& l) { l.logError("C", nullptr, "m %d", 1); }, false},
      {"logFatal", [](Logger& l) { l.logFatal("C", "E", "m %d", 1); }, true, vesk::FATAL, "C", "E", ""},
      {"logFatal null format", [](Logger& l) { l.logFatal("C", "E", nullptr); }, false},
  };
  for (const OperationCase& operation : cases) {
    SCOPED_TRACE(operation.name);
    // Cleared per row so the size checks count only the record of this row's call.
    target_.records.clear();
    operation.call(logger_);
    if (!operation.sends) {
      EXPECT_TRUE(target_.records.empty());
      continue;
    }
    // ASSERT ends the test on a wrong count, so front() is never read from an empty vector.
    ASSERT_EQ(target_.records.size(), 1u);
    const Record& record = target_.records.front();
    EXPECT_EQ(record.level, operation.level);
    EXPECT_EQ(record.sessionId, "S1");
    EXPECT_EQ(record.domain, "Dom");
    EXPECT_EQ(record.subDomain, "Sub");
    EXPECT_EQ(record.component, operation.component);
    EXPECT_EQ(record.error, operation.error);
    EXPECT_EQ(record.category, operation.category);
    // Every sending row formats "m %d" with 1, so each message must read "m 1".
    EXPECT_EQ(record.message, "m 1");
  }
}

// Hands logit() a null format with a started argument list, as a log hook may.
void logitWithoutFormat(Logger& logger, int count, ...) {
  va_list arguments;
  // count exists only to give va_start a named last parameter; the "text" argument is never read.
  va_start(arguments, count);
  const char* noFormat = nullptr;
  logger.logit(vesk::INFO, "E", "Cat", noFormat, arguments);
  va_end(arguments);
}

// Checks that logit() drops a record whose format is null even when an argument list is supplied.
TEST_F(LoggerTest, LogitWithANullFormatSendsNothing) {
  logitWithoutFormat(logger_, 1, "text");
  EXPECT_TRUE(target_.records.empty());
}

TEST_F(LoggerTest, ComponentOfAnOperationLeavesTheLoggersOwnUnchanged) {
  // The "Other" component applies to this one record; the following info() must still carry "Own".
  logger_.logInfo("Other", "m");
  logger_.info("m");
  ASSERT_EQ(target_.records.size(), 2u);
  EXPECT_EQ(target_.records[0].component, "Other");
  EXPECT_EQ(target_.records[1].component, "Own");
  EXPECT_STREQ(logger_.getComponent(), "Own");
}

TEST_F(LoggerTest, LevelOutsideTheTablePassesUnchanged) {
  // A cast integer that is none of the named levels reaches the target as the same number, not
  // clamped or replaced.
  logger_.log(static_cast<Log_Level>(35), nullptr, nullptr, "m");
  ASSERT_EQ(target_.records.size(), 1u);
  EXPECT_EQ(target_.records[0].level, 35);
}

// A subclass that replaces logit() sees every record of operations 0 to 6 and none of 8 to 13.
class CountingLogger : public Logger {
 public:
  using Logger::Logger;
  // Counts each call, then forwards to the base so the record still reaches the target.
  void logit(Log_Level level, const char* error, const char* category, const char* format,
             va_list arguments) override {
    ++seen;
    Logger::logit(level, error, category, format, arguments);
  }
  int seen = 0;
};

// The logger addresses "ident", so the fixture's target receives all thirteen records whether or
// not they pass through the override.
TEST_F(LoggerTest, OperationsZeroToSixGoThroughLogit) {
  CountingLogger logger("ident");
  logger.trace("m");
  logger.debug("m");
  logger.info("m");
  logger.warn("E", "m");
  logger.error("E", "m");
  logger.fatal("E", "m");
  logger.log(vesk::INFO, "E", "C", "m");
  // The six plain operations and log() each call logit() once: 7.
  EXPECT_EQ(logger.seen, 7);
  logger.logTrace("C", "m");
  logger.logDebug("C", "m");
  logger.logInfo("C", "m");
  logger.logWarn("C", "E", "m");
  logger.logError("C", "E", "m");
  logger.logFatal("C", "E", "m");
  // The six component forms add records but no logit() calls, so the count stays 7 while the
  // target holds 13.
  EXPECT_EQ(logger.seen, 7);
  EXPECT_EQ(target_.records.size(), 13u);
}

TEST_F(LoggerTest, SettersCopyTextsAndRefuseNull) {
  // A null identifier becomes the empty string rather than being kept as null.
  Logger logger(nullptr);
  EXPECT_STREQ(logger.getTargetIdentifier(), "");
  std::string domain = "First";
  EXPECT_TRUE(logger.setDomain(domain.c_str()));
  // Changing the source string afterwards shows that setDomain stored its own copy.
  domain = "Changed";
  EXPECT_STREQ(logger.getDomain(), "First");
  // A refused null leaves the earlier value in place.
  EXPECT_FALSE(logger.setDomain(nullptr));
  EXPECT_STREQ(logger.getDomain(), "First");
  EXPECT_FALSE(logger.setTargetIdentifier(nullptr));
  EXPECT_FALSE(logger.setSessionId(nullptr));
  EXPECT_FALSE(logger.setSubDomain(nullptr));
  EXPECT_FALSE(logger.setComponent(nullptr));
  // Nothing is registered under the empty identifier: the record vanishes.
  logger.info("m");
  EXPECT_TRUE(target_.records.empty());
  // Once the identifier matches, the next record arrives with the domain set earlier.
  EXPECT_TRUE(logger.setTargetIdentifier("ident"));
  logger.info("m");
  ASSERT_EQ(target_.records.size(), 1u);
  EXPECT_EQ(target_.records[0].domain, "First");
}

TEST_F(LoggerTest, PercentInAnArgumentIsWrittenAsItIs) {
  // The "%" sits in an argument, which is only substituted for %s and never scanned as a format
  // itself.
  logger_.info("%s", "100% done");
  ASSERT_EQ(target_.records.size(), 1u);
  EXPECT_EQ(target_.records[0].message, "100% done");
}

}  // namespace
}  // namespace vesk_test
