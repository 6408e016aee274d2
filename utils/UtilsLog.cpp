#include "utils/UtilsLog.h"

#include <cstdarg>
#include <cstdio>

extern "C" {
VESKUtilsLogMessageFn veskUtilsLogMessageFnPtr = nullptr;
vesk::AbstractLogger* veskUtilsLogger = nullptr;
}

namespace {

constexpr size_t kHookMessageCapacity = 4096;  // 4095 characters and the terminator

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

int logGenericMessage(vesk::AbstractLogger* logger, int level, const char* category,
                      const char* error, const char* format, ...) {
  if (format == nullptr) return 0;
  vesk::AbstractLogger* const target = logger != nullptr ? logger : veskUtilsLogger;
  va_list arguments;
  va_start(arguments, format);
  if (logger == nullptr && veskUtilsLogMessageFnPtr != nullptr) {
    char message[kHookMessageCapacity];
    if (std::vsnprintf(message, sizeof message, format, arguments) < 0) message[0] = '\0';
    // The hook formats its sixth argument again: hand it the finished text as an argument
    // of "%s", so a "%" in a path or an encoded URL is written as it is.
    veskUtilsLogMessageFnPtr(level, "VESKUtils", orEmpty(category), "", orEmpty(error), "%s",
                             message);
  } else if (target != nullptr) {
    target->logit(static_cast<vesk::Log_Level>(level), orEmpty(error), orEmpty(category), format,
                  arguments);
  }
  va_end(arguments);
  return 0;
}

namespace VESKUtils {

bool SetLogger(void* hook, void* logger) {
  veskUtilsLogMessageFnPtr = reinterpret_cast<VESKUtilsLogMessageFn>(hook);
  veskUtilsLogger = static_cast<vesk::AbstractLogger*>(logger);
  return true;
}

}  // namespace VESKUtils
