/*
 * Packs each variadic call into a va_list and forwards it, with the logger's stored context, to
 * the logging core singleton. The level methods and log() go through the virtual logit(), which
 * adds component_. The log<Level>() methods carry their own component. Both paths end in
 * _sendToRegisteredTarget, which adds the target identifier, session id, domain and sub-domain. A
 * record with a null format is dropped before it reaches the core.
 */
#include "logging/Logger.h"

#include "logging/LoggingCore.h"

namespace vesk {

namespace {

// Turns a null error, category or component into the empty text, so the core gets a string for
// every field.
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// The core singleton is fetched once here, and every record of this logger goes to it.
Logger::Logger(const char* targetIdentifier)
    : LoggerContext(targetIdentifier, nullptr, nullptr, nullptr, nullptr),
      core_(LoggingCore::getInstance()) {}

Logger::Logger(const char* targetIdentifier, const char* sessionId, const char* domain,
               const char* subDomain, const char* component)
    : LoggerContext(targetIdentifier, sessionId, domain, subDomain, component),
      core_(LoggingCore::getInstance()) {}

Logger::~Logger() = default;

bool Logger::setComponent(const char* component) { return assign(component_, component); }

// Operations 0 to 6 go through the virtual logit(), so that a subclass replacing it sees
// every record they send.
void Logger::trace(const char* format, ...) {
  // va_end runs only after logit() returns, so logit() and everything below it must be done with
  // the list by then.
  if (format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  // The plain level methods send an empty error and an empty category; the component is added
  // inside logit().
  logit(TRACE, "", "", format, arguments);
  va_end(arguments);
}

void Logger::debug(const char* format, ...) {
  if (format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  logit(DEBUG, "", "", format, arguments);
  va_end(arguments);
}

void Logger::info(const char* format, ...) {
  if (format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  logit(INFO, "", "", format, arguments);
  va_end(arguments);
}

void Logger::warn(const char* error, const char* format, ...) {
  if (format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  // A null error is sent as the empty text rather than dropping the record.
  logit(WARN, orEmpty(error), "", format, arguments);
  va_end(arguments);
}

void Logger::error(const char* error, const char* format, ...) {
  if (format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  logit(ERROR, orEmpty(error), "", format, arguments);
  va_end(arguments);
}

void Logger::fatal(const char* error, const char* format, ...) {
  if (format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  logit(FATAL, orEmpty(error), "", format, arguments);
  va_end(arguments);
}

void Logger::log(Log_Level level, const char* error, const char* category, const char* format,
                 ...) {
  if (format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  // Of the variadic methods, only log() passes a category chosen by the caller.
  logit(level, orEmpty(error), orEmpty(category), format, arguments);
  va_end(arguments);
}

void Logger::logit(Log_Level level, const char* error, const char* category, const char* format,
                   va_list arguments) {
  // component_ is read at call time, so a setComponent() made before the record applies to it.
  _sendToRegisteredTarget(level, error, category, component_.c_str(), format, arguments);
}

// Operations 8 to 13 bypass logit() and carry their own component.
void Logger::logTrace(const char* component, const char* format, ...) {
  // Unlike trace(), a null component drops the record instead of falling back to component_.
  if (component == nullptr || format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  _sendToRegisteredTarget(TRACE, "", "", component, format, arguments);
  va_end(arguments);
}

void Logger::logDebug(const char* component, const char* format, ...) {
  if (component == nullptr || format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  _sendToRegisteredTarget(DEBUG, "", "", component, format, arguments);
  va_end(arguments);
}

void Logger::logInfo(const char* component, const char* format, ...) {
  if (component == nullptr || format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  _sendToRegisteredTarget(INFO, "", "", component, format, arguments);
  va_end(arguments);
}

void Logger::logWarn(const char* component, const char* error, const char* format, ...) {
  // Here a null error drops the record, whereas warn() sends it as the empty text.
  if (component == nullptr || error == nullptr || format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  _sendToRegisteredTarget(WARN, error, "", component, format, arguments);
  va_end(arguments);
}

void Logger::logError(const char* component, const char* error, const char* format, ...) {
  if (component == nullptr || error == nullptr || format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  _sendToRegisteredTarget(ERROR, error, "", component, format, arguments);
  va_end(arguments);
}

void Logger::logFatal(const char* component, const char* error, const char* format, ...) {
  if (component == nullptr || error == nullptr || format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  _sendToRegisteredTarget(FATAL, error, "", component, format, arguments);
  va_end(arguments);
}

void Logger::_sendToRegisteredTarget(Log_Level level, const char* error, const char* category,
                                     const char* component, const char* format,
                                     va_list arguments) {
  // A null format would reach vsnprintf in the target; callers of logit() (the utility
  // library's log hook among them) may hand one.
  if (format == nullptr) return;
  // A time stamp of 0 leaves the moment to the receiving target, which the default file target
  // reads as now. The context fields are passed as pointers into the logger's own strings.
  core_->log(targetIdentifier_.c_str(), level, sessionId_.c_str(), domain_.c_str(),
             subDomain_.c_str(), orEmpty(component), orEmpty(error), orEmpty(category), format,
             arguments, 0);
}

}  // namespace vesk
