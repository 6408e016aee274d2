/*
 * Gives the single core its dispatch: both log() forms look up the targets registered under an
 * identifier and hand the record, through one shared template, to each target's writeLog in list
 * order. The argument list is copied for each target, so every target formats the same values.
 */
#include "logging/win/LoggingCore.h"

#include "logging/win/LogTargetBase.h"

namespace vesk {
inline namespace win {

// A function-local static is built once, on the first call, and every later call returns the same
// address.
LoggingCore* LoggingCore::getInstance() {
  static LoggingCore instance;
  return &instance;
}

const std::vector<LogTargetBase*>* LoggingCore::listOf(const wchar_t* identifier) const {
  return identifier != nullptr ? targets_.find(identifier) : nullptr;
}

namespace {

// Formatting consumes an argument list: each target gets a fresh copy.
template <typename Text>
void dispatch(const std::vector<LogTargetBase*>* list, Log_Level level, const wchar_t* sessionId,
              const wchar_t* domain, const wchar_t* subDomain, const wchar_t* component,
              const Text* error, const Text* category, const Text* format, va_list arguments) {
  // A null list or a null format ends the call before any target is touched.
  if (list == nullptr || format == nullptr) return;
  for (LogTargetBase* target : *list) {
    va_list copy;
    // Without this copy the second target would read from an argument list the first one had
    // already walked.
    va_copy(copy, arguments);
    target->writeLog(level, sessionId, domain, subDomain, component, error, category, format,
                     &copy);
    va_end(copy);
  }
}

}  // namespace

void LoggingCore::log(const wchar_t* targetIdentifier, Log_Level level, const wchar_t* sessionId,
                      const wchar_t* domain, const wchar_t* subDomain, const wchar_t* component,
                      const char* error, const char* category, const char* format,
                      va_list arguments) {
  dispatch(listOf(targetIdentifier), level, sessionId, domain, subDomain, component, error,
           category, format, arguments);
}

void LoggingCore::log(const wchar_t* targetIdentifier, Log_Level level, const wchar_t* sessionId,
                      const wchar_t* domain, const wchar_t* subDomain, const wchar_t* component,
                      const wchar_t* error, const wchar_t* category, const wchar_t* format,
                      va_list arguments) {
  dispatch(listOf(targetIdentifier), level, sessionId, domain, subDomain, component, error,
           category, format, arguments);
}

}  // namespace win
}  // namespace vesk
