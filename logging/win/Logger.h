// The logger of the Windows build of vesk: the logger of logging/Logger.h with its context
// texts held as wide text and every operation in a narrow (UTF-8) and a wide form.
//
// Narrow forms that take a component convert it to wide before the record reaches the core;
// their error, category and format stay UTF-8 and are converted by the target. Null
// arguments and the cases that send nothing are those of the POSIX build.
//
// No lock: setting a field while another thread logs through the same logger is not safe.
#pragma once

#include <cstdarg>
#include <string>

#include "logging/LogLevel.h"
#include "logging/LoggerContext.h"
#include "logging/win/AbstractLogger.h"

namespace vesk {
inline namespace win {

class LoggingCore;

class Logger : public AbstractLogger, public LoggerContext<wchar_t> {
 public:
  // A null argument leaves its field empty. Both take the core singleton.
  explicit Logger(const wchar_t* targetIdentifier);
  Logger(const wchar_t* targetIdentifier, const wchar_t* sessionId, const wchar_t* domain,
         const wchar_t* subDomain, const wchar_t* component);
  ~Logger();

  // The other fields' setters and getters: LoggerContext.h. Takes UTF-8 and stores it
  // converted; a null component changes nothing and returns false.
  bool setComponent(const char* component);

  void trace(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void trace(const wchar_t* format, ...) override;
  void debug(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void debug(const wchar_t* format, ...) override;
  void info(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void info(const wchar_t* format, ...) override;
  void warn(const char* error, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  void warn(const wchar_t* error, const wchar_t* format, ...) override;
  void error(const char* error, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  void error(const wchar_t* error, const wchar_t* format, ...) override;
  void fatal(const char* error, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  void fatal(const wchar_t* error, const wchar_t* format, ...) override;
  void log(Log_Level level, const char* error, const char* category, const char* format, ...)
      override __attribute__((format(printf, 5, 6)));
  void log(Log_Level level, const wchar_t* error, const wchar_t* category,
           const wchar_t* format, ...) override;
  void logit(Log_Level level, const char* error, const char* category, const char* format,
             va_list arguments) override __attribute__((format(printf, 5, 0)));
  void logit(Log_Level level, const wchar_t* error, const wchar_t* category,
             const wchar_t* format, va_list arguments) override;
  void logTrace(const char* component, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  void logTrace(const wchar_t* component, const wchar_t* format, ...) override;
  void logDebug(const char* component, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  void logDebug(const wchar_t* component, const wchar_t* format, ...) override;
  void logInfo(const char* component, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  void logInfo(const wchar_t* component, const wchar_t* format, ...) override;
  void logWarn(const char* component, const char* error, const char* format, ...) override
      __attribute__((format(printf, 4, 5)));
  void logWarn(const wchar_t* component, const wchar_t* error, const wchar_t* format,
               ...) override;
  void logError(const char* component, const char* error, const char* format, ...) override
      __attribute__((format(printf, 4, 5)));
  void logError(const wchar_t* component, const wchar_t* error, const wchar_t* format,
                ...) override;
  void logFatal(const char* component, const char* error, const char* format, ...) override
      __attribute__((format(printf, 4, 5)));
  void logFatal(const wchar_t* component, const wchar_t* error, const wchar_t* format,
                ...) override;

  // One record with an explicit component (wide), error and category; null texts are sent
  // as the empty text, a null format sends nothing.
  void _sendToRegisteredTarget(Log_Level level, const char* error, const char* category,
                               const wchar_t* component, const char* format, va_list arguments)
      __attribute__((format(printf, 6, 0)));
  void _sendToRegisteredTarget(Log_Level level, const wchar_t* error, const wchar_t* category,
                               const wchar_t* component, const wchar_t* format,
                               va_list arguments);

 private:
  LoggingCore* core_;
};

}  // namespace win
}  // namespace vesk
