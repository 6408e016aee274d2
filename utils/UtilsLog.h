// Log routing of the utility library (StringUtils and VESKUtils::FileUtils).
//
// Every utility operation reports through logGenericMessage(). A caller may hand it a logger;
// without one the message goes to the hook function or the fallback logger that an embedding
// program sets once with VESKUtils::SetLogger(), and is dropped when neither is set. So the
// utility library works without the logging library being set up, and a host program can
// send the utility library's messages into its own log.
//
// The hooks are plain process-wide values set once at start-up; no lock guards them.
#pragma once

#include "logging/AbstractLogger.h"

// The hook's shape is that of the host-file library's own log function: level, module, two
// further texts, detail text, then a printf format and its arguments.
using VESKUtilsLogMessageFn = int (*)(int level, const char* module, const char* text1,
                                      const char* text2, const char* detail, const char* format,
                                      ...);

// Exported data of the library, both null at load. They keep what SetLogger() gave them for
// the life of the process; nothing frees them.
extern "C" {
extern __attribute__((visibility("default"))) VESKUtilsLogMessageFn veskUtilsLogMessageFnPtr;
extern __attribute__((visibility("default"))) vesk::AbstractLogger* veskUtilsLogger;
}

// Routes one message; always returns 0. A null format sends nothing.
//  1. logger not null: logger->logit(level, error, category, format, arguments), so the
//     record's error and category fields carry `error` and `category`;
//  2. else, when the hook is set: the message is formatted (cut to 4095 characters) and the
//     hook is called with (level, "VESKUtils", category, "", error, "%s", message), so that a
//     "%" in a finished message is written as it is and never read as a format;
//  3. else, when the fallback logger is set: as 1 with that logger;
//  4. else the message is dropped.
// Null `category` or `error` texts are passed on as empty texts.
int logGenericMessage(vesk::AbstractLogger* logger, int level, const char* category,
                      const char* error, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

namespace VESKUtils {

// Sets veskUtilsLogMessageFnPtr to `hook` (a VESKUtilsLogMessageFn or null) and
// veskUtilsLogger to `logger` (a vesk::AbstractLogger* or null); returns true. The logger
// must outlive every later utility call.
bool SetLogger(void* hook, void* logger);

// The utility operations' untyped logger argument as the logger it is.
inline vesk::AbstractLogger* asLogger(void* logger) {
  return static_cast<vesk::AbstractLogger*>(logger);
}

}  // namespace VESKUtils
