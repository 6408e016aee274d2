/*
 * Implements the process-wide logging core. Both log overloads look up the list registered under
 * the identifier and pass the record to each listed target in list order. generateSessionId builds
 * a five-digit decimal number from the C library generator. getInstance returns the one instance
 * that registration and dispatch share.
 */
#include "logging/LoggingCore.h"

#include <cstdlib>

#include "logging/LogTargetBase.h"
#include "platform/image/Clock.h"

namespace vesk {

// A function-local static is built on the first call, only once even if calls race, and is
// destroyed at process exit.
LoggingCore* LoggingCore::getInstance() {
  static LoggingCore instance;
  return &instance;
}

void LoggingCore::log(const char* targetIdentifier, Log_Level level, const char* sessionId,
                      const char* domain, const char* subDomain, const char* component,
                      const char* error, const char* category, const char* format,
                      va_list arguments, std::uint64_t timeStamp) {
  if (targetIdentifier == nullptr || format == nullptr) return;
  const auto* list = targets_.find(targetIdentifier);
  if (list == nullptr) return;
  for (LogTargetBase* target : *list) {
    // Formatting consumes an argument list: each target gets a fresh copy.
    va_list copy;
    va_copy(copy, arguments);
    target->writeLog(level, sessionId, domain, subDomain, component, error, category, format,
                     &copy, timeStamp);
    va_end(copy);
  }
}

void LoggingCore::log(const char* targetIdentifier, Log_Level level, const char* sessionId,
                      const char* domain, const char* subDomain, const char* component,
                      const char* error, const char* category, const char* message,
                      std::uint64_t timeStamp) {
  if (targetIdentifier == nullptr || message == nullptr) return;
  const auto* list = targets_.find(targetIdentifier);
  if (list == nullptr) return;
  for (LogTargetBase* target : *list) {
    target->writeLog(level, sessionId, domain, subDomain, component, error, category, message,
                     nullptr, timeStamp);
  }
}

std::string LoggingCore::generateSessionId() {
  std::srand(static_cast<unsigned>(machine::nowSeconds()));
  int first = std::rand() % 10;
  // Up to ten draws in all look for a nonzero first digit; if all ten give 0 the digit becomes 2,
  // so the result always lies between 10000 and 99999.
  for (int draw = 0; draw < 9 && first == 0; ++draw) first = std::rand() % 10;
  if (first == 0) first = 2;
  int number = first;
  // Four more digits are appended: a first digit of 3 followed by draws of 0, 7, 1 and 4 gives
  // 30714.
  for (int digit = 0; digit < 4; ++digit) number = number * 10 + std::rand() % 10;
  return std::to_string(number);
}

}  // namespace vesk
