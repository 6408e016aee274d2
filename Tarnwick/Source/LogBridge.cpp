// The library's log hook and its one-message form, the same in both editions: records reach
// the logger's narrow formatting operation.
#include <cstdarg>

#include "Tarnwick/Source/Header/LoggingService.h"

int logMessage(int level, const char* module, const char* /*ignored1*/,
               const char* /*ignored2*/, const char* detail, const char* format, ...) {
  if (HostFileCleanUpLog == nullptr || format == nullptr) return 0;
  va_list arguments;
  va_start(arguments, format);
  HostFileCleanUpLog->logit(static_cast<vesk::Log_Level>(level), detail ? detail : "",
                            module ? module : "", format, arguments);
  va_end(arguments);
  return 0;
}

void logHostFileMessage(vesk::Log_Level level, const char* message) {
  if (kLogMessageFnPtr == nullptr) return;
  kLogMessageFnPtr(level, kModuleName, "", "", "", "%s", message);
}
