// The logger: stamps every record with its four context texts (session id, domain,
// sub-domain, component), addresses it to its target identifier and hands it to the logging
// core, which passes it to every target registered under that identifier at that moment.
// The logger filters nothing and writes nothing; level test, formatting and output belong to
// the target. Records sent while nothing is registered under the identifier vanish.
//
// All texts are owned copies and start empty. No lock: setting a field while another thread
// logs through the same logger is not safe. Records from one logger reach the targets in
// call order.
#pragma once

#include <cstdarg>
#include <string>

#include "logging/AbstractLogger.h"
#include "logging/LogLevel.h"
#include "logging/LoggerContext.h"

namespace vesk {

class LoggingCore;

class Logger : public AbstractLogger, public LoggerContext<char> {
 public:
  // A null argument leaves its field empty. Both take the core singleton.
  explicit Logger(const char* targetIdentifier);
  Logger(const char* targetIdentifier, const char* sessionId, const char* domain,
         const char* subDomain, const char* component);
  ~Logger();

  // The other fields' setters and getters: LoggerContext.h. A null component changes
  // nothing and returns false.
  bool setComponent(const char* component);

  void trace(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void debug(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void info(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void warn(const char* error, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  void error(const char* error, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  void fatal(const char* error, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  void log(Log_Level level, const char* error, const char* category, const char* format, ...)
      override __attribute__((format(printf, 5, 6)));
  // A null format sends nothing; a null error or category is sent as the empty text.
  void logit(Log_Level level, const char* error, const char* category, const char* format,
             va_list arguments) override __attribute__((format(printf, 5, 0)));
  void logTrace(const char* component, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  void logDebug(const char* component, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  void logInfo(const char* component, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  void logWarn(const char* component, const char* error, const char* format, ...) override
      __attribute__((format(printf, 4, 5)));
  void logError(const char* component, const char* error, const char* format, ...) override
      __attribute__((format(printf, 4, 5)));
  void logFatal(const char* component, const char* error, const char* format, ...) override
      __attribute__((format(printf, 4, 5)));

  // Sends one record with an explicit component, error and category and the logger's other
  // fields, as logit() does. Null texts are sent as the empty text; a null format sends
  // nothing.
  void _sendToRegisteredTarget(Log_Level level, const char* error, const char* category,
                               const char* component, const char* format, va_list arguments)
      __attribute__((format(printf, 6, 0)));

 private:
  LoggingCore* core_;
};

}  // namespace vesk
