// The logging core of the Windows build of vesk: logging/LoggingCore.h with wide target
// identifiers (compared exactly) and a narrow and a wide log(): both hand the record to the
// matching writeLog of every target listed under the identifier, in registration order.
//
// No lock: registration, unregistration and dispatch must not overlap across threads.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "logging/LogLevel.h"
#include "logging/TargetRegistry.h"

namespace vesk {
inline namespace win {

class LogTargetBase;

class LoggingCore {
 public:
  static LoggingCore* getInstance();

  // As the POSIX build: onRegisterTarget() every time, listed once, reference count up when
  // newly listed.
  bool registerTarget(LogTargetBase* target);
  // As the POSIX build: off the list; onUnregisterTarget() when the count reaches 0.
  bool unregisterTarget(LogTargetBase* target);

  // Each target gets its own copy of `arguments` (which this call does not end). A null or
  // unknown identifier, or a null format, sends nothing. Error, category and format are
  // UTF-8 in the first form and wide in the second.
  void log(const wchar_t* targetIdentifier, Log_Level level, const wchar_t* sessionId,
           const wchar_t* domain, const wchar_t* subDomain, const wchar_t* component,
           const char* error, const char* category, const char* format, va_list arguments)
      __attribute__((format(printf, 10, 0)));
  void log(const wchar_t* targetIdentifier, Log_Level level, const wchar_t* sessionId,
           const wchar_t* domain, const wchar_t* subDomain, const wchar_t* component,
           const wchar_t* error, const wchar_t* category, const wchar_t* format,
           va_list arguments);

  LoggingCore(const LoggingCore&) = delete;
  LoggingCore& operator=(const LoggingCore&) = delete;

 private:
  friend class LogTargetBase;
  LoggingCore();
  ~LoggingCore();
  static void forgetTarget(LogTargetBase* target);
  const std::vector<LogTargetBase*>* listOf(const wchar_t* identifier) const;

  TargetRegistry<LogTargetBase, std::wstring> targets_;
};

}  // namespace win
}  // namespace vesk
