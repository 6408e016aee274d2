#include "logging/win/LoggingCore.h"

#include <algorithm>

#include "logging/win/LogTargetBase.h"

namespace vesk {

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

std::vector<LogTargetBase*>* LoggingCore::listHolding(LogTargetBase* target) {
  auto contains = [target](const std::vector<LogTargetBase*>& list) {
    return std::find(list.begin(), list.end(), target) != list.end();
  };
  auto own = targets_.find(target->getIdentifier());
  if (own != targets_.end() && contains(own->second)) return &own->second;
  for (auto& [identifier, list] : targets_) {
    if (contains(list)) return &list;
  }
  return nullptr;
}

const std::vector<LogTargetBase*>* LoggingCore::listOf(const wchar_t* identifier) const {
  if (identifier == nullptr) return nullptr;
  auto found = targets_.find(identifier);
  return found != targets_.end() ? &found->second : nullptr;
}

bool LoggingCore::registerTarget(LogTargetBase* target) {
  if (target == nullptr) return false;
  if (!target->onRegisterTarget()) return false;
  std::vector<LogTargetBase*>& list = targets_[target->getIdentifier()];
  if (std::find(list.begin(), list.end(), target) != list.end()) return true;
  target->incrementRefCount();
  list.push_back(target);
  return true;
}

bool LoggingCore::unregisterTarget(LogTargetBase* target) {
  if (target == nullptr) return false;
  std::vector<LogTargetBase*>* list = listHolding(target);
  if (list == nullptr) return targets_.find(target->getIdentifier()) == targets_.end();
  list->erase(std::find(list->begin(), list->end(), target));
  target->decrementRefCount();
  if (target->getRefCount() == 0) return target->onUnregisterTarget();
  return true;
}

void LoggingCore::forgetTarget(LogTargetBase* target) {
  if (!coreAlive) return;
  for (auto& [identifier, list] : getInstance()->targets_) {
    list.erase(std::remove(list.begin(), list.end(), target), list.end());
  }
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

}  // namespace vesk
