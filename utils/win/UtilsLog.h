// Log routing of the utility library's Windows build: utils/UtilsLog.h with wide texts. The
// hook takes wide texts; the fallback logger and a caller's logger get the record through
// their wide logit().
//
// VESKUtils::SetLogger lives in the inline namespace VESKUtils::win and logGenericMessage takes
// the Windows logger, so their symbols differ from the POSIX build's. The exported hook and
// logger are C symbols of the same names in both builds: a binary that carried both would not
// link.
#pragma once

#include "logging/win/AbstractLogger.h"

using VESKUtilsLogMessageFn = int (*)(int level, const wchar_t* module, const wchar_t* text1,
                                      const wchar_t* text2, const wchar_t* detail,
                                      const wchar_t* format, ...);

extern "C" {
extern __attribute__((visibility("default"))) VESKUtilsLogMessageFn veskUtilsLogMessageFnPtr;
extern __attribute__((visibility("default"))) vesk::AbstractLogger* veskUtilsLogger;
}

// Routes one message; always 0. A null format sends nothing.
//  1. logger not null: its wide logit() with the error and category as the record's fields;
//  2. else the hook, with the message formatted and cut to 4095 characters (UTF-16 units,
//     never inside a character), as (level, "VESKUtils", category, "", error, "%ls",
//     message), so a "%" in a finished message is never read as a format;
//  3. else the fallback logger as 1;
//  4. else dropped.
// Wide formats take "%ls" for wide string arguments.
int logGenericMessage(vesk::AbstractLogger* logger, int level, const wchar_t* category,
                      const wchar_t* error, const wchar_t* format, ...);

namespace VESKUtils {
inline namespace win {

bool SetLogger(void* hook, void* logger);

inline vesk::AbstractLogger* asLogger(void* logger) {
  return static_cast<vesk::AbstractLogger*>(logger);
}

}  // namespace win
}  // namespace VESKUtils
