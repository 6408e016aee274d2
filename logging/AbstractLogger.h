// The logger interface that the rest of the code stores and passes around: the utility
// functions take an optional AbstractLogger* as their last argument and report through
// logit(); the host-file library logs through a vesk::Logger (Logger.h), the only
// implementation.
//
// Operations 0 to 6 reach the record through logit(), so a subclass that replaces logit()
// receives every record they send; operations 8 to 13 go to the core directly. Formats are
// printf formats; a null format (and, for logTrace..logFatal, a null component or error)
// makes the call send nothing.
//
// Not thread-safe on its own: see Logger.h. There is deliberately no virtual destructor; the
// protected one keeps code from deleting a logger through this interface.
#pragma once

#include <cstdarg>

#include "logging/LogLevel.h"

namespace vesk {

class AbstractLogger {
 public:
  virtual void trace(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void debug(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void info(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  // A null error is sent as the empty text.
  virtual void warn(const char* error, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual void error(const char* error, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual void fatal(const char* error, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  // A null error or category is sent as the empty text.
  virtual void log(Log_Level level, const char* error, const char* category, const char* format,
                   ...) __attribute__((format(printf, 5, 6))) = 0;
  // Sends one record with an already started argument list (which the call does not end).
  // Callers hand non-null error and category texts.
  virtual void logit(Log_Level level, const char* error, const char* category,
                     const char* format, va_list arguments)
      __attribute__((format(printf, 5, 0))) = 0;
  // The record carries `component` in place of the logger's component.
  virtual void logTrace(const char* component, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual void logDebug(const char* component, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual void logInfo(const char* component, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual void logWarn(const char* component, const char* error, const char* format, ...)
      __attribute__((format(printf, 4, 5))) = 0;
  virtual void logError(const char* component, const char* error, const char* format, ...)
      __attribute__((format(printf, 4, 5))) = 0;
  virtual void logFatal(const char* component, const char* error, const char* format, ...)
      __attribute__((format(printf, 4, 5))) = 0;

 protected:
  AbstractLogger() = default;
  AbstractLogger(const AbstractLogger&) = default;
  AbstractLogger& operator=(const AbstractLogger&) = default;
  ~AbstractLogger() = default;
};

}  // namespace vesk
