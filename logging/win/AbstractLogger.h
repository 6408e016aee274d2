// The logger interface of the Windows build of vesk. Each operation of the POSIX interface
// (logging/AbstractLogger.h) comes as a pair of adjacent virtual functions: first the narrow
// form (format, error, category and component as UTF-8), then the wide form (the same
// arguments as wide text). Wide formats take "%ls" for wide string arguments (glibc reads
// "%s" as a narrow one).
//
// Like every class of the Windows build, it lives in the inline namespace vesk::win: callers
// spell it vesk::AbstractLogger, and its symbols never meet the POSIX build's in one binary.
#pragma once

#include <cstdarg>

#include "logging/LogLevel.h"

namespace vesk {
inline namespace win {

class AbstractLogger {
 public:
  virtual void trace(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void trace(const wchar_t* format, ...) = 0;
  virtual void debug(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void debug(const wchar_t* format, ...) = 0;
  virtual void info(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void info(const wchar_t* format, ...) = 0;
  virtual void warn(const char* error, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual void warn(const wchar_t* error, const wchar_t* format, ...) = 0;
  virtual void error(const char* error, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual void error(const wchar_t* error, const wchar_t* format, ...) = 0;
  virtual void fatal(const char* error, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual void fatal(const wchar_t* error, const wchar_t* format, ...) = 0;
  virtual void log(Log_Level level, const char* error, const char* category, const char* format,
                   ...) __attribute__((format(printf, 5, 6))) = 0;
  virtual void log(Log_Level level, const wchar_t* error, const wchar_t* category,
                   const wchar_t* format, ...) = 0;
  virtual void logit(Log_Level level, const char* error, const char* category,
                     const char* format, va_list arguments)
      __attribute__((format(printf, 5, 0))) = 0;
  virtual void logit(Log_Level level, const wchar_t* error, const wchar_t* category,
                     const wchar_t* format, va_list arguments) = 0;
  virtual void logTrace(const char* component, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual void logTrace(const wchar_t* component, const wchar_t* format, ...) = 0;
  virtual void logDebug(const char* component, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual void logDebug(const wchar_t* component, const wchar_t* format, ...) = 0;
  virtual void logInfo(const char* component, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual void logInfo(const wchar_t* component, const wchar_t* format, ...) = 0;
  virtual void logWarn(const char* component, const char* error, const char* format, ...)
      __attribute__((format(printf, 4, 5))) = 0;
  virtual void logWarn(const wchar_t* component, const wchar_t* error, const wchar_t* format,
                       ...) = 0;
  virtual void logError(const char* component, const char* error, const char* format, ...)
      __attribute__((format(printf, 4, 5))) = 0;
  virtual void logError(const wchar_t* component, const wchar_t* error, const wchar_t* format,
                        ...) = 0;
  virtual void logFatal(const char* component, const char* error, const char* format, ...)
      __attribute__((format(printf, 4, 5))) = 0;
  virtual void logFatal(const wchar_t* component, const wchar_t* error, const wchar_t* format,
                        ...) = 0;

 protected:
  AbstractLogger() = default;
  AbstractLogger(const AbstractLogger&) = default;
  AbstractLogger& operator=(const AbstractLogger&) = default;
  ~AbstractLogger() = default;
};

}  // namespace win
}  // namespace vesk
