/*
 * Forwards messages to the logging core's log, tagged with the logger's target identifier, session
 * id, domain and sub-domain. Each variadic method captures its arguments in a va_list and hands
 * them down. The level methods and log() go through logit() with the stored component; the logX
 * methods carry their own component and an empty category through sendWithComponent. Narrow error,
 * category and format stay narrow, and only a narrow component is converted to wide. A null format
 * drops the message without a report.
 */
#include "logging/win/Logger.h"

#include "logging/win/LoggingCore.h"
#include "platform/win/Text.h"

namespace vesk {
inline namespace win {

namespace {

template <typename C>
const C* orEmpty(const C* text) {
  // One zero character with static storage, so the returned pointer stays valid after the call for
  // either character type.
  static constexpr C empty[1] = {};
  return text != nullptr ? text : empty;
}

}  // namespace

// Every pair below shares one body: the narrow and wide forms differ only in their text type.
#define VESK_FORWARD(level, error, category, format)          \
  do {                                                         \
    if ((format) == nullptr) return;                           \
    va_list arguments;                                         \
    va_start(arguments, format);                               \
    logit(level, error, category, format, arguments);          \
    va_end(arguments);                                         \
  } while (false)

// Unlike VESK_FORWARD, a null component or error drops the message instead of becoming empty;
// sendWithComponent supplies the empty category.
#define VESK_SEND(level, component, error, format)                                      \
  do {                                                                                  \
    if ((component) == nullptr || (error) == nullptr || (format) == nullptr) return;    \
    va_list arguments;                                                                  \
    va_start(arguments, format);                                                        \
    sendWithComponent(*this, level, component, error, format, arguments);               \
    va_end(arguments);                                                                  \
  } while (false)

namespace {

void sendWithComponent(Logger& logger, Log_Level level, const char* component,
                       const char* error, const char* format, va_list arguments) {
  // The core takes a wide component. The converted string lives until the call below returns, so
  // its c_str() stays valid while the core uses it.
  const std::wstring wide = winplat::utf8ToWide(component);
  logger._sendToRegisteredTarget(level, error, "", wide.c_str(), format, arguments);
}

void sendWithComponent(Logger& logger, Log_Level level, const wchar_t* component,
                       const wchar_t* error, const wchar_t* format, va_list arguments) {
  logger._sendToRegisteredTarget(level, error, L"", component, format, arguments);
}

}  // namespace

// The core instance is fetched once here and used by every send of this logger.
Logger::Logger(const wchar_t* targetIdentifier)
    : LoggerContext(targetIdentifier, nullptr, nullptr, nullptr, nullptr),
      core_(LoggingCore::getInstance()) {}

Logger::Logger(const wchar_t* targetIdentifier, const wchar_t* sessionId, const wchar_t* domain,
               const wchar_t* subDomain, const wchar_t* component)
    : LoggerContext(targetIdentifier, sessionId, domain, subDomain, component),
      core_(LoggingCore::getInstance()) {}

Logger::~Logger() = default;

// A null component returns false and keeps the current one. Otherwise the UTF-8 text is converted
// to wide and used by every later logit() call.
bool Logger::setComponent(const char* component) {
  if (component == nullptr) return false;
  component_ = winplat::utf8ToWide(component);
  return true;
}

// The plain level methods send an empty error and an empty category.
void Logger::trace(const char* format, ...) { VESK_FORWARD(TRACE, "", "", format); }
void Logger::trace(const wchar_t* format, ...) { VESK_FORWARD(TRACE, L"", L"", format); }
void Logger::debug(const char* format, ...) { VESK_FORWARD(DEBUG, "", "", format); }
void Logger::debug(const wchar_t* format, ...) { VESK_FORWARD(DEBUG, L"", L"", format); }
void Logger::info(const char* format, ...) { VESK_FORWARD(INFO, "", "", format); }
void Logger::info(const wchar_t* format, ...) { VESK_FORWARD(INFO, L"", L"", format); }
// A null error is sent as an empty string, and the category is always empty.
void Logger::warn(const char* error, const char* format, ...) {
  VESK_FORWARD(WARN, orEmpty(error), "", format);
}
void Logger::warn(const wchar_t* error, const wchar_t* format, ...) {
  VESK_FORWARD(WARN, orEmpty(error), L"", format);
}
void Logger::error(const char* error, const char* format, ...) {
  VESK_FORWARD(ERROR, orEmpty(error), "", format);
}
void Logger::error(const wchar_t* error, const wchar_t* format, ...) {
  VESK_FORWARD(ERROR, orEmpty(error), L"", format);
}
void Logger::fatal(const char* error, const char* format, ...) {
  VESK_FORWARD(FATAL, orEmpty(error), "", format);
}
void Logger::fatal(const wchar_t* error, const wchar_t* format, ...) {
  VESK_FORWARD(FATAL, orEmpty(error), L"", format);
}
// The caller picks the level, so any level passes here; the targets' writeLog drops levels below
// their own.
void Logger::log(Log_Level level, const char* error, const char* category, const char* format,
                 ...) {
  VESK_FORWARD(level, orEmpty(error), orEmpty(category), format);
}
void Logger::log(Log_Level level, const wchar_t* error, const wchar_t* category,
                 const wchar_t* format, ...) {
  VESK_FORWARD(level, orEmpty(error), orEmpty(category), format);
}

// Uses the stored component_, so setComponent changes this path but not the logX methods.
void Logger::logit(Log_Level level, const char* error, const char* category, const char* format,
                   va_list arguments) {
  _sendToRegisteredTarget(level, error, category, component_.c_str(), format, arguments);
}
void Logger::logit(Log_Level level, const wchar_t* error, const wchar_t* category,
                   const wchar_t* format, va_list arguments) {
  _sendToRegisteredTarget(level, error, category, component_.c_str(), format, arguments);
}

// Operations 8 to 13 bypass logit() and carry their own component.
void Logger::logTrace(const char* component, const char* format, ...) {
  // An empty error literal is passed, so the macro's null check can only reject a null component
  // or format.
  VESK_SEND(TRACE, component, "", format);
}
void Logger::logTrace(const wchar_t* component, const wchar_t* format, ...) {
  VESK_SEND(TRACE, component, L"", format);
}
void Logger::logDebug(const char* component, const char* format, ...) {
  VESK_SEND(DEBUG, component, "", format);
}
void Logger::logDebug(const wchar_t* component, const wchar_t* format, ...) {
  VESK_SEND(DEBUG, component, L"", format);
}
void Logger::logInfo(const char* component, const char* format, ...) {
  VESK_SEND(INFO, component, "", format);
}
void Logger::logInfo(const wchar_t* component, const wchar_t* format, ...) {
  VESK_SEND(INFO, component, L"", format);
}
// Here a null error drops the message, whereas warn() sends it with an empty error.
void Logger::logWarn(const char* component, const char* error, const char* format, ...) {
  VESK_SEND(WARN, component, error, format);
}
void Logger::logWarn(const wchar_t* component, const wchar_t* error, const wchar_t* format, ...) {
  VESK_SEND(WARN, component, error, format);
}
void Logger::logError(const char* component, const char* error, const char* format, ...) {
  VESK_SEND(ERROR, component, error, format);
}
void Logger::logError(const wchar_t* component, const wchar_t* error, const wchar_t* format,
                      ...) {
  VESK_SEND(ERROR, component, error, format);
}
void Logger::logFatal(const char* component, const char* error, const char* format, ...) {
  VESK_SEND(FATAL, component, error, format);
}
void Logger::logFatal(const wchar_t* component, const wchar_t* error, const wchar_t* format,
                      ...) {
  VESK_SEND(FATAL, component, error, format);
}

#undef VESK_FORWARD
#undef VESK_SEND

// Repeats the null-format check for any caller. The context members are passed by c_str(), and a
// null component, error or category becomes an empty string before the core sees it.
void Logger::_sendToRegisteredTarget(Log_Level level, const char* error, const char* category,
                                     const wchar_t* component, const char* format,
                                     va_list arguments) {
  if (format == nullptr) return;
  core_->log(targetIdentifier_.c_str(), level, sessionId_.c_str(), domain_.c_str(),
             subDomain_.c_str(), orEmpty(component), orEmpty(error), orEmpty(category), format,
             arguments);
}

// Wide counterpart: every text reaches the core as wide, so nothing is converted.
void Logger::_sendToRegisteredTarget(Log_Level level, const wchar_t* error,
                                     const wchar_t* category, const wchar_t* component,
                                     const wchar_t* format, va_list arguments) {
  if (format == nullptr) return;
  core_->log(targetIdentifier_.c_str(), level, sessionId_.c_str(), domain_.c_str(),
             subDomain_.c_str(), orEmpty(component), orEmpty(error), orEmpty(category), format,
             arguments);
}

}  // namespace win
}  // namespace vesk
