#include "logging/LoggingCore.h"

#include <algorithm>
#include <cstdlib>

#include "logging/LogTargetBase.h"
#include "platform/image/Clock.h"

namespace vesk {

namespace {

// Cleared when the singleton is destroyed at process exit, so that a target destroyed after
// it (a static one) does not reach into a dead map.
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
  auto own = targets_.find(std::string(target->getIdentifier()));
  if (own != targets_.end() && contains(own->second)) return &own->second;
  // The target's identifier changed after it was registered.
  for (auto& [identifier, list] : targets_) {
    if (contains(list)) return &list;
  }
  return nullptr;
}

bool LoggingCore::registerTarget(LogTargetBase* target) {
  if (target == nullptr) return false;
  if (!target->onRegisterTarget()) return false;
  auto found = targets_.find(std::string(target->getIdentifier()));
  if (found == targets_.end()) {
    target->incrementRefCount();
    targets_.emplace(std::string(target->getIdentifier()), std::vector<LogTargetBase*>{target});
    return true;
  }
  std::vector<LogTargetBase*>& list = found->second;
  if (std::find(list.begin(), list.end(), target) != list.end()) return true;
  target->incrementRefCount();
  list.push_back(target);
  return true;
}

bool LoggingCore::unregisterTarget(LogTargetBase* target) {
  if (target == nullptr) return false;
  std::vector<LogTargetBase*>* list = listHolding(target);
  if (list == nullptr) return targets_.find(std::string(target->getIdentifier())) == targets_.end();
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

void LoggingCore::log(const char* targetIdentifier, Log_Level level, const char* sessionId,
                      const char* domain, const char* subDomain, const char* component,
                      const char* error, const char* category, const char* format,
                      va_list arguments, std::uint64_t timeStamp) {
  if (targetIdentifier == nullptr || format == nullptr) return;
  auto found = targets_.find(targetIdentifier);
  if (found == targets_.end()) return;
  for (LogTargetBase* target : found->second) {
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
  auto found = targets_.find(targetIdentifier);
  if (found == targets_.end()) return;
  for (LogTargetBase* target : found->second) {
    target->writeLog(level, sessionId, domain, subDomain, component, error, category, message,
                     nullptr, timeStamp);
  }
}

std::string LoggingCore::generateSessionId() {
  std::srand(static_cast<unsigned>(machine::nowSeconds()));
  int first = std::rand() % 10;
  for (int draw = 0; draw < 9 && first == 0; ++draw) first = std::rand() % 10;
  if (first == 0) first = 2;
  int number = first;
  for (int digit = 0; digit < 4; ++digit) number = number * 10 + std::rand() % 10;
  return std::to_string(number);
}

}  // namespace vesk
