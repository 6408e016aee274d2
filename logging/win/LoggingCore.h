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
#include "logging/CoreTargets.h"

namespace vesk {
inline namespace win {

class LogTargetBase;

class LoggingCore : public CoreTargets<LoggingCore, LogTargetBase, std::wstring> {
 public:
  static LoggingCore* getInstance();

  // registerTarget() and unregisterTarget(): CoreTargets.h, as in the POSIX build.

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

 private:
  // A target's destructor takes it off the lists (CoreTargets::forgetTarget).
  friend class LogTargetBase;
  LoggingCore() = default;
  ~LoggingCore() = default;
  const std::vector<LogTargetBase*>* listOf(const wchar_t* identifier) const;
};

}  // namespace win
}  // namespace vesk
