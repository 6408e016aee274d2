#include "logging/win/LoggingCore.h"

#include "logging/win/LogTargetBase.h"

namespace vesk {
inline namespace win {

namespace {
// Cleared when the singleton is destroyed at process exit, so that a target destroyed after
// it does not reach into a dead map.
bool coreAlive = false;
}  // namespace

LoggingCore* LoggingCore::getInstance() {
  static LoggingCore instance;
  return &instance;
}

LoggingCore::LoggingCore() { coreAlive = true; }

LoggingCore::~LoggingCore() {
  coreAlive = false;
  targets_.clear();
}

const std::vector<LogTargetBase*>* LoggingCore::listOf(const wchar_t* identifier) const {
  return identifier != nullptr ? targets_.find(identifier) : nullptr;
}

bool LoggingCore::registerTarget(LogTargetBase* target) { return targets_.add(target); }

bool LoggingCore::unregisterTarget(LogTargetBase* target) { return targets_.remove(target); }

void LoggingCore::forgetTarget(LogTargetBase* target) {
  if (coreAlive) getInstance()->targets_.forget(target);
}

namespace {

// Formatting consumes an argument list: each target gets a fresh copy.
template <typename Text>
void dispatch(const std::vector<LogTargetBase*>* list, Log_Level level, const wchar_t* sessionId,
              const wchar_t* domain, const wchar_t* subDomain, const wchar_t* component,
              const Text* error, const Text* category, const Text* format, va_list arguments) {
  if (list == nullptr || format == nullptr) return;
  for (LogTargetBase* target : *list) {
    va_list copy;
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
