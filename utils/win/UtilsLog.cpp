/*
 * Holds the exported hook and the fallback logger, and routes each utility message to a caller's
 * logger, the hook or the fallback; SetLogger installs the two shared routes.
 */
#include "utils/win/UtilsLog.h"

#include <string>

#include "platform/win/Text.h"

extern "C" {
VESKUtilsLogMessageFn veskUtilsLogMessageFnPtr = nullptr;
vesk::AbstractLogger* veskUtilsLogger = nullptr;
}

namespace {

constexpr size_t kHookMessageLimit = 4095;

// Null category or error texts are passed on as empty ones.
const wchar_t* orEmpty(const wchar_t* text) { return text != nullptr ? text : L""; }

}  // namespace

int logGenericMessage(vesk::AbstractLogger* logger, int level, const wchar_t* category,
                      const wchar_t* error, const wchar_t* format, ...) {
  if (format == nullptr) return 0;
  if (logger == nullptr && veskUtilsLogMessageFnPtr == nullptr) logger = veskUtilsLogger;
  va_list arguments;
  // Only one route reads the arguments, so a single va_start and va_end pair serves either route.
  va_start(arguments, format);
  if (logger != nullptr) {
    logger->logit(static_cast<vesk::Log_Level>(level), orEmpty(error), orEmpty(category), format,
                  arguments);
  } else if (veskUtilsLogMessageFnPtr != nullptr) {
    const std::wstring message = winplat::formatWideV(kHookMessageLimit, format, arguments);
    veskUtilsLogMessageFnPtr(level, L"VESKUtils", orEmpty(category), L"", orEmpty(error), L"%ls",
                             message.c_str());
  }
  va_end(arguments);
  return 0;
}

namespace VESKUtils {
inline namespace win {

bool SetLogger(void* hook, void* logger) {
  // Both routes are replaced on every call, and null for either one clears it.
  veskUtilsLogMessageFnPtr = reinterpret_cast<VESKUtilsLogMessageFn>(hook);
  veskUtilsLogger = static_cast<vesk::AbstractLogger*>(logger);
  return true;
}

}  // namespace win
}  // namespace VESKUtils
