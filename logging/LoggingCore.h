// The logging core: the process-wide registry that connects loggers to log targets.
//
// Targets are registered under their identifier text (compared byte by byte); every record
// that a logger addresses to an identifier is handed to each target listed under it, in
// registration order. The core does not own targets: it never creates, closes or deletes
// one, and a target's destructor takes it off every list (LogTargetBase.h).
//
// No lock: registration, unregistration and dispatch must not overlap across threads; in
// this system they all run on the one thread that logs.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "logging/LogLevel.h"
#include "logging/CoreTargets.h"

namespace vesk {

class LogTargetBase;

class LoggingCore : public CoreTargets<LoggingCore, LogTargetBase, std::string> {
 public:
  // The singleton, created on first use; it lives until process exit.
  static LoggingCore* getInstance();

  // registerTarget() and unregisterTarget(): CoreTargets.h.

  // Hands the record to every target listed under `targetIdentifier`, each with its own copy
  // of `arguments` (which this call does not end); ignores their results. A null or unknown
  // identifier, or a null format, sends nothing. A time stamp of 0 means now, any other
  // value is milliseconds since 1970.
  void log(const char* targetIdentifier, Log_Level level, const char* sessionId,
           const char* domain, const char* subDomain, const char* component, const char* error,
           const char* category, const char* format, va_list arguments, std::uint64_t timeStamp)
      __attribute__((format(printf, 10, 0)));
  // The same with a finished message, which the targets take unchanged.
  void log(const char* targetIdentifier, Log_Level level, const char* sessionId,
           const char* domain, const char* subDomain, const char* component, const char* error,
           const char* category, const char* message, std::uint64_t timeStamp);

  // Five decimal digits, the first not 0. Reseeds the C library's generator with the
  // current time in seconds on every call, so two calls within one second agree.
  static std::string generateSessionId();

 private:
  // A target's destructor takes it off the lists (CoreTargets::forgetTarget).
  friend class LogTargetBase;

  LoggingCore() = default;
  ~LoggingCore() = default;
};

}  // namespace vesk
