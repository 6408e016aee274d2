/*
 * Implements the recording logger. Every logging entry point passes its variadic arguments to
 * logit, which formats the text at once and appends a Record. The component argument of the log*
 * forms is dropped, and the fixed-level forms store an empty category.
 */
#include "utils/tests/RecordingLogger.h"

#include <cstdarg>
#include <cstdio>

namespace utils_testing {
namespace {

// Formats in two passes. The first vsnprintf only measures, working on a va_copy because a va_list
// can be walked only once. The second writes into a buffer with room for the terminator, which is
// then cut off. An encoding error gives an empty string.
std::string format(const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace

std::vector<std::string> RecordingLogger::messages() const {
  std::vector<std::string> texts;
  for (const Record& record : records) texts.push_back(record.message);
  return texts;
}

bool RecordingLogger::has(const std::string& message) const {
  for (const Record& record : records) {
    if (record.message == message) return true;
  }
  return false;
}

void RecordingLogger::logit(vesk::Log_Level level, const char* error, const char* category,
                            const char* text, va_list arguments) {
  // Null error or category pointers become empty strings, and the message is formatted now so the
  // record holds text rather than the caller's pointers.
  records.push_back(Record{level, error ? error : "", category ? category : "", format(text, arguments)});
}

// va_start needs the last named parameter, so each method passes the name of its format parameter
// as FORMAT.
#define KEEP(LEVEL, ERROR_TEXT, CATEGORY, FORMAT)        \
  va_list arguments;                                    \
  va_start(arguments, FORMAT);                          \
  logit(LEVEL, ERROR_TEXT, CATEGORY, FORMAT, arguments); \
  va_end(arguments)

void RecordingLogger::trace(const char* text, ...) { KEEP(vesk::TRACE, "", "", text); }
void RecordingLogger::debug(const char* text, ...) { KEEP(vesk::DEBUG, "", "", text); }
void RecordingLogger::info(const char* text, ...) { KEEP(vesk::INFO, "", "", text); }
void RecordingLogger::warn(const char* error, const char* text, ...) { KEEP(vesk::WARN, error, "", text); }
void RecordingLogger::error(const char* error, const char* text, ...) { KEEP(vesk::ERROR, error, "", text); }
void RecordingLogger::fatal(const char* error, const char* text, ...) { KEEP(vesk::FATAL, error, "", text); }
void RecordingLogger::log(vesk::Log_Level level, const char* error, const char* category,
                          const char* text, ...) {
  KEEP(level, error, category, text);
}
void RecordingLogger::logTrace(const char*, const char* text, ...) { KEEP(vesk::TRACE, "", "", text); }
void RecordingLogger::logDebug(const char*, const char* text, ...) { KEEP(vesk::DEBUG, "", "", text); }
void RecordingLogger::logInfo(const char*, const char* text, ...) { KEEP(vesk::INFO, "", "", text); }
void RecordingLogger::logWarn(const char*, const char* error, const char* text, ...) {
  KEEP(vesk::WARN, error, "", text);
}
void RecordingLogger::logError(const char*, const char* error, const char* text, ...) {
  KEEP(vesk::ERROR, error, "", text);
}
void RecordingLogger::logFatal(const char*, const char* error, const char* text, ...) {
  KEEP(vesk::FATAL, error, "", text);
}

#undef KEEP

}  // namespace utils_testing
