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
#include "logging/TargetRegistry.h"

namespace vesk {

class LogTargetBase;

class LoggingCore {
 public:
  // The singleton, created on first use; it lives until process exit.
  static LoggingCore* getInstance();

  // Runs the target's onRegisterTarget() (every time, also for a listed target); when that
  // succeeds, lists the target under its identifier (once) and returns true. The target's
  // reference count goes up only when it is newly listed. A null target or a refusal gives
  // false and lists nothing.
  bool registerTarget(LogTargetBase* target);
  // Takes the target off the list that holds it (the list of its identifier, or, when its
  // identifier changed since it was registered, the list it is in); when its reference
  // count reaches 0 the result is its onUnregisterTarget(), else true. True when the
  // target is in no list and its identifier is not registered; false for a null target or
  // one that is not in the list of its registered identifier.
  bool unregisterTarget(LogTargetBase* target);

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

  LoggingCore(const LoggingCore&) = delete;
  LoggingCore& operator=(const LoggingCore&) = delete;

 private:
  friend class LogTargetBase;

  LoggingCore();
  ~LoggingCore();

  // Takes a target that is being destroyed off every list, without calling it back.
  static void forgetTarget(LogTargetBase* target);

  TargetRegistry<LogTargetBase, std::string> targets_;
};

}  // namespace vesk
